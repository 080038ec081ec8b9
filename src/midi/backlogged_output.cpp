/*
 * Puts a bounded first-in, first-out backlog in front of another output. send() passes a message
 * straight on while nothing waits; after a MidiPortBusy, messages go into a ring that later send()
 * and send_backlog() calls try to empty first. Messages are numbered upwards, and the number
 * modulo CAPACITY gives the slot. mutex_ guards the ring, while failed() reads the time of the
 * last progress from an atomic.
 */
#include "midi/backlogged_output.h"

#include <algorithm>
#include <span>
#include <thread>
#include <utility>

namespace talm {
namespace {

std::int64_t ticks(std::chrono::steady_clock::time_point t) {
  return t.time_since_epoch().count();
}

}  // namespace

BackloggedOutputPort::BackloggedOutputPort(std::shared_ptr<MidiOutputPort> device, Clock now)
    : device_(std::move(device)),
      now_(std::move(now)),
      ring_(std::make_unique<std::array<Entry, CAPACITY>>()) {
  last_of_channel_.fill(NONE);
}

BackloggedOutputPort::~BackloggedOutputPort() = default;

void BackloggedOutputPort::send(const MidiMessage& message) {
  std::lock_guard lock(mutex_);
  // A new message may go directly only once the backlog is empty, or a note-off could overtake its
  // note-on.
  if (count_ > 0 && !drain_locked()) {
    keep_locked(message);
    return;
  }
  try {
    device_->send(message);
  } catch (const MidiPortBusy&) {
    keep_locked(message);
  }
}

bool BackloggedOutputPort::send_backlog() {
  std::lock_guard lock(mutex_);
  return count_ > 0 && !drain_locked();
}

bool BackloggedOutputPort::drain_locked() {
  bool sent_any = false;
  while (count_ > 0) {
    const Entry& e = at(first_);
    try {
      // An entry leaves the ring only after the device took it, so after any exception it is still
      // first in line.
      device_->send(MidiMessage(std::span<const std::uint8_t>(e.bytes.data(), e.size)));
    } catch (const MidiPortBusy&) {
      // Even one accepted message restarts the BUSY_LIMIT period, so a slow device is not reported
      // as failed.
      if (sent_any) note_progress_locked();
      return false;
    }
    sent_any = true;
    ++first_;
    --count_;
  }
  stuck_since_ = 0;
  return true;
}

void BackloggedOutputPort::note_progress_locked() {
  stuck_since_ = ticks(now_());
}

void BackloggedOutputPort::keep_locked(const MidiMessage& message) {
  const auto bytes = message.bytes();
  if (bytes.empty() || bytes.size() > MAX_BYTES) {
    ++refused_;
    return;
  }
  if (count_ == 0) note_progress_locked();  // busy from now on
  const int channel = message.has_channel() ? message.channel() - 1 : -1;
  if (message.kind() == MidiKind::pitchwheel && channel >= 0) {
    const std::uint64_t newest = last_of_channel_[static_cast<std::size_t>(channel)];
    // A number below first_ was already sent and its slot may be reused. NONE needs its own test
    // because, as the largest value, it would pass the second.
    if (newest != NONE && newest >= first_) {
      Entry& e = at(newest);
      // After a bend and a note-on, a second bend is queued: overwriting the first would alter the
      // pitch before the note.
      if (e.size == bytes.size() && (e.bytes[0] & 0xF0) == 0xE0) {
        std::copy(bytes.begin(), bytes.end(), e.bytes.begin());
        return;
      }
    }
  }
  // Other messages are refused from 1024 - 256 = 768 waiting entries on; releases may fill all
  // 1024.
  const std::size_t room = is_release(bytes) ? CAPACITY : CAPACITY - RELEASE_RESERVE;
  if (count_ >= room) {
    ++refused_;
    return;
  }
  // With first_ at 1020 and 10 waiting, the number is 1030 and the slot 6.
  const std::uint64_t number = first_ + count_;
  Entry& e = at(number);
  std::copy(bytes.begin(), bytes.end(), e.bytes.begin());
  e.size = static_cast<std::uint8_t>(bytes.size());
  ++count_;
  if (channel >= 0) last_of_channel_[static_cast<std::size_t>(channel)] = number;
}

bool BackloggedOutputPort::failed() const {
  if (device_->failed()) return true;
  const std::int64_t since = stuck_since_.load();
  if (since == 0) return false;
  const auto stuck_for = ticks(now_()) - since;
  return stuck_for >=
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(BUSY_LIMIT).count();
}

std::chrono::steady_clock::time_point BackloggedOutputPort::drain_within(
    std::chrono::milliseconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (send_backlog()) {
    if (device_->failed() || std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return give_up;
}

void BackloggedOutputPort::wait_until_sent(std::chrono::milliseconds patience) {
  const auto give_up = drain_within(patience);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      give_up - std::chrono::steady_clock::now());
  // If the backlog used 30 of 200 ms, the device gets about 170; an overrun gives zero, not a
  // negative wait.
  device_->wait_until_sent(std::max(left, std::chrono::milliseconds(0)));
}

void BackloggedOutputPort::close() {
  if (!device_->is_closed()) drain_within(CLOSE_PATIENCE);
  device_->close();
}

std::size_t BackloggedOutputPort::waiting() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace talm
