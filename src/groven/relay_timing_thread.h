// The relay timing thread: calls `update` of the field relay system every
// 10 ms with the relay system's clock; after a failure it waits 100 ms and
// goes on. While the relay system has nothing timed to do (no key down, no
// change pending, no glide), updates would change nothing, so the thread
// sleeps until the next note-on wakes it (or a heartbeat passes). Stopping
// wakes it at once.
//
//   RelayTimingThread timing(relay);   // runs until stop() or destruction
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace talm {

class FieldRelaySystem;

inline constexpr std::chrono::milliseconds RELAY_TICK{10};
inline constexpr std::chrono::milliseconds RELAY_RETRY_AFTER_FAILURE{100};
inline constexpr std::chrono::milliseconds RELAY_IDLE_HEARTBEAT{1000};

class RelayTimingThread {
 public:
  // [window] Starts the thread and hooks it to the relay system's note-ons.
  explicit RelayTimingThread(FieldRelaySystem& relay);
  ~RelayTimingThread();
  RelayTimingThread(const RelayTimingThread&) = delete;
  RelayTimingThread& operator=(const RelayTimingThread&) = delete;

  // [any] Stops and joins the thread; later calls do nothing.
  void stop();

 private:
  // Shared with the relay system's activity hook, which may outlive us.
  struct Signal {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool kicked = false;
    void kick();
  };

  void run() noexcept;

  FieldRelaySystem& relay_;
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  std::thread thread_;
};

}  // namespace talm
