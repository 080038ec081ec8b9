// The single record of how notes are tuned: A4, fixed or automatic mode, the
// twelve targets, the mode's display name and the analysed / loaded tuning.
// Written on the window thread (and by bound actions on the worker), read at
// every note-on: each value is read and written whole, without a lock held
// by the caller. Non-finite numbers never enter.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/pitch.h"

namespace talm {

inline constexpr std::array<double, 12> DEFAULT_CUSTOM_TARGETS = {
    0.0, 112.0, 204.0, 316.0, 386.0, 498.0, 600.0, 702.0, 814.0, 884.0, 1018.0, 1088.0};

using StepCents = std::array<double, 12>;

// A target this close to the named tuning's own still counts as that tuning:
// the entries show one decimal, and an apply sends what they show.
inline constexpr double EDITED_TARGET_TOLERANCE_CENTS = 0.05;

// Whether `targets` differ from `reference` at any step by more than the tolerance.
bool targets_differ(const StepCents& targets, const StepCents& reference);

// 1200 * log2(a4 / 440); 0.0 when a4 is not a positive finite number.
double global_offset_cents_for(double a4_hz);

class TuningState {
 public:
  using Offsets = std::map<std::string, double>;

  // [window] Equal temperament at 440 Hz until something is set.
  TuningState();

  // [rt] A4 and the global offset, one atomic each. The setters are [any]; the
  // A4 change itself runs on the worker while it runs (set_a4_and_shift).
  double get_a4_hz() const { return a4_hz_.load(); }
  void set_a4_hz(double hz);  // non-finite values are ignored
  double get_global_offset_cents() const { return global_offset_cents_for(get_a4_hz()); }
  double get_prev_global_offset() const { return prev_global_offset_.load(); }
  void set_prev_global_offset(double offset);

  // [any] The mode's display name; mode_name_is is [rt].
  std::string get_mode_name() const { return mode_name_.get(); }
  void set_mode_name(std::string name) { mode_name_.set(std::move(name)); }
  bool mode_name_is(std::string_view name) const;

  // [rt] Fixed (custom) or automatic mode; set by the mode activations.
  bool is_custom_mode() const { return custom_mode_.load(); }
  bool is_auto_mode() const { return !is_custom_mode(); }
  void set_custom_mode(bool enabled) { custom_mode_.store(enabled); }

  // [rt] The targets, read one by one; [any] for the setters.
  std::array<double, 12> get_custom_targets() const;
  // [any] Throws std::invalid_argument, changing nothing, unless given twelve
  // finite numbers ("custom_targets must have exactly 12 values").
  void set_custom_targets(const std::vector<double>& targets);
  double get_custom_target(int pitch_class) const;
  void set_custom_target(int pitch_class, double cents);

  // [any] The targets of the named tuning in force (a temperament, a loaded
  // file, an analysis), against which edits are told; none for the user's
  // own targets and the automatic modes.
  void set_reference_targets(std::optional<StepCents> reference) {
    reference_targets_.set(reference);
  }
  std::optional<StepCents> get_reference_targets() const { return reference_targets_.get(); }
  // [any] The targets were moved away from the named tuning's own.
  bool targets_edited() const;

  // [any] The analysed and loaded tuning: texts and maps under a short lock.
  void set_analyzed_tuning(Offsets offsets, std::optional<std::string> filename);
  void clear_analyzed_tuning() { analyzed_active_.store(false); }
  bool is_analyzed_active() const { return analyzed_active_.load(); }
  std::optional<Offsets> get_analyzed_offsets() const { return analyzed_offsets_.get(); }
  std::optional<std::string> get_analyzed_filename() const { return analyzed_file_.get(); }

  // [any] The name of the loaded preset or tuning file, or none.
  void set_loaded_preset_name(std::optional<std::string> name) {
    loaded_name_.set(std::move(name));
  }
  std::optional<std::string> get_loaded_preset_name() const { return loaded_name_.get(); }

  // [any] Every value back to its default, one at a time.
  void reset_to_defaults();

 private:
  static int slot(int c) { return pitch_class(c); }

  std::atomic<double> a4_hz_;
  std::atomic<double> prev_global_offset_{0.0};
  Guarded<std::string> mode_name_;
  std::atomic<bool> custom_mode_{false};
  std::array<std::atomic<double>, 12> targets_;
  Guarded<std::optional<Offsets>> analyzed_offsets_;
  std::atomic<bool> analyzed_active_{false};
  Guarded<std::optional<std::string>> analyzed_file_;
  Guarded<std::optional<std::string>> loaded_name_;
  Guarded<std::optional<StepCents>> reference_targets_;
};

}  // namespace talm
