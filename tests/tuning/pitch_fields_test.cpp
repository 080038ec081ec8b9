/*
 * Pins which of the variants 0, 1 and 2 a note may take, and how tonics, table names and relay
 * fields convert into one another. A table name settles the variants without a tonic; failing
 * that, the tonic index picks three fields that decide, and with neither nothing is narrowed.
 * Table names are the shared key: CurrentPitchField accepts them, and PitchField values convert to
 * them and back.
 */
#include "tuning/pitch_fields.h"

#include <gtest/gtest.h>

#include "tuning/note_names.h"
#include "tuning/pitch_field.h"

namespace talm {
namespace {

using Variants = std::vector<int>;
const std::optional<std::string> NO_FIELD;
const std::optional<int> NO_TONIC;

TEST(PitchFields, TableHasTwelveFieldsInOrderWithTheirTonics) {
  const auto names = get_all_field_names();
  ASSERT_EQ(names.size(), 12u);
  for (int pc = 0; pc < 12; ++pc) {
    EXPECT_EQ(names[pc], std::string(note_names[pc]) + "-dur");
    EXPECT_EQ(GROVEN_PITCH_FIELDS()[pc].primary_tonic, note_names[pc]);
  }
}

TEST(PitchFields, AllowedVariantsInAField) {
  EXPECT_EQ(get_allowed_variants("E", "C-dur", NO_TONIC), (Variants{0, 1, 2}));
  EXPECT_EQ(get_allowed_variants("F#", "C-dur", NO_TONIC), (Variants{2}));
  EXPECT_EQ(get_allowed_variants("C", "B-dur", NO_TONIC), (Variants{0, 1, 2}));
  // A display name is no field: the tonic rule decides.
  EXPECT_EQ(get_allowed_variants("C#", "C-dur / A-moll", 0), (Variants{0, 2}));
}

TEST(PitchFields, WithoutAFieldTheTonicsThreeFieldsDecide) {
  struct Case {
    std::optional<int> tonic;
    std::map<std::string, Variants> narrowed;  // every other note: all three
  };
  const std::vector<Case> cases = {
      {0, {{"C#", {0, 2}}, {"G", {1, 2}}}},
      {2, {{"C#", {1, 2}}, {"A", {1, 2}}}},
      {NO_TONIC, {}},
  };
  // A note missing from `narrowed` expects the full set: with tonic 2, A gives {1, 2} but C gives
  // {0, 1, 2}.
  for (const auto& c : cases) {
    for (auto name : note_names) {
      const auto it = c.narrowed.find(std::string(name));
      const Variants expected = it == c.narrowed.end() ? Variants{0, 1, 2} : it->second;
      EXPECT_EQ(get_allowed_variants(name, NO_FIELD, c.tonic), expected)
          << name << " tonic " << c.tonic.value_or(-1);
    }
  }
}

TEST(PitchFields, FieldOfATonic) {
  EXPECT_EQ(auto_select_pitch_field("B"), "B-dur");
  EXPECT_EQ(auto_select_pitch_field("F"), "F-dur");
  EXPECT_EQ(auto_select_pitch_field("D"), "D-dur");
  for (const std::optional<std::string>& other :
       {NO_FIELD, std::optional<std::string>(""), std::optional<std::string>("Bb")}) {
    EXPECT_EQ(auto_select_pitch_field(other), "C-dur");
  }
}

TEST(PitchFields, CurrentFieldAcceptsOnlyTableNames) {
  CurrentPitchField current;
  EXPECT_EQ(current.get(), std::nullopt);
  EXPECT_TRUE(current.set("G-dur"));
  // A refused name leaves the earlier G-dur in place.
  EXPECT_FALSE(current.set("H-dur"));
  EXPECT_EQ(current.get(), "G-dur");
  EXPECT_TRUE(current.set(std::nullopt));
  EXPECT_EQ(current.get(), std::nullopt);
}

TEST(PitchFields, RelayFieldsMapOntoTheTableAndTheRing) {
  EXPECT_EQ(pitch_field_name(PitchField::RF6), "B-dur");
  // The text B-dur means RF6 as a table name but RF11 in a display name, so the two kinds of name
  // must not be mixed.
  EXPECT_EQ(field_display_name(PitchField::RF11), "B-dur / G-moll");
  for (PitchField f : ALL_PITCH_FIELDS) {
    EXPECT_NE(find_pitch_field(pitch_field_name(f)), nullptr);
    EXPECT_EQ(field_from_pitch_field_name(pitch_field_name(f)), f);
  }
  // The ring closes after RF12, so the shorter way round counts: 1 here, not 11.
  EXPECT_EQ(ring_distance(PitchField::RF12, PitchField::RF1), 1);
  EXPECT_EQ(ring_distance(PitchField::RF1, PitchField::RF7), 6);
  // The order is compared too: the tonic's own field, the one before it, then the one after, which
  // for RF12 wraps to RF1.
  const std::array<PitchField, 3> g = {PitchField::RF2, PitchField::RF1, PitchField::RF3};
  EXPECT_EQ(tonic_to_fields(7), g);
  const std::array<PitchField, 3> f = {PitchField::RF12, PitchField::RF11, PitchField::RF1};
  EXPECT_EQ(tonic_to_fields(5), f);
}

}  // namespace
}  // namespace talm
