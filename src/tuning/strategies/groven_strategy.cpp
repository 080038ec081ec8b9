/*
 * Picks one of three variants for each pitch class and remembers it in memory_, which later
 * queries consult first. A remembered variant holds while the field allows it; otherwise the tonic
 * decides, then the sounding notes, then the first allowed variant. Choices therefore depend on
 * the order of queries until reset clears them.
 */
#include "tuning/strategies/groven_strategy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/intervals.h"
#include "base/pitch.h"
#include "tuning/groven_tuning.h"
#include "tuning/note_names.h"
#include "tuning/pitch_fields.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

std::size_t at(int index) {
  return static_cast<std::size_t>(index);
}

// How far an interval lies from a pure one, folding the octave once.
double deviation_from(double interval, double pure) {
  // The second term compares with the pure interval an octave higher: 1900 against 700 gives
  // min(1200, 0) = 0.
  return std::min(std::abs(interval - pure), std::abs(pure - interval + 1200.0));
}

}  // namespace

GrovenTuning::GrovenTuning(std::optional<std::string> pitch_field, double a4_hz)
    : pitch_field_(std::move(pitch_field)), a4_hz_(a4_hz) {
  for (int c = 0; c < 12; ++c) variants_[at(c)] = groven_row(note_names[at(c)]);
}

std::optional<int> GrovenTuning::remembered_variant(int note_class) const {
  return memory_[at(pitch_class(note_class))];
}

double GrovenTuning::calculate_offset(int note_class, const TuningContext& context) {
  const int c = pitch_class(note_class);
  // A non-empty field in the context overrides the strategy's own.
  const std::optional<std::string>& field =
      context.pitch_field && !context.pitch_field->empty() ? context.pitch_field : pitch_field_;
  const std::optional<int> tonic_index = context.tonic ? note_index(*context.tonic) : std::nullopt;
  std::vector<int> allowed = get_allowed_variants(note_names[at(c)], field, tonic_index);
  if (allowed.empty()) allowed = {1};

  int choice;
  const std::optional<int> kept = memory_[at(c)];
  if (kept && std::find(allowed.begin(), allowed.end(), *kept) != allowed.end()) {
    choice = *kept;
  } else if (context.tonic) {
    choice = choose_relative_to_tonic(c, allowed, *context.tonic);
  } else if (!context.active_note_contexts.empty()) {
    choice = choose_from_context(c, allowed, context);
  } else {
    choice = allowed.front();
  }
  memory_[at(c)] = choice;
  return variants_[at(c)][at(choice)];
}

int GrovenTuning::choose_relative_to_tonic(int c, const std::vector<int>& allowed,
                                           const std::string& tonic) {
  const std::optional<int> t = note_index(tonic);
  if (!t) return allowed.front();
  // A tonic without a choice is pinned to the middle variant, so that the other classes are
  // measured against the same value whichever is asked first.
  if (!memory_[at(*t)]) memory_[at(*t)] = 1;
  const double tonic_value = variants_[at(*t)][at(*memory_[at(*t)])];
  const int step = pitch_class(c - *t);
  const double target = JUST_TARGETS[at(step)];

  int best = allowed.front();
  double best_error = std::numeric_limits<double>::infinity();
  for (const int v : allowed) {
    const double interval = 100.0 * step + (variants_[at(c)][at(v)] - tonic_value);
    // The error is folded by an octave both ways: 700 against a target of 702 gives min(2, 1202,
    // 1198) = 2. The strict comparison below leaves ties to the earlier variant.
    const double error =
        std::min({std::abs(interval - target), std::abs(1200.0 + target - interval),
                  std::abs(1200.0 + interval - target)});
    if (error < best_error) {
      best = v;
      best_error = error;
    }
  }
  return best;
}

// Sums, over the sounding notes, the distance to the nearer of a fifth and a major third, and
// takes the candidate with the smallest sum. It leaves memory_ alone; calculate_offset stores the
// result.
int GrovenTuning::choose_from_context(int c, const std::vector<int>& allowed,
                                      const TuningContext& context) const {
  const auto pairs = context.get_active_pairs();
  if (pairs.empty()) return allowed.front();
  int best = allowed.front();
  double best_sum = std::numeric_limits<double>::infinity();
  for (const int candidate : allowed) {
    double sum = 0.0;
    for (const auto& [name, variant] : pairs) {
      const int pair_class = note_index(name).value_or(0);
      const int pair_variant = std::clamp(variant, 0, 2);
      // Measured upwards from c: for C against a sounding G this is 700 plus G's offset minus the
      // candidate's.
      const double interval =
          100.0 * pitch_class(pair_class - c) +
          (variants_[at(pair_class)][at(pair_variant)] - variants_[at(c)][at(candidate)]);
      sum += std::min(deviation_from(interval, GROVEN_FIFTH),
                      deviation_from(interval, JUST_MAJOR_THIRD));
    }
    if (sum < best_sum) {
      best = candidate;
      best_sum = sum;
    }
  }
  return best;
}

TuningProfile GrovenTuning::get_profile() const {
  std::vector<double> offsets;
  offsets.reserve(12);
  for (int c = 0; c < 12; ++c) offsets.push_back(variants_[at(c)][at(memory_[at(c)].value_or(1))]);
  return TuningProfile("Groven Schismatic", a4_hz_, offsets, std::nullopt,
                       {{"pitch_field", pitch_field_.value_or("")},
                        {"system", "schismatic"},
                        {"variants_per_note", "3"}});
}

void GrovenTuning::reset() {
  memory_.fill(std::nullopt);
}

// Without the reset, variants chosen under the old field would survive wherever the new one also
// allows them.
void GrovenTuning::set_pitch_field(std::optional<std::string> pitch_field) {
  pitch_field_ = std::move(pitch_field);
  reset();
}

}  // namespace talm
