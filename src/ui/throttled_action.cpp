/*
 * Spaces out the runs of an action with one pending flag that request, run_now and the timer
 * share.
 */
#include "ui/throttled_action.h"

#include <QTimer>

namespace talm {

ThrottledAction::ThrottledAction(QObject* context, std::chrono::milliseconds interval,
                                 std::function<void()> action, UiClock clock)
    : context_(context),
      interval_(interval),
      action_(std::move(action)),
      clock_(std::move(clock)) {}

void ThrottledAction::request() {
  const auto now = clock_();
  if (!ever_run_ || now - last_run_ > interval_) {
    run();
    return;
  }
  if (pending_) return;
  pending_ = true;
  // The timer counts a full interval from this request: with 100 ms, a run at 0 and a request at
  // 30 give the trailing run at 130.
  QTimer::singleShot(interval_, context_, [this] {
    if (!pending_) return;  // run_now came first
    pending_ = false;
    run();
  });
}

void ThrottledAction::run() {
  last_run_ = clock_();
  ever_run_ = true;
  action_();
}

}  // namespace talm
