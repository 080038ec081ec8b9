// Interval sizes in cents, one set for every folder: the just intervals, the
// commas between them, and the Groven fifth with what it makes.
#pragma once

namespace talm {

// Just intervals: 1200 log2 of 3/2, 4/3 and 5/4.
inline constexpr double JUST_FIFTH = 701.95500086538743;
inline constexpr double JUST_FOURTH = 498.04499913461251;
inline constexpr double JUST_MAJOR_THIRD = 386.31371386483482;

// 1200 log2(81/80): four just fifths against two octaves and a just third.
inline constexpr double SYNTONIC_COMMA = 21.50628959671478;
// 1200 log2(32805/32768): the gap between the Pythagorean and syntonic commas.
inline constexpr double SCHISMA = 1.9537207879341596;

// A just fifth narrowed by an eighth of a schisma (701.711). Eight of them
// down and five octaves up make a just major third; nine up less five
// octaves make the Groven minor third (315.397).
inline constexpr double GROVEN_FIFTH = JUST_FIFTH - SCHISMA / 8.0;
inline constexpr double GROVEN_MINOR_THIRD = 9.0 * GROVEN_FIFTH - 5.0 * 1200.0;

// Rounded to a tenth of a cent (for sizes of zero and above).
constexpr double to_tenth_cent(double cents) {
  // std::round is not constexpr; sizes here are never negative.
  // NOLINTNEXTLINE(bugprone-incorrect-roundings)
  const auto tenths = static_cast<long long>(cents * 10.0 + 0.5);
  return static_cast<double>(tenths) / 10.0;
}

}  // namespace talm
