// A clock for the Groven automaton that only moves when a test moves it.
#pragma once

#include <atomic>

#include "groven/seconds_clock.h"

namespace talm::testing {

class FakeClock {
 public:
  explicit FakeClock(double start = 100.0) : now_(start) {}
  double now() const { return now_.load(); }
  void set(double t) { now_.store(t); }
  void advance(double seconds) { now_.store(now_.load() + seconds); }
  SecondsClock function() {
    return [this] { return now_.load(); };
  }

 private:
  std::atomic<double> now_;
};

}  // namespace talm::testing
