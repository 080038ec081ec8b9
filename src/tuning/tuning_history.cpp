/*
 * Keeps the current state between two stacks, and undo and redo move one state across through it.
 * Both first pass the caller's state to record, so a change not yet recorded becomes a step.
 */
#include "tuning/tuning_history.h"

#include <utility>

namespace talm {

bool TuningHistory::record(const TuningSnapshot& now) {
  if (!current_) {
    current_ = now;
    return false;
  }
  if (*current_ == now) return false;
  undone_.push_back(std::move(*current_));
  if (undone_.size() > limit_) undone_.pop_front();
  current_ = now;
  redone_.clear();
  return true;
}

std::optional<TuningSnapshot> TuningHistory::undo(const TuningSnapshot& now) {
  record(now);
  if (undone_.empty()) return std::nullopt;
  // record has just made sure current_ is filled; the next line replaces the moved-from value.
  redone_.push_back(std::move(*current_));
  current_ = std::move(undone_.back());
  undone_.pop_back();
  return current_;
}

std::optional<TuningSnapshot> TuningHistory::redo(const TuningSnapshot& now) {
  // A change made since the undo is a new branch: nothing to redo then.
  if (record(now) || redone_.empty()) return std::nullopt;
  undone_.push_back(std::move(*current_));
  current_ = std::move(redone_.back());
  redone_.pop_back();
  return current_;
}

}  // namespace talm
