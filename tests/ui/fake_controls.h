// Controls that do nothing and answer neutrally (A4 440 Hz, equal
// temperament, no ports, no tonic), for a window under test. A test derives
// from the ones it watches and overrides what it needs.
#pragma once

#include <cmath>
#include <stdexcept>

#include "ui/bindings_control.h"
#include "ui/playing_control.h"
#include "ui/ports_control.h"
#include "ui/tuning_control.h"

namespace talm::testing {

class QuietPorts : public PortsControl {
 public:
  PortNames list_inputs() const override { return {}; }
  PortNames list_outputs() const override { return {}; }
  PortNames open_inputs() const override { return {}; }
  PortNames open_outputs() const override { return {}; }
  // Each connect and disconnect call answers false and hands the asked name back, so the caller
  // has the name for its message even though no port exists.
  PortAnswer connect_in(const std::string& name) override { return {false, name}; }
  PortAnswer connect_out(const std::string& name) override { return {false, name}; }
  PortAnswer disconnect_in(const std::string& name) override { return {false, name}; }
  PortAnswer disconnect_out(const std::string& name) override { return {false, name}; }
  void set_thru(bool) override {}
  OutputFormat output_format(const std::string&) const override { return {}; }
  void set_output_format(const std::string&, const OutputFormat&) override {}
  // Answers 2 for every port name. set_wheel_range stores nothing, so a value set through it is
  // not read back here.
  int wheel_range(const std::string&) const override { return 2; }
  void set_wheel_range(const std::string&, int) override {}
};

// The setters keep nothing and the getters return constants, so a test that wants a setting to
// stick has to override both sides.
class QuietTuning : public TuningControl {
 public:
  double a4_hz() const override { return 440.0; }
  // An empty answer tells the caller that the value was not taken. The A4 stays at 440 Hz whatever
  // is asked for.
  std::optional<double> set_a4_and_shift(double) override { return std::nullopt; }
  // Empty, not twelve zeros, so the window has to cope with a list that lacks the twelve steps.
  Targets current_targets() const override { return {}; }
  double temperament_cents(int) const override { return 0.0; }
  // Each semitone is a factor of 2^(1/12) away from note 69: note 60 gives 440 * 2^(-9/12), about
  // 261.63 Hz. The 12.0 keeps the division from dropping its fraction. The 440 is fixed, so a
  // derived class with another A4 must override this as well as a4_hz.
  double frequency_of(int note) const override { return 440.0 * std::exp2((note - 69) / 12.0); }
  void apply_targets_realtime(const Targets&) override {}
  std::optional<Targets> auto_mode_offsets() const override { return std::nullopt; }
  void select_temperament(const std::string&) override {}
  void select_world_temperament(const std::string&) override {}
  void activate_groven_auto() override {}
  void activate_harm_min() override {}
  void activate_harm_min_total() override {}
  void activate_custom_mode() override {}
  void reset_custom_intervals() override {}
  void temper_intervals_12tet() override {}
  bool is_custom_mode() const override { return false; }
  std::string mode_name() const override { return {}; }
  void set_mode_name(const std::string&) override {}
  void refresh_mode_label() override {}
  std::optional<std::string> current_tonic() const override { return std::nullopt; }
  void set_tonic(const std::optional<std::string>&) override {}
  void recalculate_tonal_center(const std::string&) override {}
  void record_tuning_step() override {}
  bool undo_tuning() override { return false; }
  bool redo_tuning() override { return false; }
  bool can_undo_tuning() const override { return false; }
  bool can_redo_tuning() const override { return false; }
  LoadedTuning load_tuning_file(const std::filesystem::path&) override {
    // There is no neutral LoadedTuning to return, so a test that loads a tuning must override
    // this.
    throw std::runtime_error("no tuning files here");
  }
  // The callback is dropped without being called. Code that waits for a result gets none unless
  // the test overrides this.
  void analyze_file(const std::filesystem::path&, AnalysisDone) override {}
};

class QuietPlaying : public PlayingControl {
 public:
  void set_flux(bool) override {}
  void set_flux_time(double) override {}
  void set_snap_back(bool) override {}
  void set_lock_bass(bool) override {}
  void play_reference_note(int, int) override {}
  void stop_reference_note(int) override {}
  void update_reference_pitches() override {}
  void retune_active_notes(bool) override {}
};

class QuietBindings : public BindingsControl {
 public:
  void start_midi_learn(const nlohmann::json&) override {}
  std::string midi_learn_status() const override { return {}; }
  void cancel_midi_learn() override {}
  void clear_all_bindings() override {}
  void save_bindings_to(const std::filesystem::path&) override {}
  // Neither reads the path nor throws, so a file that does not exist goes unnoticed here.
  void load_bindings_from(const std::filesystem::path&) override {}
};

}  // namespace talm::testing
