#include "groven/variant_selection.h"

#include <gtest/gtest.h>

#include "tuning/groven_tuning.h"

namespace talm {
namespace {

constexpr int SM = 0, Z = 1, SH = 2;
const std::optional<std::string> C_DUR = "C-dur";
const std::optional<std::string> NO_FIELD;

// Strikes the names in turn, each choosing against those struck before.
std::vector<int> strike(const std::vector<std::string>& names,
                        const std::optional<std::string>& field) {
  std::vector<NoteVariant> sounding;
  std::vector<int> chosen;
  for (const auto& name : names) {
    const int v = simple_variant_selector(name, sounding, field);
    sounding.emplace_back(name, v);
    chosen.push_back(v);
  }
  return chosen;
}

TEST(VariantSelection, SelectorOrders) {
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> field;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {{"C", "E", "G"}, C_DUR, {Z, SM, Z}},
      {{"G", "E", "C"}, C_DUR, {Z, SM, Z}},
      {{"E", "C"}, NO_FIELD, {SM, SM}},  // E before C scores the sixth
      {{"C"}, NO_FIELD, {SM}},
      {{"C"}, std::optional<std::string>("C-dur / A-moll"), {SM}},  // no such field
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strike(c.names, c.field), c.expected) << ::testing::PrintToString(c.names);
  }
}

TEST(VariantSelection, ANoteOnlyAllowedZOrShNeverGetsSm) {
  // G in "C-dur" is allowed [1, 2]; try it against every chord of one and two
  // other notes at every variant.
  const auto& table = groven_tuning();
  for (const auto& [a, row_a] : table) {
    for (int va : {SM, Z, SH}) {
      EXPECT_NE(simple_variant_selector("G", {{a, va}}, C_DUR), SM) << a << va;
      for (const auto& [b, row_b] : table) {
        EXPECT_NE(simple_variant_selector("G", {{a, va}, {b, 0}}, C_DUR), SM) << a << b;
      }
    }
  }
}

TEST(VariantSelection, IntervalsAndDeviationFollowTheOrderOfTheEntries) {
  EXPECT_NEAR(interval_cents("C", Z, "E", SM), 386.3137, 1e-3);
  EXPECT_NEAR(interval_cents("C", Z, "G", Z), 701.7108, 1e-3);
  EXPECT_NEAR(interval_cents("E", SM, "C", SM), 793.1568, 1e-3);  // upwards within the octave
  EXPECT_EQ(calculate_chord_deviation({{"C", Z}}), 0.0);
  EXPECT_NEAR(calculate_chord_deviation({{"C", Z}, {"E", SM}}), 0.0137, 1e-3);
  EXPECT_NEAR(calculate_chord_deviation({{"E", SM}, {"C", Z}}),
              std::abs(interval_cents("E", SM, "C", Z) - PURE_FIFTH), 1e-9);
}

TEST(VariantSelection, AllowedVariantsSimple) {
  EXPECT_EQ(get_allowed_variants_simple("F#", C_DUR), std::vector<int>{2});
  EXPECT_EQ(get_allowed_variants_simple("E", C_DUR), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(get_allowed_variants_simple("F#", NO_FIELD), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(get_allowed_variants_simple("F#", std::optional<std::string>("nowhere")),
            (std::vector<int>{0, 1, 2}));
}

TEST(VariantSelection, WholeChordAtOnce) {
  EXPECT_TRUE(choose_optimal_variants_for_notes({}, C_DUR).empty());
  EXPECT_EQ(choose_optimal_variants_for_notes({"C"}, C_DUR),
            (std::map<std::string, int>{{"C", Z}}));
  const auto chord = choose_optimal_variants_for_notes({"C", "E", "G"}, C_DUR);
  EXPECT_EQ(chord, (std::map<std::string, int>{{"C", Z}, {"E", SM}, {"G", Z}}));
  // With no field, C Sh E Z G Sh is as pure; the earlier combination wins.
  EXPECT_EQ(choose_optimal_variants_for_notes({"C", "E", "G"}, NO_FIELD), chord);
}

}  // namespace
}  // namespace talm
