#include "groven/relay_timing_thread.h"

#include "groven/field_relay_system.h"

namespace talm {

void RelayTimingThread::Signal::kick() {
  {
    std::lock_guard lock(mutex);
    kicked = true;
  }
  wake.notify_one();
}

RelayTimingThread::RelayTimingThread(FieldRelaySystem& relay) : relay_(relay) {
  relay_.set_activity_hook([signal = signal_] { signal->kick(); });
  thread_ = std::thread([this] { run(); });
}

RelayTimingThread::~RelayTimingThread() {
  stop();
}

void RelayTimingThread::stop() {
  {
    std::lock_guard lock(signal_->mutex);
    if (signal_->stopping && !thread_.joinable()) return;
    signal_->stopping = true;
  }
  signal_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
  relay_.set_activity_hook(nullptr);
}

void RelayTimingThread::run() noexcept {
  using clock = std::chrono::steady_clock;
  Signal& signal = *signal_;
  auto next = clock::now();
  std::unique_lock lock(signal.mutex);
  while (!signal.stopping) {
    signal.kicked = false;
    lock.unlock();
    auto pause = RELAY_TICK;
    bool idle = false;
    try {
      relay_.update(relay_.now());
      idle = !relay_.has_timed_work();
    } catch (...) {
      pause = RELAY_RETRY_AFTER_FAILURE;  // playing goes on; try again later
    }
    lock.lock();
    if (idle) {
      // A note-on since the update above has set `kicked`: no sleep then.
      signal.wake.wait_for(lock, RELAY_IDLE_HEARTBEAT,
                           [&] { return signal.stopping || signal.kicked; });
      next = clock::now();
      continue;
    }
    // Fixed ticks, so that the 50 ms delay of a change is met on time; a
    // tick missed (a long stall) is not made up.
    next += pause;
    const auto now = clock::now();
    if (next < now) next = now;
    signal.wake.wait_until(lock, next, [&] { return signal.stopping; });
  }
}

}  // namespace talm
