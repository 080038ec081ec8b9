// The operations the engine hands to the main window. Every user action
// reaches the engine through one of these; the window and its parts call
// nothing else. A key left empty is absent: the window skips the call.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/temperament_analysis.h"
#include "engine/tuning_file_loader.h"
#include "prefs/port_prefs.h"

namespace talm {

class KeyboardGUI;

using PortNames = std::vector<std::string>;
// Success flag and text: the port name on success, a catalogue message otherwise.
using PortAnswer = std::pair<bool, std::string>;
using Targets = std::vector<double>;  // twelve cents, step 0..11

struct WindowCallbacks {
  // Ports.
  std::function<PortNames()> list_midi_inputs;
  std::function<PortNames()> list_midi_outputs;
  std::function<PortNames()> get_active_midi_inputs;
  std::function<PortNames()> get_active_midi_outputs;
  std::function<PortAnswer(const std::string&)> connect_in;
  std::function<PortAnswer(const std::string&)> connect_out;
  std::function<PortAnswer(const std::string&)> disconnect_in;
  std::function<PortAnswer(const std::string&)> disconnect_out;
  // Queues the saved ports that are not open (devices back after a loss);
  // answers how many.
  std::function<int()> reopen_ports;
  std::function<void(bool)> set_midi_thru;
  // How an output is spoken to (MPE at a bend range, or MIDI Tuning
  // Standard); an open output reopens to follow a change.
  std::function<OutputFormat(const std::string&)> get_output_format;
  std::function<void(const std::string&, const OutputFormat&)> set_output_format;
  // The range of an input's pitch wheel, in semitones; takes effect at once.
  std::function<int(const std::string&)> get_wheel_range;
  std::function<void(const std::string&, int)> set_wheel_range;

  // A4. `set_a4_and_shift` answers the A4 in force afterwards (clamped), or
  // nothing when it changed nothing; the window shows that value.
  std::function<double()> get_a4;
  std::function<double()> get_a4_hz;
  std::function<std::optional<double>(double)> set_a4_and_shift;
  std::function<double()> get_global_offset_cents;
  std::function<double(double)> gui_cents_rel_to_a4;

  // Targets and modes.
  std::function<Targets()> get_current_targets;
  std::function<double(int)> get_temperament_cents_for_midi;
  std::function<void(const Targets&)> apply_custom_intervals;
  std::function<void(const Targets&)> apply_custom_intervals_realtime;
  std::function<void()> activate_custom_mode;
  std::function<void()> reset_custom_intervals;
  std::function<void()> temper_intervals_12tet;
  std::function<void(const std::string&)> select_temperament;
  std::function<void(const std::string&)> select_world_temperament;
  std::function<void()> activate_groven_auto;
  std::function<void()> activate_harm_min;
  std::function<void()> activate_harm_min_total;
  std::function<std::optional<Targets>()> get_auto_mode_offsets;
  std::function<void(const std::string&)> on_mode_changed;
  std::function<std::string()> get_mode_name;
  std::function<void(const std::optional<std::string>&)> on_tonic_changed;
  std::function<void(const std::string&)> recalculate_tonal_center;
  std::function<void()> update_mode_label;
  std::function<void(const std::string&)> set_loaded_tuning_name;
  std::function<std::optional<std::string>()> get_current_tonic;
  std::function<bool()> is_custom_mode;

  // Glides and playing switches; each saves at once.
  std::function<void(bool)> toggle_flux;
  std::function<void(double)> update_flux_time;
  std::function<void(bool)> set_snap_back;
  std::function<void(bool)> toggle_lock_bass;

  // Reference notes and pitches.
  std::function<double(int)> get_ref_freq_for_midi;
  std::function<void(int note, int duration_ms)> play_reference_note;
  std::function<void(int)> stop_reference_note;
  std::function<void()> update_reference_pitches;
  std::function<void(KeyboardGUI*)> retune_active_notes;

  // MIDI learn.
  std::function<void(const nlohmann::json& action)> start_midi_learn;
  std::function<std::string()> get_midi_learn_status;
  // Calls off a learn that has not bound yet.
  std::function<void()> cancel_midi_learn;

  // The binding store: delete every binding (and save), export, import.
  // Export and import throw with a text for the user.
  std::function<void()> clear_all_bindings;
  std::function<void(const std::filesystem::path&)> save_bindings_to;
  std::function<void(const std::filesystem::path&)> load_bindings_from;

  // Tuning files and the analysis of recordings. `load_tuning_file` checks
  // the whole file before it changes anything and throws what is wrong;
  // `analyze_file` returns at once and calls `on_done` on the window thread
  // after the profile became the running tuning.
  std::function<LoadedTuning(const std::filesystem::path&)> load_tuning_file;
  using AnalysisDone = std::function<void(const TemperamentProfile&, const std::filesystem::path&)>;
  std::function<void(const std::filesystem::path&, AnalysisDone on_done)> analyze_file;

  // Called when the window is asked to close, before it goes.
  std::function<void(KeyboardGUI&)> cleanup;

  // Keys that arrive with the components that use them: `color_from_cents`
  // (keyboard view).
};

}  // namespace talm
