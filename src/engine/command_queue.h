// The unbounded queue of commands from the window to the MIDI worker: open a
// port by name, change A4, retune the sounding notes, or let go of every key
// before the program is suspended. The worker makes tuning changes itself,
// so that no note starts between the new tuning and the retune of the
// sounding notes, and no channel changes hands between the reading of the
// note table and the bend meant for it. Pushing never blocks for long; the
// worker drains it without waiting.
#pragma once

#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace talm {

// `reopen`: a port lost earlier whose device came back; its opening is
// announced as such, and a failure is only logged (the loss is shown already).
struct OpenInputCommand {
  std::string name;
  bool reopen = false;
  bool operator==(const OpenInputCommand&) const = default;
};

struct OpenOutputCommand {
  std::string name;
  bool reopen = false;
  bool operator==(const OpenOutputCommand&) const = default;
};

struct SetA4Command {
  double hz = 0.0;
  bool operator==(const SetA4Command&) const = default;
};

// The sounding notes to the fixed targets or to their Groven variants.
struct RetuneCommand {
  enum class Kind { fixed, groven };
  Kind kind = Kind::fixed;
  bool show_in_window = false;
  bool operator==(const RetuneCommand&) const = default;
};

// Every key held and the pedal are treated as released, as if each player
// had let go; `done` is set once the worker has sent the releases.
struct ReleaseAllKeysCommand {
  std::shared_ptr<std::promise<void>> done;
  bool operator==(const ReleaseAllKeysCommand&) const = default;
};

using PortCommand = std::variant<OpenInputCommand, OpenOutputCommand, SetA4Command, RetuneCommand,
                                 ReleaseAllKeysCommand>;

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
