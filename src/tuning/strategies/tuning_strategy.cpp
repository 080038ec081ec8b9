/*
 * Builds the log line from the subclass's class name and one profile fetched for the call.
 */
#include "tuning/strategies/tuning_strategy.h"

#include "base/numbers.h"

namespace talm {

std::string TuningStrategy::describe() const {
  const TuningProfile profile = get_profile();
  return std::string(class_name()) + "(" + profile.name() +
         ", A4=" + format_fixed(profile.a4_hz(), 1) + " Hz)";
}

}  // namespace talm
