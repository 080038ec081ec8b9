/*
 * Exercises undo and redo over whole tuning snapshots. The caller records each settled state and
 * passes the state it currently has to undo and redo, which return the snapshot to restore, or
 * nothing when there is none. Passing the current state lets the history notice a change that was
 * not recorded. After a restore that ends up on slightly different values, settle_on tells the
 * history where the tuning really is.
 */
#include "tuning/tuning_history.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talm {
namespace {

TuningSnapshot equal_at(double a4) {
  TuningSnapshot s;
  for (int i = 0; i < 12; ++i) s.targets[static_cast<std::size_t>(i)] = 100.0 * i;
  s.a4_hz = a4;
  s.mode_name = "12TET (temperert)";
  return s;
}

// Five states, each differing from the one before in one thing the history
// must notice.
std::vector<TuningSnapshot> five_states() {
  std::vector<TuningSnapshot> states{equal_at(440.0)};
  // Works on a copy of the newest state, so the changes pile up: the last snapshot still has the
  // altered fifth, the tonic D and 442 Hz.
  auto next = [&](auto change) {
    TuningSnapshot s = states.back();
    change(s);
    states.push_back(s);
  };
  next([](TuningSnapshot& s) { s.targets[7] = 701.9; });
  next([](TuningSnapshot& s) { s.tonic = "D"; });
  next([](TuningSnapshot& s) { s.a4_hz = 442.0; });
  next([](TuningSnapshot& s) {
    s.mode_name = "Eigendefinert";
    s.analysed = AnalysedTuning{{{"C", 1.5}}, "opptak.wav"};
  });
  return states;
}

TEST(TuningHistory, UndoWalksBackThroughEveryStepAndRedoForwardAgain) {
  const auto states = five_states();
  TuningHistory history;
  for (const auto& s : states) history.record(s);
  // The first record is the starting point, so five states make four steps.
  EXPECT_EQ(history.undo_steps(), states.size() - 1);

  for (std::size_t i = states.size() - 1; i > 0; --i) {
    const auto back = history.undo(states[i]);
    ASSERT_TRUE(back) << i;
    EXPECT_EQ(*back, states[i - 1]) << i;
  }
  EXPECT_FALSE(history.can_undo());
  EXPECT_FALSE(history.undo(states[0]));
  for (std::size_t i = 1; i < states.size(); ++i) {
    const auto forward = history.redo(states[i - 1]);
    ASSERT_TRUE(forward) << i;
    EXPECT_EQ(*forward, states[i]) << i;
  }
  EXPECT_FALSE(history.can_redo());
}

TEST(TuningHistory, TheSameStateTwiceIsNoStepAndTheFirstOnlyMarksTheStart) {
  TuningHistory history;
  EXPECT_FALSE(history.record(equal_at(440.0)));
  EXPECT_FALSE(history.record(equal_at(440.0)));
  EXPECT_FALSE(history.can_undo());
  EXPECT_TRUE(history.record(equal_at(441.0)));
  EXPECT_EQ(history.undo_steps(), 1u);
}

TEST(TuningHistory, AChangeAfterAnUndoForgetsTheRedo) {
  TuningHistory history;
  history.record(equal_at(440.0));
  history.record(equal_at(442.0));
  ASSERT_TRUE(history.undo(equal_at(442.0)));
  ASSERT_TRUE(history.can_redo());
  // A new change, not yet recorded, reaches the history through redo itself.
  EXPECT_FALSE(history.redo(equal_at(445.0)));
  EXPECT_FALSE(history.can_redo());
  // The refused redo has already recorded 445 as a step after 440 and dropped 442, so one undo
  // leads back to 440.
  const auto back = history.undo(equal_at(445.0));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->a4_hz, 440.0);
}

TEST(TuningHistory, AnUnrecordedChangeIsUndoneToo) {
  TuningHistory history;
  history.record(equal_at(440.0));
  // A drag that has not been let go yet.
  TuningSnapshot dragged = equal_at(440.0);
  dragged.targets[4] = 386.3;
  const auto back = history.undo(dragged);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, equal_at(440.0));
  // The unrecorded drag was saved by the undo, so redo can bring it back.
  const auto forward = history.redo(equal_at(440.0));
  ASSERT_TRUE(forward);
  EXPECT_EQ(*forward, dragged);
}

TEST(TuningHistory, KeepsTheNewestStepsUpToItsLimit) {
  TuningHistory history(3);
  // Six records make five steps; with a limit of 3 the two oldest go, and undo reaches 442 but not
  // 441 or 440.
  for (int i = 0; i < 6; ++i) history.record(equal_at(440.0 + i));
  EXPECT_EQ(history.undo_steps(), 3u);
  std::vector<double> seen;
  double now = 445.0;
  while (const auto back = history.undo(equal_at(now))) {
    seen.push_back(back->a4_hz);
    now = back->a4_hz;
  }
  EXPECT_EQ(seen, (std::vector<double>{444.0, 443.0, 442.0}));
}

TEST(TuningHistory, ARestoreThatLandsElsewhereSettlesWithoutAStep) {
  TuningHistory history;
  history.record(equal_at(440.0));
  history.record(equal_at(600.0));
  ASSERT_TRUE(history.undo(equal_at(600.0)));
  // Undo aimed at 440 but the tuning landed on 440.5. Without this call the next record would
  // count as a new change and cost the redo.
  history.settle_on(equal_at(440.5));
  EXPECT_FALSE(history.record(equal_at(440.5)));
  EXPECT_TRUE(history.can_redo());
}

}  // namespace
}  // namespace talm
