/*
 * Turns field numbers, names and tonics into pitch fields by arithmetic on the circle of fifths.
 * Field numbers start at 1 and array indexes at 0, and index() bridges the two. Both name arrays
 * must therefore keep the order of the enum.
 */
#include "tuning/pitch_field.h"

#include <cstdlib>

#include "base/pitch.h"

namespace talm {
namespace {

constexpr std::array<std::string_view, 12> FIELD_NAMES = {"C-dur",  "G-dur",  "D-dur",  "A-dur",
                                                          "E-dur",  "B-dur",  "F#-dur", "C#-dur",
                                                          "G#-dur", "D#-dur", "A#-dur", "F-dur"};

// The spelling differs from FIELD_NAMES: "B-dur" here belongs to RF11 (A#-dur), while the field
// named "B-dur" shows as "H-dur". A display name must not be used to look up a field.
constexpr std::array<std::string_view, 12> DISPLAY_NAMES = {
    "C-dur / A-moll",    "G-dur / E-moll",    "D-dur / H-moll",       "A-dur / Fiss-moll",
    "E-dur / Ciss-moll", "H-dur / Giss-moll", "Fiss-dur / Diss-moll", "Des-dur / Bes-moll",
    "As-dur / F-moll",   "Es-dur / C-moll",   "B-dur / G-moll",       "F-dur / D-moll"};

int index(PitchField field) {
  return field_number(field) - 1;
}

}  // namespace

std::optional<PitchField> field_from_number(int number) {
  if (number < 1 || number > 12) return std::nullopt;
  return static_cast<PitchField>(number);
}

std::string_view pitch_field_name(PitchField field) {
  return FIELD_NAMES[static_cast<std::size_t>(index(field))];
}

std::optional<PitchField> field_from_pitch_field_name(std::string_view name) {
  for (PitchField field : ALL_PITCH_FIELDS) {
    if (pitch_field_name(field) == name) return field;
  }
  return std::nullopt;
}

std::string_view field_display_name(PitchField field) {
  return DISPLAY_NAMES[static_cast<std::size_t>(index(field))];
}

int ring_distance(PitchField a, PitchField b) {
  const int d = std::abs(field_number(a) - field_number(b));
  // RF12 and RF1 differ by 11, and 12 - 11 = 1 is the shorter way round.
  return d < 12 - d ? d : 12 - d;
}

std::array<PitchField, 3> tonic_to_fields(int tonic_pitch_class) {
  // A fifth up is one field on; pitch class p has its own field at 7p mod 12.
  const int pc = pitch_class(tonic_pitch_class);
  const int own = (7 * pc) % 12;  // 0-based field index
  // Adding 12 keeps the index non-negative: for C, own - 1 is -1, which becomes 11 and so RF12
  // (F-dur).
  auto at = [](int i) { return static_cast<PitchField>(((i % 12) + 12) % 12 + 1); };
  return {at(own), at(own - 1), at(own + 1)};
}

}  // namespace talm
