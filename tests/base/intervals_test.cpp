/*
 * Checks the interval constants, in cents, against the frequency ratios they stand for, and the
 * rounding to tenths.
 */
#include "base/intervals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talm {
namespace {

double cents(double ratio) {
  return 1200.0 * std::log2(ratio);
}

TEST(Intervals, EachConstantIsTheIntervalItNames) {
  EXPECT_DOUBLE_EQ(JUST_FIFTH, cents(3.0 / 2.0));
  EXPECT_DOUBLE_EQ(JUST_FOURTH, cents(4.0 / 3.0));
  EXPECT_DOUBLE_EQ(JUST_MAJOR_THIRD, cents(5.0 / 4.0));
  EXPECT_DOUBLE_EQ(SYNTONIC_COMMA, cents(81.0 / 80.0));
  EXPECT_DOUBLE_EQ(SCHISMA, cents(32805.0 / 32768.0));
  // (6000 - 386.314) / 8 = 701.711.
  EXPECT_NEAR(GROVEN_FIFTH, 701.711, 5e-4);
  // The Groven fifth keeps the major third of eight fifths down just.
  EXPECT_NEAR(5.0 * 1200.0 - 8.0 * GROVEN_FIFTH, JUST_MAJOR_THIRD, 1e-9);
  // The Groven fifth less a just major third: 701.711 - 386.314 = 315.397.
  EXPECT_NEAR(GROVEN_MINOR_THIRD, 315.397, 5e-4);
}

TEST(Intervals, RoundToATenthOfACent) {
  EXPECT_EQ(to_tenth_cent(386.3137), 386.3);
  // A value halfway between two tenths goes up.
  EXPECT_EQ(to_tenth_cent(498.05), 498.1);
  EXPECT_EQ(to_tenth_cent(701.7108), 701.7);
  EXPECT_EQ(to_tenth_cent(0.0), 0.0);
}

}  // namespace
}  // namespace talm
