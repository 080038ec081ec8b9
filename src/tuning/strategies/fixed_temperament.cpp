/*
 * Answers each query from one stored profile, ignoring the context; a new reference or tonic
 * replaces that profile with one derived from it.
 */
#include "tuning/strategies/fixed_temperament.h"

namespace talm {

double FixedTemperament::calculate_offset(int note_class, const TuningContext& /*context*/) {
  return profile_.get_offset_cents(note_class);
}

void FixedTemperament::set_a4_reference(double a4_hz) {
  profile_ = profile_.with_a4(a4_hz);
}

void FixedTemperament::set_tonic(const std::optional<std::string>& tonic) {
  if (tonic) profile_ = profile_.transpose_to_tonic(*tonic);
}

}  // namespace talm
