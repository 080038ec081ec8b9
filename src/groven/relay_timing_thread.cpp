#include "groven/relay_timing_thread.h"

#include "groven/field_relay_system.h"

namespace talm {

RelayTimingThread::RelayTimingThread(FieldRelaySystem& relay)
    : relay_(relay), thread_([this] { run(); }) {}

RelayTimingThread::~RelayTimingThread() {
  stop();
}

void RelayTimingThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void RelayTimingThread::run() {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    auto pause = RELAY_TICK;
    try {
      relay_.update(relay_.now());
    } catch (...) {
      pause = RELAY_RETRY_AFTER_FAILURE;  // playing goes on; try again later
    }
    lock.lock();
    // Fixed ticks, so that the 50 ms delay of a change is met on time; a
    // tick missed (a long stall) is not made up.
    next += pause;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
    wake_.wait_until(lock, next, [this] { return stopping_; });
  }
}

}  // namespace talm
