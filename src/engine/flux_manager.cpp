#include "engine/flux_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace talm {
namespace {

// Sleeps outside this range make no sense for a glide tick.
constexpr double MIN_TICK_MS = 1.0;
constexpr double MAX_TICK_MS = 24.0 * 3600.0 * 1000.0;
// A send overtaken by a change of its channel is followed by the channel's
// current value; a few rounds cover even a busy channel.
constexpr int MAX_REPAIR_ROUNDS = 3;

double seconds_from_ms(double ms) {
  return std::isfinite(ms) && ms > 0.0 ? ms / 1000.0 : 0.0;
}

double tick_from_ms(double ms) {
  if (!std::isfinite(ms) || ms <= 0.0) return FLUX_TICK_MS;
  return std::clamp(ms, MIN_TICK_MS, MAX_TICK_MS);
}

}  // namespace

double steady_seconds() {
  using seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FluxManager::FluxManager(Sender sender, double duration_ms, double tick_ms,
                         WindowCallback window_callback, Clock clock)
    : sender_(std::move(sender)),
      clock_(clock ? std::move(clock) : Clock(steady_seconds)),
      tick_ms_(tick_from_ms(tick_ms)),
      duration_s_(seconds_from_ms(duration_ms)),
      last_window_run_(-std::numeric_limits<double>::infinity()) {
  if (window_callback) {
    window_callback_ = std::make_shared<const WindowCallback>(std::move(window_callback));
  }
  thread_ = std::thread([this] { run(); });
}

FluxManager::~FluxManager() {
  stop();
}

void FluxManager::stop() {
  {
    std::lock_guard wake_lock(wake_mutex_);
    running_.store(false);
  }
  wake_.notify_all();
  std::lock_guard lock(stop_mutex_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void FluxManager::set_time(double ms) {
  duration_s_.store(seconds_from_ms(ms));
}

void FluxManager::set_gui_update_func(WindowCallback callback) {
  auto shared = callback ? std::make_shared<const WindowCallback>(std::move(callback)) : nullptr;
  std::lock_guard lock(mutex_);
  window_callback_ = std::move(shared);
}

void FluxManager::track_locked(Glide& glide) {
  if (glide.tracked) return;
  glide.tracked = true;
  if (tracked_count_++ == 0) {
    // The thread may be asleep with nothing to tick: wake it.
    { std::lock_guard wake_lock(wake_mutex_); }
    wake_.notify_all();
  }
}

void FluxManager::start_glide_locked(Glide& glide, double now, double from, double to) {
  track_locked(glide);
  glide.start = from;
  glide.target = to;
  glide.t0 = now;
  glide.length = duration_s_.load();
  glide.last_sent = from;
  ++glide.generation;
}

void FluxManager::set_now(int channel, double cents) {
  if (!valid_channel(channel) || !std::isfinite(cents)) return;
  std::lock_guard send_lock(send_locks_[channel]);
  {
    std::lock_guard lock(mutex_);
    Glide& glide = channels_[channel];
    track_locked(glide);
    glide.start = cents;
    glide.target = cents;
    glide.t0 = clock_();
    glide.length = 0.0;
    glide.last_sent = cents;
    ++glide.generation;
  }
  if (sender_) sender_(channel, cents);
}

void FluxManager::set_target(int channel, double cents) {
  if (!valid_channel(channel) || !std::isfinite(cents)) return;
  std::lock_guard lock(mutex_);
  const double now = clock_();
  start_glide_locked(channels_[channel], now, _value_now_locked(channel, now), cents);
}

void FluxManager::clear_channel(int channel) {
  if (!valid_channel(channel)) return;
  // A tick's send to this channel that is under way ends first; none that
  // was computed before the clear can follow it (over a snap-back bend or
  // the first bend of the next note on the channel).
  std::lock_guard send_lock(send_locks_[channel]);
  std::lock_guard lock(mutex_);
  Glide& glide = channels_[channel];
  if (glide.tracked) --tracked_count_;
  glide = Glide{.generation = glide.generation + 1};
}

bool FluxManager::glide_by(int channel, double delta) {
  if (!valid_channel(channel)) return false;
  std::lock_guard lock(mutex_);
  if (!channels_[channel].tracked) return false;
  if (!std::isfinite(delta)) return true;  // tracked, but nothing sensible to add
  const double now = clock_();
  const double present = _value_now_locked(channel, now);
  start_glide_locked(channels_[channel], now, present, present + delta);
  return true;
}

double FluxManager::_value_now_locked(int channel, double t) const {
  if (!valid_channel(channel)) return 0.0;
  const Glide& glide = channels_[channel];
  if (!glide.tracked) return 0.0;
  if (glide.length <= 0.0) return glide.target;
  const double x = std::clamp((t - glide.t0) / glide.length, 0.0, 1.0);
  if (x >= 1.0) return glide.target;  // lands exactly, whatever the rounding
  return glide.start + (glide.target - glide.start) * x;
}

double FluxManager::value_now(int channel) const {
  std::lock_guard lock(mutex_);
  return _value_now_locked(channel, clock_());
}

bool FluxManager::is_tracked(int channel) const {
  if (!valid_channel(channel)) return false;
  std::lock_guard lock(mutex_);
  return channels_[channel].tracked;
}

double FluxManager::window_throttle() const {
  return std::clamp(duration_s_.load() / 100.0, 1.0 / 60.0, 0.05);
}

void FluxManager::send_quietly(int channel, double cents) {
  if (!sender_) return;
  try {
    sender_(channel, cents);
  } catch (...) {
    // The outputs deal with their own failures; gliding goes on.
  }
}

void FluxManager::send_if_current(const Due& due) {
  std::lock_guard send_lock(send_locks_[due.channel]);
  {
    std::lock_guard lock(mutex_);
    Glide& glide = channels_[due.channel];
    if (!glide.tracked || glide.generation != due.generation) return;
    glide.last_sent = due.value;
  }
  send_quietly(due.channel, due.value);
  repair_if_overtaken(due.channel, due.generation);
}

// The channel may change between the check above and the send (a set_now,
// or a clear and a new note). If it did and the manager still drives it, the
// present value goes out again so the stale bend does not stay.
void FluxManager::repair_if_overtaken(int channel, std::uint64_t sent_generation) {
  for (int round = 0; round < MAX_REPAIR_ROUNDS; ++round) {
    double value = 0.0;
    {
      std::lock_guard lock(mutex_);
      Glide& glide = channels_[channel];
      if (glide.generation == sent_generation || !glide.tracked) return;
      value = _value_now_locked(channel, clock_());
      glide.last_sent = value;
      sent_generation = glide.generation;
    }
    send_quietly(channel, value);
  }
}

void FluxManager::run_window_callbacks(double now, const std::array<Due, VOICE_SLOTS>& due,
                                       std::size_t count) {
  if (now - last_window_run_.load() <= window_throttle()) return;
  std::shared_ptr<const WindowCallback> callback;
  std::array<bool, VOICE_SLOTS> current{};
  {
    std::lock_guard lock(mutex_);
    callback = window_callback_;
    for (std::size_t i = 0; i < count; ++i) {
      const Glide& glide = channels_[due[i].channel];
      current[i] = glide.tracked && glide.generation == due[i].generation;
    }
  }
  if (!callback) return;
  last_window_run_.store(now);
  for (std::size_t i = 0; i < count; ++i) {
    if (!current[i]) continue;
    try {
      (*callback)(due[i].channel, due[i].value);
    } catch (...) {
      // A failing window update is skipped.
    }
  }
}

void FluxManager::tick() {
  std::array<Due, VOICE_SLOTS> due{};
  std::size_t count = 0;
  double now = 0.0;
  {
    std::lock_guard lock(mutex_);
    now = clock_();
    for (int channel = 1; channel <= LAST_VOICE; ++channel) {
      const Glide& glide = channels_[channel];
      if (!glide.tracked) continue;
      const double value = _value_now_locked(channel, now);
      due[count++] = {channel, value, glide.generation, value != glide.last_sent};
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (due[i].changed) send_if_current(due[i]);
  }
  run_window_callbacks(now, due, count);
}

void FluxManager::run() noexcept {
  const auto pause = std::chrono::duration<double, std::milli>(tick_ms_);
  while (true) {
    {
      // With no channel tracked there is nothing to tick: sleep until one is.
      std::unique_lock lock(wake_mutex_);
      wake_.wait(lock, [this] { return !running_.load() || tracked_count_.load() > 0; });
      if (wake_.wait_for(lock, pause, [this] { return !running_.load(); })) return;
    }
    try {
      tick();
    } catch (...) {
      // A failed tick is dropped; the next one runs normally.
    }
  }
}

}  // namespace talm
