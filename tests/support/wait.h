// Waiting for another thread or process in a test: poll a condition until it
// holds, with a deadline far beyond any normal run so that only a fault ends
// the wait. Nothing here measures time.
#pragma once

#include <chrono>
#include <thread>

namespace talm::testing {

// Sleeps briefly between two polls.
struct SleepBetweenPolls {
  void operator()() const { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }
};

// Polls `done` until it holds or `timeout` has passed, running `between` in
// between (the window tests pump Qt's events there); true when it held.
template <class Done, class Between = SleepBetweenPolls>
bool wait_until(Done&& done, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                Between&& between = {}) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    between();
  }
  return true;
}

}  // namespace talm::testing
