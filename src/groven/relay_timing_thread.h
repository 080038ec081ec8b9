// The relay timing thread: calls `update` of the field relay system every
// 10 ms with the relay system's clock; after a failure it waits 100 ms and
// goes on. Stopping wakes it at once.
//
//   RelayTimingThread timing(relay);   // runs until stop() or destruction
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace talm {

class FieldRelaySystem;

inline constexpr std::chrono::milliseconds RELAY_TICK{10};
inline constexpr std::chrono::milliseconds RELAY_RETRY_AFTER_FAILURE{100};

class RelayTimingThread {
 public:
  explicit RelayTimingThread(FieldRelaySystem& relay);
  ~RelayTimingThread();
  RelayTimingThread(const RelayTimingThread&) = delete;
  RelayTimingThread& operator=(const RelayTimingThread&) = delete;

  // Stops and joins the thread; later calls do nothing.
  void stop();

 private:
  void run();

  FieldRelaySystem& relay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace talm
