/*
 * Checks the holder of the current tuning: its starting values, what it refuses, and what clearing
 * and resetting leave behind. Replacing the whole target list throws on bad input, while the
 * setters for one target and for A4 ignore a non-finite number. Either way the stored values stay
 * as they were.
 */
#include "tuning/tuning_state.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace talm {
namespace {

TEST(TuningState, StartsInGrovenWithJustTargetsAndA4At440) {
  TuningState state;
  EXPECT_EQ(state.get_a4_hz(), 440.0);
  EXPECT_EQ(state.get_mode_name(), "Groven");
  EXPECT_TRUE(state.is_auto_mode());
  EXPECT_EQ(state.get_custom_targets(), DEFAULT_CUSTOM_TARGETS);
  EXPECT_FALSE(state.get_analyzed_offsets().has_value());
  EXPECT_FALSE(state.get_loaded_preset_name().has_value());
}

TEST(TuningState, TargetsNeedExactlyTwelveFiniteValues) {
  TuningState state;
  try {
    state.set_custom_targets(std::vector<double>(11, 0.0));
    FAIL() << "eleven targets were accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "custom_targets must have exactly 12 values");
  }
  std::vector<double> with_nan(12, 0.0);
  with_nan[3] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(state.set_custom_targets(with_nan), std::invalid_argument);
  // Neither refused list has been stored, not even in part.
  EXPECT_EQ(state.get_custom_targets(), DEFAULT_CUSTOM_TARGETS);

  state.set_custom_target(2, std::numeric_limits<double>::infinity());
  // 204 is the default for D, so the infinite value was dropped without an exception.
  EXPECT_EQ(state.get_custom_target(2), 204.0);
  state.set_a4_hz(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(state.get_a4_hz(), 440.0);
}

TEST(TuningState, TargetIndexWrapsAroundTheOctave) {
  TuningState state;
  state.set_custom_target(13, 150.0);
  EXPECT_EQ(state.get_custom_target(1), 150.0);
  // 13 and -11 are both twelve away from 1, so they reach the same entry.
  EXPECT_EQ(state.get_custom_target(-11), 150.0);
}

TEST(TuningState, ClearingAnAnalysedTuningKeepsItsOffsetsAndResetRestoresDefaults) {
  TuningState state;
  state.set_analyzed_tuning({{"C", 3.5}}, "take1.wav");
  // Clearing ends the active state but keeps the offsets and file name; reset_to_defaults also
  // removes the name.
  state.clear_analyzed_tuning();
  EXPECT_FALSE(state.is_analyzed_active());
  EXPECT_EQ(state.get_analyzed_filename(), "take1.wav");
  ASSERT_TRUE(state.get_analyzed_offsets().has_value());

  state.set_a4_hz(415.0);
  state.set_mode_name("Eigendefinert");
  state.set_custom_mode(true);
  state.reset_to_defaults();
  EXPECT_EQ(state.get_a4_hz(), 440.0);
  EXPECT_EQ(state.get_mode_name(), "Groven");
  EXPECT_FALSE(state.is_custom_mode());
  EXPECT_FALSE(state.get_analyzed_filename().has_value());
}

}  // namespace
}  // namespace talm
