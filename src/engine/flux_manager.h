// The flux engine: every channel (voice) it tracks has a start bend, a
// target bend, a start time and a glide length, and a thread of its own sends
// the interpolated bend every tick until the target is reached; with no
// channel tracked (nothing sounds) the thread sleeps.
//
// Bends are in cents including the A4 offset, exactly as they go to the
// outputs. Channel state lives under one lock; nothing is sent while it is
// held. Glides are timed with a steady clock (injectable for tests).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/collaborators.h"
#include "engine/constants.h"
#include "midi/midi_constants.h"

namespace talm {

// Seconds on std::chrono::steady_clock.
double steady_seconds();

class FluxManager : public FluxEngine {
 public:
  using Sender = std::function<void(int channel, double cents)>;
  using WindowCallback = std::function<void(int channel, double cents)>;
  using Clock = std::function<double()>;  // seconds, never going back

  // [window] Starts the flux thread. The sender is called from the flux thread and
  // from the callers of set_now, so it must be safe to call from any thread.
  explicit FluxManager(Sender sender, double duration_ms = FLUX_DEFAULT_TIME_MS,
                       double tick_ms = FLUX_TICK_MS, WindowCallback window_callback = {},
                       Clock clock = steady_seconds);
  ~FluxManager() override;
  FluxManager(const FluxManager&) = delete;
  FluxManager& operator=(const FluxManager&) = delete;

  // [any] Ends the flux thread after its current tick and waits for it.
  void stop();
  // [any] Glide time for glides started from now on; negative or invalid means 0.
  void set_time(double ms);
  double duration_seconds() const { return duration_s_.load(); }
  // [any] Replaces the window callback; the next tick uses it.
  void set_gui_update_func(WindowCallback callback);

  // [rt] FluxEngine, called by the worker (and by an A4 change with no worker).
  void set_now(int channel, double cents) override;
  void set_target(int channel, double cents) override;
  void clear_channel(int channel) override;
  bool glide_by(int channel, double delta) override;

  // [rt] The channel's value at time t (0.0 when untracked). The caller holds the
  // state lock.
  double _value_now_locked(int channel, double t) const;
  // [rt] The value at the manager's present time, taking the lock.
  double value_now(int channel) const;
  bool is_tracked(int channel) const override;

  // [any] Shortest pause between two rounds of window callbacks.
  double window_throttle() const;

  // [rt] One pass of the flux thread. Tests and benchmarks drive it by hand with a
  // tick long enough that the thread itself never wakes.
  void tick();

 private:
  struct Glide {
    bool tracked = false;
    double start = 0.0;
    double target = 0.0;
    double t0 = 0.0;
    double length = 0.0;
    double last_sent = 0.0;
    // Raised by every change of the channel, so a value computed before the
    // change is recognised as stale before (and after) it is sent.
    std::uint64_t generation = 0;
  };
  struct Due {
    int channel;
    double value;
    std::uint64_t generation;
    bool changed;
  };

  static bool valid_channel(int channel) { return is_voice(channel); }
  void run() noexcept;
  void send_quietly(int channel, double cents);
  void send_if_current(const Due& due);
  void repair_if_overtaken(int channel, std::uint64_t sent_generation);
  void run_window_callbacks(double now, const std::array<Due, VOICE_SLOTS>& due, std::size_t count);
  void start_glide_locked(Glide& glide, double now, double from, double to);
  void track_locked(Glide& glide);  // counts the channel and wakes the thread

  const Sender sender_;
  const Clock clock_;
  const double tick_ms_;
  std::atomic<double> duration_s_{0.0};
  std::atomic<double> last_window_run_;

  mutable std::mutex mutex_;  // guards channels_ and window_callback_
  // Per channel, held from the check of a value to its send, so that a
  // cleared or reset channel never gets an older value after the change.
  std::array<std::mutex, VOICE_SLOTS> send_locks_;
  std::array<Glide, VOICE_SLOTS> channels_{};  // indexed by voice number
  std::atomic<int> tracked_count_{0};          // changed under mutex_
  std::shared_ptr<const WindowCallback> window_callback_;

  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::atomic<bool> running_{true};
  std::mutex stop_mutex_;
  std::thread thread_;
};

}  // namespace talm
