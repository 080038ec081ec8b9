/*
 * Solves the sounding chord once and answers later queries for the same notes from the stored
 * solution. calculate_offset fills that store, get_profile only reads it, and reset empties it
 * together with the solver's history.
 */
#include "tuning/strategies/consonance_strategy.h"

#include <stdexcept>
#include <vector>

#include "base/pitch.h"

namespace talm {
namespace {

// Returns its argument so that it can check inside an initializer or assignment; a throw leaves
// the old strictness in place.
const std::string& validated(const std::string& strictness) {
  if (strictness != "total" && strictness != "mild") {
    throw std::invalid_argument("strictness must be 'total' or 'mild', got '" + strictness + "'");
  }
  return strictness;
}

}  // namespace

ConsonanceTuning::ConsonanceTuning(const std::string& strictness, double a4_hz)
    : strictness_(validated(strictness)), a4_hz_(a4_hz) {}

double ConsonanceTuning::calculate_offset(int note_class, const TuningContext& context) {
  const std::set<int>& notes = context.active_notes;
  // Silence leaves the stored solution alone, so the same chord played again is not solved anew.
  if (notes.empty()) return 0.0;
  if (notes != last_notes_) {
    const std::vector<int> chord(notes.begin(), notes.end());
    last_results_ = strictness_ == "total" ? solver_.solve_total(chord) : solver_.solve(chord);
    last_notes_ = notes;
  }
  const int c = pitch_class(note_class);
  // The set is ordered, so the lowest note of the class answers for its octaves.
  for (const int note : notes) {
    if (pitch_class(note) != c) continue;
    const auto found = last_results_.find(note);
    return found != last_results_.end() ? found->second.second : 0.0;
  }
  return 0.0;
}

TuningProfile ConsonanceTuning::get_profile() const {
  std::vector<double> offsets(12, 0.0);
  for (const auto& [note, result] : last_results_)
    offsets[static_cast<std::size_t>(pitch_class(note))] = result.second;
  const bool strict = strictness_ == "total";
  return TuningProfile(
      strict ? "Streng Konsonans" : "Mild Konsonans", a4_hz_, offsets, std::nullopt,
      {{"strictness", strictness_}, {"system", "adaptive_consonance"}, {"dynamic", "true"}});
}

void ConsonanceTuning::reset() {
  last_notes_.clear();
  last_results_.clear();
  solver_.clear_history();
}

// The store is keyed by notes only; without the reset the same chord would keep the old mode's
// offsets.
void ConsonanceTuning::set_strictness(const std::string& strictness) {
  strictness_ = validated(strictness);
  reset();
}

}  // namespace talm
