// The step between two polls of wait_until in the window tests: the window
// thread's queued events run, so that what the test waits for can happen.
#pragma once

#include <QApplication>

#include <chrono>
#include <thread>

namespace talm::testing {

struct PumpEvents {
  void operator()() const {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

}  // namespace talm::testing
