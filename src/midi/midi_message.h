// One MIDI message as raw bytes, with readers for the channel-voice fields.
// Channels are 1..16 here as everywhere in Talm; only the bytes carry 0..15.
//
//   auto m = MidiMessage::note_on(2, 60, 100);
//   if (m.kind() == MidiKind::note_on && m.velocity() > 0) ...
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace talm {

enum class MidiKind : std::uint8_t {
  note_off,
  note_on,
  polytouch,
  control_change,
  program_change,
  aftertouch,
  pitchwheel,
  sysex,
  system,  // any other system message (clock, song position, ...)
  invalid,
};

// A note-off, a note-on with velocity 0, the pedal lifted, All Sound Off or
// All Notes Off: what must never be lost on the way out, or a note hangs.
bool is_release(std::span<const std::uint8_t> bytes) noexcept;

class MidiMessage {
 public:
  MidiMessage() = default;
  explicit MidiMessage(std::span<const std::uint8_t> bytes);
  MidiMessage(std::initializer_list<std::uint8_t> bytes);

  static MidiMessage note_on(int channel, int note, int velocity);
  static MidiMessage note_off(int channel, int note, int velocity);
  static MidiMessage control_change(int channel, int control, int value);
  static MidiMessage program_change(int channel, int program);
  static MidiMessage polytouch(int channel, int note, int value);
  static MidiMessage aftertouch(int channel, int value);
  // code is the 14-bit wire value 0..16383, 8192 being the centre.
  static MidiMessage pitchwheel_code(int channel, int code);

  std::span<const std::uint8_t> bytes() const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Read for every message on every output, so kept inline.
  MidiKind kind() const;
  bool has_channel() const {
    const MidiKind k = kind();
    return k != MidiKind::sysex && k != MidiKind::system && k != MidiKind::invalid;
  }
  int channel() const { return has_channel() ? (byte(0) & 0x0F) + 1 : 0; }  // 1..16; 0: none
  int note() const { return byte(1) & 0x7F; }      // note_on, note_off, polytouch
  int velocity() const { return byte(2) & 0x7F; }  // note_on, note_off
  int control() const { return byte(1) & 0x7F; }   // control_change
  int value() const;            // control_change, polytouch, aftertouch, program_change
  int pitchwheel_code() const;  // 0..16383

  // A copy on another channel (1..16); messages without a channel are returned as they are.
  MidiMessage with_channel(int channel) const;

  // "note_on channel=2 note=60 velocity=100", for logs and tests.
  std::string describe() const;

  bool operator==(const MidiMessage& other) const;

 private:
  static constexpr std::size_t inline_capacity = 3;
  static std::uint8_t status_byte(int high_nibble, int channel) {
    return static_cast<std::uint8_t>(high_nibble | ((std::clamp(channel, 1, 16) - 1) & 0x0F));
  }
  static std::uint8_t data_byte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 127));
  }
  static MidiMessage three_bytes(std::uint8_t status, std::uint8_t first, std::uint8_t second) {
    MidiMessage m;
    m.head_ = {status, first, second};
    m.size_ = 3;
    return m;
  }
  // Byte `i` of the first three; 0 past the end of the message.
  std::uint8_t byte(std::size_t i) const { return head_[i]; }

  // The first three bytes, zero past the end, also for a longer message: the
  // readers of the channel-voice fields then need no checks.
  std::array<std::uint8_t, inline_capacity> head_{};
  std::vector<std::uint8_t> long_;  // every byte, only for messages longer than three bytes
  std::size_t size_ = 0;
};

// Built for every note and bend on every output, so kept inline.
inline MidiMessage MidiMessage::note_on(int channel, int note, int velocity) {
  return three_bytes(status_byte(0x90, channel), data_byte(note), data_byte(velocity));
}
inline MidiMessage MidiMessage::note_off(int channel, int note, int velocity) {
  return three_bytes(status_byte(0x80, channel), data_byte(note), data_byte(velocity));
}
inline MidiMessage MidiMessage::control_change(int channel, int control, int value) {
  return three_bytes(status_byte(0xB0, channel), data_byte(control), data_byte(value));
}
inline MidiMessage MidiMessage::pitchwheel_code(int channel, int code) {
  const int c = std::clamp(code, 0, 16383);
  return three_bytes(status_byte(0xE0, channel), static_cast<std::uint8_t>(c & 0x7F),
                     static_cast<std::uint8_t>((c >> 7) & 0x7F));
}

inline MidiKind MidiMessage::kind() const {
  const std::uint8_t status = byte(0);
  if (status < 0x80) return MidiKind::invalid;  // also the empty message
  const bool three = size_ >= 3;
  switch (status & 0xF0) {
    case 0x80:
      return three ? MidiKind::note_off : MidiKind::invalid;
    case 0x90:
      return three ? MidiKind::note_on : MidiKind::invalid;
    case 0xA0:
      return three ? MidiKind::polytouch : MidiKind::invalid;
    case 0xB0:
      return three ? MidiKind::control_change : MidiKind::invalid;
    case 0xC0:
      return size_ >= 2 ? MidiKind::program_change : MidiKind::invalid;
    case 0xD0:
      return size_ >= 2 ? MidiKind::aftertouch : MidiKind::invalid;
    case 0xE0:
      return three ? MidiKind::pitchwheel : MidiKind::invalid;
    default:
      return status == 0xF0 ? MidiKind::sysex : MidiKind::system;
  }
}

}  // namespace talm
