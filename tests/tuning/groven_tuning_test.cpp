/*
 * Checks the tuning table twice over: against literal values, and against the chain of fifths that
 * yields them. A change to the fifth's size therefore shows up both in the table and in the
 * spacing of its variants.
 */
#include "tuning/groven_tuning.h"

#include <gtest/gtest.h>

#include "tuning/note_names.h"

namespace talm {
namespace {

TEST(GrovenTuning, MatchesThePublishedTable) {
  // Each row holds the low, middle and high variant in cents from equal temperament. D lies two
  // fifths above C, so its middle is 2 * 1.7107858 = 3.4215716.
  const std::map<std::string, std::array<double, 3>> expected = {
      {"C", {-20.5294296, 0.0, 20.5294296}},          {"C#", {-29.0833586, -8.553929, 11.9755006}},
      {"D", {-17.107858, 3.4215716, 23.9510012}},     {"D#", {-25.661787, -5.1323574, 15.3970722}},
      {"E", {-13.6862864, 6.8431432, 27.3725728}},    {"F", {-22.2402154, -1.7107858, 18.8186438}},
      {"F#", {-30.7941444, -10.2647148, 10.2647148}}, {"G", {-18.8186438, 1.7107858, 22.2402154}},
      {"G#", {-27.3725728, -6.8431432, 13.6862864}},  {"A", {-15.3970722, 5.1323574, 25.661787}},
      {"A#", {-23.9510012, -3.4215716, 17.107858}},   {"B", {-32.5049302, -11.9755006, 8.553929}},
  };
  const auto& table = groven_tuning();
  // With twelve rows and twelve distinct names looked up below, the table has no room for an extra
  // name.
  ASSERT_EQ(table.size(), 12u);
  for (const auto& [name, variants] : expected) {
    SCOPED_TRACE(name);
    const auto& actual = table.at(name);
    for (int v = 0; v < 3; ++v) EXPECT_NEAR(actual[v], variants[v], 1e-6) << "variant " << v;
  }
}

TEST(GrovenTuning, VariantsLieTwelveGrovenFifthsLessSevenOctavesApart) {
  // 12 * 701.7107858 - 8400 = 20.5294296 cents.
  const double gap = 12.0 * GROVEN_FIFTH - 7.0 * 1200.0;
  EXPECT_NEAR(gap, 20.5294296, 1e-6);
  for (const auto name : note_names) {
    const auto& v = groven_tuning().at(std::string(name));
    EXPECT_NEAR(v[1] - v[0], 20.5294296, 1e-6) << name;
    EXPECT_NEAR(v[2] - v[1], 20.5294296, 1e-6) << name;
  }
  // B sits seven fifths below C, so its middle variant is flat.
  EXPECT_NEAR(groven_tuning().at("B")[1], -11.9755006, 1e-6);
}

TEST(GrovenTuning, FifthIsPureLessAnEighthSchisma) {
  EXPECT_NEAR(SCHISMA, 1.9537208, 1e-6);
  // A pure fifth is about 701.9550 cents; less 1.9537208 / 8 = 0.2442 that leaves 701.7108.
  EXPECT_NEAR(GROVEN_FIFTH - 700.0, 1.7107858, 1e-6);
  EXPECT_THROW(groven_chain_position("H"), std::invalid_argument);
}

}  // namespace
}  // namespace talm
