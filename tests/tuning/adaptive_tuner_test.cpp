#include "tuning/adaptive_tuner.h"

#include <gtest/gtest.h>

#include <numeric>

namespace talm {
namespace {

constexpr int C4 = 60, D4 = 62, E4 = 64, G4 = 67;

std::vector<double> offsets(const AdaptiveTuner::Solution& solution,
                            const std::vector<int>& notes) {
  std::vector<double> out;
  for (int n : notes) {
    EXPECT_EQ(solution.at(n).first, n);
    out.push_back(solution.at(n).second);
  }
  return out;
}

void expect_offsets(const std::vector<double>& actual, const std::vector<double>& expected,
                    double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
}

TEST(AdaptiveTuner, StrictSolvesPureIntervalsAroundEqualTemperament) {
  struct Case {
    std::vector<int> notes;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {{C4, E4}, {+7.0, -7.0}},
      {{C4, E4, G4}, {+4.0, -10.0, +6.0}},
      {{C4, D4}, {-2.0, +2.0}},
      // Struck in either order, a pair's target is the step above its lower
      // note (steps 2 and 10 are not each other's inverse).
      {{D4, C4}, {+2.0, -2.0}},
      {{G4, E4, C4}, {+6.0, -10.0, +4.0}},
      {{C4}, {0.0}},
      {{C4, C4 + 12}, {0.0, 0.0}},  // an octave: step 0, target 0
      {{C4, C4 + 12, C4 + 24}, {0.0, 0.0, 0.0}},
  };
  AdaptiveTuner tuner;
  for (const auto& c : cases) {
    expect_offsets(offsets(tuner.solve_total(c.notes), c.notes), c.expected, 1e-9);
  }
  EXPECT_EQ(tuner.previous_offset(C4), std::nullopt) << "strict mode keeps no memory";
}

TEST(AdaptiveTuner, StrictSolutionIsTheMinimumNormOneForFifteenKeys) {
  // Fifteen keys over three octaves, several of one class: the offsets sum to
  // zero and every pair difference is the weighted least-squares one.
  const std::vector<int> notes = {48, 52, 55, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 79};
  AdaptiveTuner tuner;
  const auto x = offsets(tuner.solve_total(notes), notes);
  EXPECT_NEAR(std::accumulate(x.begin(), x.end(), 0.0), 0.0, 1e-9);
  // Stationarity: the gradient of the weighted residual vanishes at every key.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    double gradient = 0.0;
    for (std::size_t j = 0; j < notes.size(); ++j) {
      if (i == j) continue;
      const auto lo = std::min(i, j), hi = std::max(i, j);
      const int s = ((notes[hi] % 12 - notes[lo] % 12) % 12 + 12) % 12;
      const double target = AdaptiveTuner::JUST[s] - 100.0 * s;
      const double residual = x[hi] - x[lo] - target;
      gradient += AdaptiveTuner::_weight(s) * residual * (i == hi ? 1.0 : -1.0);
    }
    EXPECT_NEAR(gradient, 0.0, 1e-9) << "key " << notes[i];
  }
}

TEST(AdaptiveTuner, AFixedNoteStaysWhereItIsAndTheOthersArePureToIt) {
  struct Case {
    std::vector<int> notes;
    AdaptiveTuner::FixedNote fixed;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {{C4, E4}, {C4, 0.0}, {0.0, -14.0}},  // a third of 386 cents, not 393
      {{E4, C4}, {C4, 0.0}, {-14.0, 0.0}},
      {{C4, E4, G4}, {C4, 0.0}, {0.0, -14.0, +2.0}},
      {{C4, E4, G4}, {C4, +4.0}, {+4.0, -10.0, +6.0}},
      {{C4}, {C4, +3.0}, {+3.0}},
      {{C4, E4}, {D4, 5.0}, {+7.0, -7.0}},  // a note that is not sounding fixes nothing
  };
  AdaptiveTuner tuner;
  for (const auto& c : cases) {
    expect_offsets(offsets(tuner.solve_total(c.notes, c.fixed), c.notes), c.expected, 1e-9);
  }
  // Mild mode moves the others step by step, never the fixed note.
  for (int call = 0; call < 3; ++call) {
    const auto x = offsets(tuner.solve({C4, E4}, AdaptiveTuner::FixedNote{C4, 1.5}), {C4, E4});
    EXPECT_EQ(x[0], 1.5);
    EXPECT_LT(x[1], 0.0);
  }
  EXPECT_EQ(tuner.previous_offset(C4), 1.5);
}

TEST(AdaptiveTuner, MildConvergesTowardsStrictOverSuccessiveCalls) {
  AdaptiveTuner tuner;
  for (double expected : {4.694, 6.240, 6.750}) {
    const auto x = offsets(tuner.solve({C4, E4}), {C4, E4});
    EXPECT_NEAR(x[0], +expected, 5e-4);
    EXPECT_NEAR(x[1], -expected, 5e-4);
  }
  EXPECT_NEAR(tuner.previous_offset(C4).value(), 6.750, 5e-4);
  tuner.clear_history();
  EXPECT_EQ(tuner.previous_offset(C4), std::nullopt);
  EXPECT_NEAR(tuner.solve({C4, E4}).at(C4).second, 4.694, 5e-4);
}

TEST(AdaptiveTuner, MildLoneNoteSetsItsMemoryToZero) {
  AdaptiveTuner tuner;
  tuner.solve({C4, E4});
  EXPECT_EQ(tuner.solve({C4}).at(C4).second, 0.0);
  EXPECT_EQ(tuner.previous_offset(C4), 0.0);
  EXPECT_NE(tuner.previous_offset(E4), 0.0) << "a released note keeps its last offset";
}

TEST(AdaptiveTuner, SameClassKeysStayTogether) {
  AdaptiveTuner tuner;
  const auto x = offsets(tuner.solve({C4, E4, C4 + 12}), {C4, E4, C4 + 12});
  EXPECT_NEAR(x[0], x[2], 0.5);
  const auto strict = offsets(tuner.solve_total({C4, E4, C4 + 12}), {C4, E4, C4 + 12});
  EXPECT_NEAR(strict[0], strict[2], 1e-9);
}

}  // namespace
}  // namespace talm
