/*
 * Checks pitch_class over ordinary, negative and extreme note numbers.
 */
#include "base/pitch.h"

#include <gtest/gtest.h>

#include <climits>

namespace talm {
namespace {

TEST(PitchClass, WrapsEveryNoteIntoOneOctaveNegativesIncluded) {
  struct Case {
    int note;
    int expected;
  };
  // INT_MIN leaves the remainder -8, which wraps to 4; negating it first would overflow.
  for (const Case c :
       {Case{0, 0}, Case{11, 11}, Case{12, 0}, Case{69, 9}, Case{127, 7}, Case{-1, 11},
        Case{-12, 0}, Case{-13, 11}, Case{-7, 5}, Case{INT_MIN, 4}, Case{INT_MAX, 7}}) {
    EXPECT_EQ(pitch_class(c.note), c.expected) << c.note;
  }
}

}  // namespace
}  // namespace talm
