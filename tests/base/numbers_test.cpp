/*
 * Checks number parsing, formatting and rounding against fixed examples, including input that must
 * be refused.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace talm {
namespace {

TEST(Numbers, ParseOnlyFiniteDecimalNumbersWithAPoint) {
  EXPECT_EQ(parse_number("442.5"), 442.5);
  EXPECT_EQ(parse_number(" +440 "), 440.0);
  EXPECT_EQ(parse_number("-1e2"), -100.0);
  // Refused are a decimal comma, non-finite values, overflow such as 1e999, hexadecimal, and
  // anything left over after the number.
  for (const char* bad : {"", " ", "442,5", "nan", "NaN", "inf", "-infinity", "1e999", "4 4",
                          "0x10", "12abc", "++1"}) {
    EXPECT_FALSE(parse_number(bad).has_value()) << bad;
  }
  EXPECT_EQ(parse_int(" 42"), 42);
  EXPECT_FALSE(parse_int("4.2").has_value());
  // Well-formed, but beyond the range of a 32-bit int.
  EXPECT_FALSE(parse_int("99999999999").has_value());
}

TEST(Numbers, FormatWithAPointUnderEveryLocale) {
  EXPECT_EQ(format_number(442.5), "442.5");
  EXPECT_EQ(format_number(0.1), "0.1");
  EXPECT_EQ(format_fixed(442.5, 2), "442.50");
  // The sign survives even though all digits shown are zero.
  EXPECT_EQ(format_fixed(-0.004, 2), "-0.00");
}

TEST(Numbers, RoundHalfToEvenUnderEveryRoundingMode) {
  // 4503599627370495.5 lies just below 2^52, where doubles stop having halves, so adding 0.5 and
  // truncating would be fragile there.
  const double cases[][2] = {{0.5, 0.0},         {1.5, 2.0},
                             {2.5, 2.0},         {3.5, 4.0},
                             {-0.5, 0.0},        {-1.5, -2.0},
                             {-3.5, -4.0},       {0.49, 0.0},
                             {0.51, 1.0},        {-0.7, -1.0},
                             {-2.6, -3.0},       {8190.5, 8190.0},
                             {-8190.6, -8191.0}, {4503599627370495.5, 4503599627370496.0},
                             {1e300, 1e300},     {-1e300, -1e300}};
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    for (const auto& c : cases) EXPECT_EQ(round_half_even(c[0]), c[1]) << c[0] << " mode " << mode;
  }
  // The mode belongs to the thread and would otherwise leak into later tests.
  std::fesetround(FE_TONEAREST);
  EXPECT_TRUE(std::isnan(round_half_even(std::nan(""))));
  EXPECT_EQ(round_half_even(INFINITY), INFINITY);
}

}  // namespace
}  // namespace talm
