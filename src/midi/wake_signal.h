// Wakes a waiting thread from any thread, including a real-time callback: a
// notify takes no lock and allocates nothing. Notifies that come while the
// waiter is awake fold into one wake-up.
#pragma once

#include <atomic>
#include <chrono>
#include <semaphore>

namespace talm {

class WakeSignal {
 public:
  // [rt] From any thread, a JACK callback included.
  void notify() noexcept {
    if (!pending_.exchange(true, std::memory_order_acq_rel)) ready_.release();
  }

  // [worker] The one waiting thread: true when woken, false after `longest`
  // without a notify.
  template <typename Rep, typename Period>
  bool wait_for(std::chrono::duration<Rep, Period> longest) {
    if (!ready_.try_acquire_for(longest)) return false;
    // Cleared only after an acquire, so the semaphore is never released
    // twice. A notify between the two adds nothing: the pass that follows
    // this wake-up reads what it announced.
    pending_.store(false, std::memory_order_release);
    return true;
  }

 private:
  std::atomic<bool> pending_{false};
  std::binary_semaphore ready_{0};
};

}  // namespace talm
