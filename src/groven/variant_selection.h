// Choosing the Groven variant (0 Sm, 1 Z, 2 Sh) of a pitch class: the
// interval two variants make, how far a chord lies from pure thirds, fourths
// and fifths, and the selectors that pick the purest variant allowed in the
// pitch field. Computation on small tables; the worker calls the selector on
// a note-on whose class has no variant yet.
//
//   const int v = simple_variant_selector("E", {{"C", 1}}, engine.pitch_field.get(), tonic);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/intervals.h"

namespace talm {

// The pure intervals a chord is scored against, to a tenth of a cent: the
// just major third and fourth, the Groven fifth and minor third.
inline constexpr double SCORED_MAJOR_THIRD = to_tenth_cent(JUST_MAJOR_THIRD);
inline constexpr double SCORED_MINOR_THIRD = to_tenth_cent(GROVEN_MINOR_THIRD);
inline constexpr double SCORED_FIFTH = to_tenth_cent(GROVEN_FIFTH);
inline constexpr double SCORED_FOURTH = to_tenth_cent(JUST_FOURTH);

// (note name, variant) of a sounding note, in the order the notes were struck.
using NoteVariant = std::pair<std::string, int>;

// Cents from `root` up to `other` within one octave, variants included.
double interval_cents(std::string_view root_name, int root_var, std::string_view other_name,
                      int other_var);

// Allowed variants of a note in `pitch_field` (the caller passes the current
// field when it has none of its own): the field's list, [1] for a note the
// field has no list for, and all three with no field or an unknown name.
std::vector<int> get_allowed_variants_simple(std::string_view note,
                                             const std::optional<std::string>& pitch_field);

// Sum over every pair (earlier entry below, later above) of the distance to
// the nearest pure target. Order matters: C before E scores the third, E
// before C the sixth. Fewer than two entries score 0.
double calculate_chord_deviation(const std::vector<NoteVariant>& notes_and_variants);

// The variant for a newly struck note given the sounding notes: the allowed
// candidate that makes the chord purest (the earlier one on a tie). Alone, a
// field's primary tonic gets Z and anything else its first allowed variant.
int simple_variant_selector(std::string_view note, const std::vector<NoteVariant>& active_notes,
                            const std::optional<std::string>& pitch_field);

// Variants for a whole chord at once, by trying every combination (3^n:
// not for the live path).
std::map<std::string, int> choose_optimal_variants_for_notes(
    const std::vector<std::string>& notes, const std::optional<std::string>& pitch_field);

}  // namespace talm
