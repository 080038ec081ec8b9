// The twelve pitch fields as the field relay system sees them: RF1 ... RF12,
// one per major key in the order of the circle of fifths, with their
// pitch-field names ("C-dur" ...), their display names and the three fields a
// tonic allows.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talm {

enum class PitchField { RF1 = 1, RF2, RF3, RF4, RF5, RF6, RF7, RF8, RF9, RF10, RF11, RF12 };

inline constexpr std::array<PitchField, 12> ALL_PITCH_FIELDS = {
    PitchField::RF1, PitchField::RF2,  PitchField::RF3,  PitchField::RF4,
    PitchField::RF5, PitchField::RF6,  PitchField::RF7,  PitchField::RF8,
    PitchField::RF9, PitchField::RF10, PitchField::RF11, PitchField::RF12};

inline constexpr int field_number(PitchField field) {
  return static_cast<int>(field);
}
// RF1 for 1 ... RF12 for 12; nothing for any other number.
std::optional<PitchField> field_from_number(int number);

// "C-dur" for RF1, "G-dur" for RF2, ... "F-dur" for RF12.
std::string_view pitch_field_name(PitchField field);
// The field whose pitch-field name this is; nothing for any other text.
std::optional<PitchField> field_from_pitch_field_name(std::string_view name);
// The mode label's name: "C-dur / A-moll" ... "F-dur / D-moll".
std::string_view field_display_name(PitchField field);

// Steps apart on the ring of fields (0 ... 6); RF12 and RF1 are neighbours.
int ring_distance(PitchField a, PitchField b);

// The fields a tonic (pitch class 0 ... 11) allows: its own field, the one a
// fifth below and the one a fifth above, in that order.
std::array<PitchField, 3> tonic_to_fields(int tonic_pitch_class);

}  // namespace talm
