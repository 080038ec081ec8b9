// Talm's start-up and shutdown, shared by the window and the headless run:
// the engine with its ports and preference files, the restore of the last
// tuning, the MIDI worker and the flux thread, the saved ports queued for
// the worker, and the settings the user changes, each saved at once.
//
//   set_language_from_preference();          // before anything else is built
//   TalmStartup talm(folder, backend);       // preferences read
//   ... create the window, talm.set_window(&window) ...
//   talm.restore_last_tuning();
//   talm.start_threads();
//   talm.queue_saved_ports();
//   ... event loop ...
//   talm.shutdown();                         // also run by the destructor
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/flux_manager.h"
#include "engine/port_hot_plug.h"
#include "engine/reference_notes.h"
#include "groven/field_relay_system.h"
#include "groven/relay_timing_thread.h"
#include "prefs/preference_files.h"
#include "prefs/program_folder_lock.h"
#include "tuning/tuning_strategy_manager.h"

namespace talm {

// Exit status when another Talm holds the program folder.
inline constexpr int EXIT_FOLDER_IN_USE = 3;

// The three folders start-up makes in the program folder.
inline constexpr const char* PRESETS_FOLDER = "presets";
inline constexpr const char* TUNINGS_FOLDER = "tunings";
inline constexpr const char* BINDING_PRESETS_FOLDER = "midi_binding_presets";

// How long shutdown waits for the threads, for an output's send lock, and
// for the ports to close.
inline constexpr std::chrono::milliseconds SHUTDOWN_THREAD_PATIENCE{1500};
inline constexpr std::chrono::milliseconds SHUTDOWN_SEND_PATIENCE{100};
inline constexpr std::chrono::milliseconds SHUTDOWN_CLOSE_PATIENCE{1000};
// How long shutdown waits for the preference saves still queued for the disk.
inline constexpr std::chrono::milliseconds SHUTDOWN_SAVE_PATIENCE{1000};
// How long a pause (Ctrl+Z) waits for the MIDI worker to let go of the keys.
inline constexpr std::chrono::milliseconds SUSPEND_RELEASE_PATIENCE{500};

// Reads the stored language choice and switches to it (an unusable code
// leaves the default).
void set_language_from_preference();

// The program folder: as resolve_program_folder, except that an installed
// Talm (its executable in <prefix>/bin beside <prefix>/share/talm) keeps its
// files in the per-user data folder even when <prefix>/bin is writable.
std::filesystem::path talm_program_folder(const std::optional<std::filesystem::path>& data_dir);

// The program folder for this process alone: held until the lock is
// destroyed (or the process ends). Temporary files an interrupted save left
// there are removed. None when another Talm holds it; the message is then
// printed on standard error and logged.
std::optional<ProgramFolderLock> claim_program_folder(const std::filesystem::path& folder);

// Creates the program folder and its three subfolders; failures are logged.
void make_program_folders(const std::filesystem::path& program_folder);

// The playing settings last_tuning.json holds, with defaults for what is
// missing, malformed or not finite.
struct SavedPlayingSettings {
  bool flux_enabled = DEFAULT_SAVED_FLUX_ENABLED;
  double flux_time_ms = DEFAULT_SAVED_FLUX_TIME_S * 1000.0;
  bool lock_lowest_bass = false;
  bool snap_back_enabled = false;
};
SavedPlayingSettings read_saved_playing_settings(const nlohmann::ordered_json& file);

// --tonic, --tuning and --a4, applied after the restore as the menus apply
// them and remembered the same way. The names must have been checked.
void apply_tuning_options(Engine& engine, const std::optional<std::string>& tuning,
                          const std::optional<std::string>& tonic, std::optional<double> a4_hz);

// The sounding notes' deviations by slider position (the position of a note
// counted from the tonic), in a consonance mode or Groven mode only; a later
// note of the same position wins.
std::optional<std::vector<double>> get_auto_mode_offsets(const Engine& engine);
// What the interval sliders show: 100 * i plus the automatic offsets in the
// automatic modes, the user targets otherwise.
std::vector<double> get_current_targets(const Engine& engine);

// Ends the process at once with status 0, the log and standard output
// flushed, destroying nothing: for when a thread stuck in a send was left
// behind and still uses the engine.
[[noreturn]] void end_now_leaving_threads_behind();

class TalmStartup {
 public:
  // Makes the folders, opens the preference files, builds the engine (the
  // port manager reads midi_ports.json) and reads last_tuning.json.
  TalmStartup(std::filesystem::path program_folder, std::shared_ptr<MidiBackend> backend);
  ~TalmStartup();
  TalmStartup(const TalmStartup&) = delete;
  TalmStartup& operator=(const TalmStartup&) = delete;

  const std::filesystem::path& program_folder() const { return folder_; }
  // What last_tuning.json held at start (none on a first start).
  const std::optional<nlohmann::ordered_json>& last_tuning_at_start() const { return saved_; }
  // What the user must know about the files read at start: each one that was
  // unusable and moved aside, each saved number refused. Empty mostly.
  const std::vector<std::string>& start_notices() const { return notices_; }

  // The window the engine posts to; nullptr detaches it (before it is
  // destroyed).
  void set_window(Gui* window);

  // The tuning of the last run, or equal temperament ("Eigendefinert") on a
  // first start or when the saved record cannot be restored. Nothing is saved.
  void restore_last_tuning();

  // The MIDI worker, the flux engine with its window callback, the relay
  // timing thread and the watch over unplugged devices.
  void start_threads();

  // Queues the ports of midi_ports.json for the worker, inputs first, each
  // list in its saved order (which decides the primaries), then
  // `extra_inputs`/`extra_outputs` not already among them. Talm's own
  // virtual ports are opened only when `virtual_ports` offers them (and
  // then always). On a first start with no output asked for and no other
  // output listed, the built-in synth opens.
  void queue_saved_ports(const std::vector<std::string>& extra_inputs = {},
                         const std::vector<std::string>& extra_outputs = {},
                         bool virtual_ports = false);
  // The queued design of connect_in/connect_out: an empty name is refused
  // (midi_no_input_selected, midi_no_output_selected) and nothing is queued.
  std::pair<bool, std::string> connect_in(const std::string& name);
  std::pair<bool, std::string> connect_out(const std::string& name);
  // Queues the saved ports and the ports dropped by failures that are not
  // open now, for when devices or the JACK server came back. Returns how many.
  int reopen_ports();

  // Settings the user changes; each saves last_tuning.json at once.
  void set_snap_back(bool on);
  void toggle_lock_bass(bool on);
  void toggle_flux(bool on);
  // False, and nothing changes, outside FLUX_TIME_RANGE.
  bool update_flux_time(double ms);
  // Returns the A4 in force, or none (nothing changes) outside A4_RANGE.
  std::optional<double> set_a4_and_shift(double hz);
  // Stores the tonic (none: no tonic) and saves it.
  void on_tonic_changed(const std::optional<std::string>& tonic);

  // Before the process is paused: the worker treats every key held and the
  // pedal as released (waiting for it at most SUSPEND_RELEASE_PATIENCE), then
  // every output is silenced. Whatever the player does meanwhile, nothing
  // sounds on after the pause that is no longer held: a key still down when
  // Talm continues sounds again at its next stroke, and its release while
  // paused finds no note to end.
  void silence_before_suspend();

  // Stops the threads (the MIDI worker, the glide, relay timing and
  // reference-note threads and the device watch), waiting for them at most
  // SHUTDOWN_THREAD_PATIENCE; then silences every output (note-offs for the
  // played and the reference notes, All Sound Off, All Notes Off, pedal up)
  // and closes the ports, which saves midi_ports.json, waiting at most
  // SHUTDOWN_CLOSE_PATIENCE; then writes the preference saves still queued
  // (at most SHUTDOWN_SAVE_PATIENCE). Runs once; later calls do nothing.
  void shutdown();
  // True when a thread did not stop, or the ports did not close, in time:
  // the objects still in use are kept, and the process must end without
  // destroying this object.
  bool threads_left_behind() const { return threads_left_behind_; }

  FluxManager* flux() { return flux_.get(); }

  // The one field relay system, registered in the engine's shared state with
  // RF1 active. A completed field change refreshes the mode label, resets
  // the variant cache and then tells `set_field_change_listener`'s listener.
  FieldRelaySystem& relay() { return *relay_; }
  void set_field_change_listener(FieldRelaySystem::FieldChangeCallback listener);
  // Where the voting trace goes besides the log: standard output when
  // TALM_DEBUG is set, or what the caller gives (nullptr: the log only).
  void set_field_trace_output(std::function<void(const std::string&)> output);

 private:
  // `also_sounding`: notes besides the played ones, as the reference notes hand them over.
  void silence_outputs(const std::vector<ActiveNotes::Entry>& also_sounding = {});
  // Answers the reference notes that sounded.
  std::vector<ActiveNotes::Entry> stop_threads();
  void close_ports();
  void restore_saved_record(const nlohmann::ordered_json& saved);
  void restore_first_start();
  void use_equal_temperament_after_failure();
  void strategy_equal_temperament();
  // A save of last_tuning.json with every key from the cache but what
  // `change` sets; nothing when the cache is empty.
  void save_setting_if_cached(const std::function<void(LastTuningSave&)>& change);

  std::filesystem::path folder_;

 public:
  PreferenceFiles prefs;
  Engine engine;
  // Silenced and stopped by shutdown, before the ports close.
  ReferenceNotes reference_notes{engine};

 private:
  std::optional<nlohmann::ordered_json> saved_;
  bool ports_saved_at_start_ = false;  // midi_ports.json was there
  std::vector<std::string> notices_;
  std::unique_ptr<FluxManager> flux_;
  std::unique_ptr<FieldRelaySystem> relay_;
  std::mutex listener_mutex_;
  FieldRelaySystem::FieldChangeCallback field_change_listener_;
  std::unique_ptr<RelayTimingThread> relay_timing_;
  std::unique_ptr<PortHotPlug> hot_plug_;
  std::unique_ptr<TuningStrategyManager> strategy_;
  std::thread worker_;
  bool shut_down_ = false;
  bool threads_left_behind_ = false;
};

}  // namespace talm
