// Undo and redo of the running tuning: its twelve targets, tonic and A4, with
// the name and origin that the mode label shows. The window tells the
// history when a change has settled (a drag let go, a file loaded, a menu
// choice shown); each settled state that differs from the one before is one
// step. Window thread only.
//
//   history.record(read_tuning_snapshot(engine));        // after each change
//   if (auto back = history.undo(read_tuning_snapshot(engine))) restore(*back);
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tuning/tuning_state.h"

namespace talm {

// An analysed tuning as the label names it.
struct AnalysedTuning {
  std::map<std::string, double> offsets;
  std::optional<std::string> filename;
  bool operator==(const AnalysedTuning&) const = default;
};

// One state of the tuning. Values are compared exactly: a restore brings
// back the very numbers.
struct TuningSnapshot {
  StepCents targets{};
  std::optional<std::string> tonic;
  double a4_hz = 440.0;
  std::string mode_name;
  std::optional<StepCents> reference_targets;
  std::optional<std::string> loaded_name;
  std::optional<AnalysedTuning> analysed;
  bool operator==(const TuningSnapshot&) const = default;
};

inline constexpr std::size_t TUNING_HISTORY_LIMIT = 200;

class TuningHistory {
 public:
  // Keeps at most `limit` steps to undo; the oldest go first.
  explicit TuningHistory(std::size_t limit = TUNING_HISTORY_LIMIT) : limit_(limit) {}

  // The state after a change has settled. The first call only marks the
  // start; a state equal to the current one records nothing; any other is a
  // new step, and what could be redone is forgotten. Answers whether a step
  // was recorded.
  bool record(const TuningSnapshot& now);

  // The state to go back to, or none when there is nothing to undo. `now` is
  // the state in force: recorded first if it has not been, then kept for redo.
  std::optional<TuningSnapshot> undo(const TuningSnapshot& now);
  // The state undo left, again; none when there is nothing to redo.
  std::optional<TuningSnapshot> redo(const TuningSnapshot& now);

  // After a restore, the state it really left (an A4 clamped, say) becomes
  // the current one without a step of its own.
  void settle_on(const TuningSnapshot& now) { current_ = now; }

  bool can_undo() const { return !undone_.empty(); }
  bool can_redo() const { return !redone_.empty(); }
  std::size_t undo_steps() const { return undone_.size(); }

 private:
  std::size_t limit_;
  std::optional<TuningSnapshot> current_;
  std::deque<TuningSnapshot> undone_;  // newest last
  std::vector<TuningSnapshot> redone_;
};

}  // namespace talm
