/*
 * Builds ready strategies behind one set of creators. Named tunings are looked up in the catalogue
 * as cents above step 0, turned into offsets from equal temperament and wrapped in a
 * FixedTemperament; the adaptive strategies are constructed directly.
 */
#include "tuning/strategies/tuning_factory.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

// Removes the equal-tempered step from each target: 702 at index 7 becomes 702 - 700 = +2 cents.
std::vector<double> deviations(const TuningTargets& targets) {
  std::vector<double> offsets;
  for (std::size_t i = 0; i < targets.size(); ++i)
    offsets.push_back(targets[i] - 100.0 * static_cast<double>(i));
  return offsets;
}

std::string not_found_message(const std::string& name) {
  std::vector<std::string> names = TEMPERAMENTS().keys();
  std::sort(names.begin(), names.end());
  std::string text = "Temperament '" + name + "' not found. Available: ";
  for (std::size_t i = 0; i < std::min<std::size_t>(5, names.size()); ++i)
    text += (i > 0 ? ", " : "") + names[i];
  // Sizes are unsigned, so the test keeps a list of fewer than five names from wrapping round.
  const std::size_t more = names.size() > 5 ? names.size() - 5 : 0;
  return text + "... (and " + std::to_string(more) + " more)";
}

}  // namespace

std::unique_ptr<GrovenTuning> TuningFactory::create_groven(std::optional<std::string> pitch_field,
                                                           double a4_hz) {
  return std::make_unique<GrovenTuning>(std::move(pitch_field), a4_hz);
}

// A bad strictness throws from the strategy's constructor and passes through to the caller.
std::unique_ptr<ConsonanceTuning> TuningFactory::create_consonance(const std::string& strictness,
                                                                   double a4_hz) {
  return std::make_unique<ConsonanceTuning>(strictness, a4_hz);
}

// Temperaments are searched before world scales, so a name found in both means the temperament.
// The profile is built untransposed first, and only a given tonic moves it.
std::unique_ptr<FixedTemperament> TuningFactory::create_temperament(
    const std::string& name, double a4_hz, const std::optional<std::string>& tonic) {
  const TuningTargets* targets = find_temperament(name);
  if (targets == nullptr) targets = find_world_scale(name);
  if (targets == nullptr) throw std::invalid_argument(not_found_message(name));
  TuningProfile profile(name, a4_hz, deviations(*targets));
  if (tonic) profile = profile.transpose_to_tonic(*tonic);
  return std::make_unique<FixedTemperament>(std::move(profile));
}

std::unique_ptr<FixedTemperament> TuningFactory::create_equal_temperament(double a4_hz) {
  return std::make_unique<FixedTemperament>(
      TuningProfile("12-TET (Equal Temperament)", a4_hz, std::vector<double>(12, 0.0)));
}

// Uses the same JUST_TARGETS that GrovenTuning measures its variants against when there is a
// tonic.
std::unique_ptr<FixedTemperament> TuningFactory::create_just_intonation(double a4_hz) {
  return std::make_unique<FixedTemperament>(
      TuningProfile("Just Intonation (5-limit)", a4_hz, deviations(JUST_TARGETS)));
}

std::unique_ptr<FixedTemperament> TuningFactory::from_profile(TuningProfile profile) {
  return std::make_unique<FixedTemperament>(std::move(profile));
}

}  // namespace talm
