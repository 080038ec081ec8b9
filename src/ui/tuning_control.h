// What the window asks of the running tuning: A4, the twelve targets, the
// modes and temperaments, the tonic, the mode label, tuning files and the
// analysis of a recording. The program implements it over the engine.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/temperament_analysis.h"
#include "engine/tuning_file_loader.h"

namespace talm {

using Targets = std::vector<double>;  // twelve cents, step 0..11

class TuningControl {
 public:
  virtual ~TuningControl() = default;

  // A4 in Hz. `set_a4_and_shift` answers the A4 in force afterwards
  // (clamped), or nothing when it changed nothing; the window shows that value.
  virtual double a4_hz() const = 0;
  virtual std::optional<double> set_a4_and_shift(double hz) = 0;

  virtual Targets current_targets() const = 0;
  // The running tuning's deviation of `note` from equal temperament, and
  // the frequency it sounds at.
  virtual double temperament_cents(int note) const = 0;
  virtual double frequency_of(int note) const = 0;
  // New targets that keep the mode (sliders and tuner).
  virtual void apply_targets_realtime(const Targets& targets) = 0;
  // The automatic modes' current offsets; none in the other modes.
  virtual std::optional<Targets> auto_mode_offsets() const = 0;

  // Modes and temperaments, as the menus choose them.
  virtual void select_temperament(const std::string& name) = 0;
  virtual void select_world_temperament(const std::string& name) = 0;
  virtual void activate_groven_auto() = 0;
  virtual void activate_harm_min() = 0;
  virtual void activate_harm_min_total() = 0;
  virtual void activate_custom_mode() = 0;
  virtual void reset_custom_intervals() = 0;
  virtual void temper_intervals_12tet() = 0;
  virtual bool is_custom_mode() const = 0;
  virtual std::string mode_name() const = 0;
  virtual void set_mode_name(const std::string& name) = 0;
  // Recomputes the mode label's text, which the engine hands to the window.
  virtual void refresh_mode_label() = 0;

  // A note name, or none for no tonic.
  virtual std::optional<std::string> current_tonic() const = 0;
  virtual void set_tonic(const std::optional<std::string>& tonic) = 0;
  // Moves the tonal centre to `tonic`, A4 with it; throws what went wrong.
  virtual void recalculate_tonal_center(const std::string& tonic) = 0;

  // Undo and redo of the targets, the tonic and A4, with the mode they
  // belong to. The window records the state once a change has settled (a
  // drag let go, a menu choice shown); a state that differs from the last
  // recorded one is one step.
  virtual void record_tuning_step() = 0;
  // Each answers whether it changed anything.
  virtual bool undo_tuning() = 0;
  virtual bool redo_tuning() = 0;
  virtual bool can_undo_tuning() const = 0;
  virtual bool can_redo_tuning() const = 0;

  // Checks the whole file before it changes anything and throws what is wrong.
  virtual LoadedTuning load_tuning_file(const std::filesystem::path& path) = 0;
  // Returns at once; `on_done` runs on the window thread after the profile
  // became the running tuning. Nothing happens where no analysis runs.
  using AnalysisDone = std::function<void(const TemperamentProfile&, const std::filesystem::path&)>;
  virtual void analyze_file(const std::filesystem::path& path, AnalysisDone on_done) = 0;
};

}  // namespace talm
