// The clock of the Groven automaton: seconds as a double, from a steady
// clock that never steps. Tests hand in a clock of their own to drive time.
#pragma once

#include <chrono>
#include <functional>

namespace talm {

using SecondsClock = std::function<double()>;

inline double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace talm
