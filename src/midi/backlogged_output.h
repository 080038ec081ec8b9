// An output that rides out a device whose buffer is full, as an ALSA port on
// a slow DIN link is while many voices glide. A send the device refuses as
// busy waits in a backlog and goes out, in order, before anything newer, so a
// busy device loses nothing and never a release. A pitch bend that would wait
// behind an older bend of its channel, with nothing of that channel between
// them, replaces it: a slow device gets the newest pitch of a glide, not
// every step of the way. A full backlog refuses what ends nothing and keeps
// its last part for releases. A device busy for BUSY_LIMIT without taking
// anything reports failed, and the port manager drops it.
//
//   auto port = std::make_shared<BackloggedOutputPort>(backend.open_output(name));
//   port->send(m);        // sent, or kept for later if the device is busy
//   port->send_backlog(); // the worker's retry; true while some still waits
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "midi/midi_port.h"

namespace talm {

class BackloggedOutputPort : public MidiOutputPort {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t CAPACITY = 1024;
  static constexpr std::size_t RELEASE_RESERVE = 256;
  static constexpr std::size_t MAX_BYTES = 32;  // a tuning change fits
  static constexpr std::chrono::milliseconds BUSY_LIMIT{3000};
  static constexpr std::chrono::milliseconds CLOSE_PATIENCE{200};

  explicit BackloggedOutputPort(std::shared_ptr<MidiOutputPort> device,
                                Clock now = std::chrono::steady_clock::now);
  ~BackloggedOutputPort() override;

  const std::string& name() const override { return device_->name(); }
  void send(const MidiMessage& message) override;
  bool send_backlog() override;
  int bend_range() const override { return device_->bend_range(); }
  // Waits for the backlog too, within the same patience.
  void wait_until_sent(std::chrono::milliseconds patience) override;
  bool is_closed() const override { return device_->is_closed(); }
  bool failed() const override;
  bool reports_listeners() const override { return device_->reports_listeners(); }
  bool take_new_listener() override { return device_->take_new_listener(); }
  // Gives the backlog (the silencing before a disconnect) CLOSE_PATIENCE to leave.
  void close() override;

  // [any] Messages waiting now, and those refused by a full backlog since the port opened.
  std::size_t waiting() const;
  std::uint64_t refused() const { return refused_.load(); }

 private:
  struct Entry {
    std::array<std::uint8_t, MAX_BYTES> bytes{};
    std::uint8_t size = 0;
  };
  static constexpr std::uint64_t NONE = ~std::uint64_t{0};

  Entry& at(std::uint64_t number) { return (*ring_)[number % CAPACITY]; }
  // Under mutex_. Sends the backlog until the device is busy; true when it is empty.
  bool drain_locked();
  void keep_locked(const MidiMessage& message);
  void note_progress_locked();
  // Retries the backlog until it is empty, the device failed or `patience`
  // ran out; answers the end of that patience.
  std::chrono::steady_clock::time_point drain_within(std::chrono::milliseconds patience);

  std::shared_ptr<MidiOutputPort> device_;
  Clock now_;
  mutable std::mutex mutex_;  // the backlog; sends to one port are serialised anyway
  std::unique_ptr<std::array<Entry, CAPACITY>> ring_;
  std::uint64_t first_ = 0;  // number of the oldest waiting message
  std::size_t count_ = 0;
  std::array<std::uint64_t, 16> last_of_channel_{};  // number of its newest waiting message
  // Since when the device has taken nothing while messages wait; 0: not stuck.
  std::atomic<std::int64_t> stuck_since_{0};
  std::atomic<std::uint64_t> refused_{0};
};

}  // namespace talm
