/*
 * Searches for the variants that bring a chord closest to pure intervals. Both selectors take
 * their candidates from get_allowed_variants_simple, build the chord with `put` and keep the
 * lowest score of calculate_chord_deviation, which measures each pair with interval_cents. A lone
 * note has no pair to score and is settled by lone_note_variant instead. Nothing is remembered
 * between calls.
 */
#include "groven/variant_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/pitch.h"
#include "tuning/groven_tuning.h"
#include "tuning/note_names.h"
#include "tuning/pitch_fields.h"

namespace talm {
namespace {

double variant_offset(std::string_view name, int variant) {
  const auto& row = groven_row(name);
  return row.at(static_cast<std::size_t>(variant));
}

// A name listed twice keeps the place of its first listing and the variant
// of its last.
void put(std::vector<NoteVariant>& chord, std::string_view name, int variant) {
  for (auto& entry : chord) {
    if (entry.first == name) {
      entry.second = variant;
      return;
    }
  }
  chord.emplace_back(std::string(name), variant);
}

int lone_note_variant(std::string_view note, const std::optional<std::string>& pitch_field) {
  const auto allowed = get_allowed_variants_simple(note, pitch_field);
  if (pitch_field) {
    const PitchFieldInfo* info = find_pitch_field(*pitch_field);
    // The tonic is matched by its spelling, not by pitch class. If its list lacks variant 1 it is
    // treated like other notes; with no field at all the first of {0, 1, 2}, so 0, is the answer.
    if (info != nullptr && info->primary_tonic == note &&
        std::find(allowed.begin(), allowed.end(), 1) != allowed.end()) {
      return 1;
    }
  }
  return allowed.front();
}

// Next combination, the last note's variant changing fastest; false after
// the last one.
bool advance(std::vector<std::size_t>& digit, const std::vector<std::vector<int>>& allowed) {
  // Counts like an odometer: lists of 3 and 2 variants run 00, 01, 10, 11, 20, 21, then wrap to 00
  // and return false. Each list must hold at least one variant.
  for (std::size_t i = digit.size(); i-- > 0;) {
    if (++digit[i] < allowed[i].size()) return true;
    digit[i] = 0;
  }
  return false;
}

}  // namespace

double interval_cents(std::string_view root_name, int root_var, std::string_view other_name,
                      int other_var) {
  // An unknown note name throws here, as value() is called on an empty optional.
  const int root = note_index(root_name).value();
  const int other = note_index(other_name).value();
  const int step = pitch_class(other - root);
  // Only the step is folded into one octave; the variant offsets are added afterwards. C to E
  // starts from 400 cents and E to C from 800, while two variants of one note can give a small
  // negative interval.
  return 100.0 * step +
         (variant_offset(other_name, other_var) - variant_offset(root_name, root_var));
}

std::vector<int> get_allowed_variants_simple(std::string_view note,
                                             const std::optional<std::string>& pitch_field) {
  if (!pitch_field) return {0, 1, 2};
  const PitchFieldInfo* info = find_pitch_field(*pitch_field);
  const auto pc = note_index(note);
  if (info == nullptr) return {0, 1, 2};
  if (!pc) return {1};
  const auto& list = info->allowed_variants[static_cast<std::size_t>(*pc)];
  // The result is never empty. lone_note_variant takes its front, and the search over combinations
  // reads element 0 of each list.
  return list.empty() ? std::vector<int>{1} : list;
}

double calculate_chord_deviation(const std::vector<NoteVariant>& notes_and_variants) {
  double total = 0.0;
  const std::size_t n = notes_and_variants.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto& [name_i, var_i] = notes_and_variants[i];
      const auto& [name_j, var_j] = notes_and_variants[j];
      const double c = interval_cents(name_i, var_i, name_j, var_j);
      // A pair of 400 cents costs 13.7, its distance from the just third of 386.3. Sixths,
      // sevenths and seconds have no target of their own and are charged the distance to the
      // nearest of these four.
      total += std::min({std::abs(c - SCORED_MAJOR_THIRD), std::abs(c - SCORED_MINOR_THIRD),
                         std::abs(c - SCORED_FIFTH), std::abs(c - SCORED_FOURTH)});
    }
  }
  return total;
}

int simple_variant_selector(std::string_view note, const std::vector<NoteVariant>& active_notes,
                            const std::optional<std::string>& pitch_field) {
  if (active_notes.empty()) return lone_note_variant(note, pitch_field);

  std::vector<NoteVariant> chord;
  chord.reserve(active_notes.size() + 1);
  for (const auto& [name, variant] : active_notes) put(chord, name, variant);

  int best = -1;
  double best_score = std::numeric_limits<double>::infinity();
  for (int candidate : get_allowed_variants_simple(note, pitch_field)) {
    std::vector<NoteVariant> trial = chord;
    // A new note goes last and so forms the upper end of its pairs. If it is already in the chord,
    // its variant is replaced in place, and it is not scored against itself.
    put(trial, note, candidate);
    const double score = calculate_chord_deviation(trial);
    if (best < 0 || score < best_score) {
      best = candidate;
      best_score = score;
    }
  }
  return best;
}

std::map<std::string, int> choose_optimal_variants_for_notes(
    const std::vector<std::string>& notes, const std::optional<std::string>& pitch_field) {
  std::map<std::string, int> result;
  if (notes.empty()) return result;
  // Scoring would give 0 for each variant of a single note and so pick the first allowed one,
  // passing over the rule for the tonic.
  if (notes.size() == 1) {
    result[notes[0]] = lone_note_variant(notes[0], pitch_field);
    return result;
  }

  std::vector<std::vector<int>> allowed;
  allowed.reserve(notes.size());
  for (const auto& note : notes) allowed.push_back(get_allowed_variants_simple(note, pitch_field));

  std::vector<std::size_t> digit(notes.size(), 0);
  std::vector<int> best;
  double best_score = std::numeric_limits<double>::infinity();
  for (;;) {
    std::vector<NoteVariant> chord;
    for (std::size_t i = 0; i < notes.size(); ++i) put(chord, notes[i], allowed[i][digit[i]]);
    const double score = calculate_chord_deviation(chord);
    if (best.empty() || score < best_score) {
      best_score = score;
      best.clear();
      for (std::size_t i = 0; i < notes.size(); ++i) best.push_back(allowed[i][digit[i]]);
    }
    if (!advance(digit, allowed)) break;
  }
  // For a name listed twice the last variant stays in the map, the same one that `put` let into
  // the scored chord.
  for (std::size_t i = 0; i < notes.size(); ++i) result[notes[i]] = best[i];
  return result;
}

}  // namespace talm
