/*
 * Keeps the tuning record as separate atomics and guarded values, so one thread can read while
 * another writes. The A4, offset and target setters check for finite numbers before they store. No
 * lock spans the record as a whole: a reader that needs several values, or all twelve targets, may
 * catch some from before a change and some from after it.
 */
#include "tuning/tuning_state.h"

#include <cmath>
#include <stdexcept>

#include "base/pitch.h"

namespace talm {

double global_offset_cents_for(double a4_hz) {
  if (!std::isfinite(a4_hz) || a4_hz <= 0.0) return 0.0;
  // 442 Hz gives about 7.85 cents and 440 Hz gives 0; a pitch below 440 gives a negative offset.
  return 1200.0 * std::log2(a4_hz / MIDI_DEFAULT_A4_HZ);
}

bool targets_differ(const StepCents& targets, const StepCents& reference) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // Written as a negated <= so that a NaN difference counts as different. 386.0 against 386.04
    // is within the tolerance, against 386.1 it is not.
    if (!(std::abs(targets[i] - reference[i]) <= EDITED_TARGET_TOLERANCE_CENTS)) return true;
  }
  return false;
}

TuningState::TuningState() : a4_hz_(MIDI_DEFAULT_A4_HZ) {
  reset_to_defaults();
}

void TuningState::set_a4_hz(double hz) {
  if (std::isfinite(hz)) a4_hz_.store(hz);
}

void TuningState::set_prev_global_offset(double offset) {
  if (std::isfinite(offset)) prev_global_offset_.store(offset);
}

bool TuningState::mode_name_is(std::string_view name) const {
  // Compares inside the guarded read, so the name is not copied out first.
  return mode_name_.read([name](const std::string& current) { return current == name; });
}

std::array<double, 12> TuningState::get_custom_targets() const {
  std::array<double, 12> out{};
  for (int i = 0; i < 12; ++i) out[i] = targets_[i].load();
  return out;
}

void TuningState::set_custom_targets(const std::vector<double>& targets) {
  if (targets.size() != 12)
    throw std::invalid_argument("custom_targets must have exactly 12 values");
  // Checked in a pass of its own: a throw from inside the storing loop would leave the first
  // targets changed.
  for (double t : targets) {
    if (!std::isfinite(t)) throw std::invalid_argument("custom_targets must be finite numbers");
  }
  for (int i = 0; i < 12; ++i) targets_[i].store(targets[i]);
}

double TuningState::get_custom_target(int pitch_class) const {
  return targets_[slot(pitch_class)].load();
}

void TuningState::set_custom_target(int pitch_class, double cents) {
  if (std::isfinite(cents)) targets_[slot(pitch_class)].store(cents);
}

bool TuningState::targets_edited() const {
  const auto reference = get_reference_targets();
  // Without a reference there is nothing to have moved away from, so the answer is false.
  return reference && targets_differ(get_custom_targets(), *reference);
}

void TuningState::set_analyzed_tuning(Offsets offsets, std::optional<std::string> filename) {
  analyzed_offsets_.set(std::move(offsets));
  analyzed_file_.set(std::move(filename));
  // Raised last, so a thread that sees the flag turn true finds the offsets and file name already
  // stored.
  analyzed_active_.store(true);
}

void TuningState::reset_to_defaults() {
  a4_hz_.store(MIDI_DEFAULT_A4_HZ);
  prev_global_offset_.store(0.0);
  mode_name_.set("Groven");
  custom_mode_.store(false);
  for (int i = 0; i < 12; ++i) targets_[i].store(DEFAULT_CUSTOM_TARGETS[i]);
  analyzed_offsets_.set(std::nullopt);
  analyzed_active_.store(false);
  analyzed_file_.set(std::nullopt);
  loaded_name_.set(std::nullopt);
  reference_targets_.set(std::nullopt);
}

}  // namespace talm
