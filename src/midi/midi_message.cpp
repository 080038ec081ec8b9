/*
 * Holds one MIDI message as raw bytes and reads or rewrites its fields. Up to inline_capacity
 * bytes live in head_; a longer message is stored whole in long_, and size_ decides which of the
 * two bytes() exposes. is_release() works on a plain span, so the output backlog can classify a
 * message from its bytes alone.
 */
#include "midi/midi_message.h"

#include <algorithm>

namespace talm {

MidiMessage::MidiMessage(std::span<const std::uint8_t> bytes) : size_(bytes.size()) {
  std::copy_n(bytes.begin(), std::min(size_, inline_capacity), head_.begin());
  if (size_ > inline_capacity) long_.assign(bytes.begin(), bytes.end());
}

MidiMessage::MidiMessage(std::initializer_list<std::uint8_t> bytes)
    : MidiMessage(std::span<const std::uint8_t>(bytes.begin(), bytes.size())) {}

MidiMessage MidiMessage::program_change(int channel, int program) {
  return {status_byte(0xC0, channel), data_byte(program)};
}
MidiMessage MidiMessage::polytouch(int channel, int note, int value) {
  return {status_byte(0xA0, channel), data_byte(note), data_byte(value)};
}
MidiMessage MidiMessage::aftertouch(int channel, int value) {
  return {status_byte(0xD0, channel), data_byte(value)};
}

// The span points into this object, so it must not be used after the message is destroyed or
// assigned to.
std::span<const std::uint8_t> MidiMessage::bytes() const {
  if (size_ <= inline_capacity) return {head_.data(), size_};
  return {long_.data(), long_.size()};
}

int MidiMessage::value() const {
  switch (kind()) {
    case MidiKind::control_change:
    case MidiKind::polytouch:
      return byte(2) & 0x7F;
    case MidiKind::program_change:
    case MidiKind::aftertouch:
      return byte(1) & 0x7F;
    default:
      // Notes and bends also end here; velocity() and pitchwheel_code() read those.
      return 0;
  }
}

int MidiMessage::pitchwheel_code() const {
  // Each data byte carries seven bits, low part first: 0x00 and 0x40 give 0 | (64 << 7) = 8192,
  // the centre of 0 to 16383.
  return (byte(1) & 0x7F) | ((byte(2) & 0x7F) << 7);
}

MidiMessage MidiMessage::with_channel(int channel) const {
  if (!has_channel()) return *this;
  MidiMessage copy = *this;
  copy.head_[0] = status_byte(byte(0) & 0xF0, channel);
  // bytes() reads a long message from long_, so without this it would still show the old channel.
  if (!copy.long_.empty()) copy.long_[0] = copy.head_[0];
  return copy;
}

std::string MidiMessage::describe() const {
  const auto ch = "channel=" + std::to_string(channel());
  switch (kind()) {
    case MidiKind::note_on:
      return "note_on " + ch + " note=" + std::to_string(note()) +
             " velocity=" + std::to_string(velocity());
    case MidiKind::note_off:
      return "note_off " + ch + " note=" + std::to_string(note()) +
             " velocity=" + std::to_string(velocity());
    case MidiKind::polytouch:
      return "polytouch " + ch + " note=" + std::to_string(note()) +
             " value=" + std::to_string(value());
    case MidiKind::control_change:
      return "control_change " + ch + " control=" + std::to_string(control()) +
             " value=" + std::to_string(value());
    case MidiKind::program_change:
      return "program_change " + ch + " program=" + std::to_string(value());
    case MidiKind::aftertouch:
      return "aftertouch " + ch + " value=" + std::to_string(value());
    case MidiKind::pitchwheel:
      return "pitchwheel " + ch + " code=" + std::to_string(pitchwheel_code());
    case MidiKind::sysex:
      return "sysex length=" + std::to_string(size_);
    case MidiKind::system:
      return "system status=" + std::to_string(byte(0));
    case MidiKind::invalid:
      break;
  }
  return "invalid length=" + std::to_string(size_);
}

// A wrong false here can cost a release its reserved room in a full backlog and leave a note
// sounding. The mask drops the channel, which plays no part.
bool is_release(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty()) return false;
  const std::uint8_t status = bytes[0] & 0xF0;
  if (status == 0x80) return true;
  // By the MIDI standard a note-on with velocity 0 ends the note.
  if (status == 0x90) return bytes.size() >= 3 && bytes[2] == 0;
  // Controller 64 is the sustain pedal, 120 all sound off and 123 all notes off. Values below 64
  // count as a release: a pedal at 63 is up, at 64 it is down.
  if (status == 0xB0)
    return bytes.size() >= 3 && (bytes[1] == 64 || bytes[1] == 123 || bytes[1] == 120) &&
           bytes[2] < 64;
  return false;
}

bool MidiMessage::operator==(const MidiMessage& other) const {
  const auto a = bytes();
  const auto b = other.bytes();
  // Passing both ends compares lengths too, so a message that is merely the start of another is
  // not equal to it.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace talm
