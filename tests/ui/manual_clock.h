// A clock for the window's throttles that only moves when the test moves it,
// so that "within the interval" and "after it" do not depend on how fast a
// loaded machine runs the test.
#pragma once

#include <chrono>

#include "ui/throttled_action.h"

namespace talm::testing {

class ManualClock {
 public:
  UiClock function() {
    return [this] { return now_; };
  }
  void advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  // Starts at the real time, so that a run on the real clock before the
  // test took over lies in the past.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

}  // namespace talm::testing
