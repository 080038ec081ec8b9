// Runs an action at most once per interval: a request runs it at once when
// the interval has passed since the last run, and otherwise schedules one
// trailing run (unless one is already waiting), so the last request is
// always followed by a run. Window thread only.
#pragma once

#include <chrono>
#include <functional>

#include <QObject>

namespace talm {

// The window's clock; tests pass one they move by hand.
using UiClock = std::function<std::chrono::steady_clock::time_point()>;

class ThrottledAction {
 public:
  // Deferred runs are timers owned by `context`: none fires after it is gone.
  ThrottledAction(QObject* context, std::chrono::milliseconds interval,
                  std::function<void()> action, UiClock clock = std::chrono::steady_clock::now);

  void request();
  // Runs at once, whatever the interval; a run still waiting is dropped, for
  // this one is newer.
  void run_now() {
    pending_ = false;
    run();
  }
  bool pending() const { return pending_; }

 private:
  void run();

  QObject* context_;
  std::chrono::milliseconds interval_;
  std::function<void()> action_;
  UiClock clock_;
  std::chrono::steady_clock::time_point last_run_{};
  bool ever_run_ = false;
  bool pending_ = false;
};

}  // namespace talm
