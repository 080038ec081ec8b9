// The unbounded queue of port commands ("set_in"/"set_out", port name) from
// the window to the MIDI worker. Pushing never blocks for long; the worker
// drains it without waiting.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace talm {

struct PortCommand {
  std::string command;   // "set_in" or "set_out"
  std::string argument;  // port name
};

class CommandQueue {
 public:
  // [any] Follow with worker_wake.notify() so that the worker runs it soon.
  void push(PortCommand command) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(command));
  }
  // [worker] The oldest command, or none; never waits for a push.
  std::optional<PortCommand> try_pop() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    PortCommand command = std::move(queue_.front());
    queue_.pop_front();
    return command;
  }
  // [any] True when nothing waits.
  bool empty() const {
    std::lock_guard lock(mutex_);
    return queue_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<PortCommand> queue_;
};

}  // namespace talm
