#include "engine/mts_output.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "engine/constants.h"

namespace talm {
namespace {

// 7F 7F 7F means "leave the key as it is", so the highest pitch is one step lower.
constexpr long LAST_STEP = 128L * MTS_FRACTION_STEPS - 2;

bool is_parameter_setup(int control) {
  return control == 6 || control == 38 || (control >= 98 && control <= 101);
}

bool silences_channel(int control) {
  return control == 120 || control == 123;
}

}  // namespace

MidiMessage mts_note_tuning(int key, double semitones, int device, int program) {
  const int k = std::clamp(key, 0, 127);
  const double pitch = std::isfinite(semitones) ? semitones : k;
  const long steps =
      std::clamp(static_cast<long>(round_half_even(pitch * MTS_FRACTION_STEPS)), 0L, LAST_STEP);
  const long fraction = steps % MTS_FRACTION_STEPS;
  const auto byte = [](long v) { return static_cast<std::uint8_t>(v & 0x7F); };
  return {0xF0,
          0x7F,
          byte(device),
          0x08,
          0x02,
          byte(program),
          0x01,
          byte(k),
          byte(steps / MTS_FRACTION_STEPS),
          byte(fraction >> 7),
          byte(fraction),
          0xF7};
}

std::optional<MtsNoteTuning> read_mts_note_tuning(const MidiMessage& message) {
  const auto b = message.bytes();
  if (b.size() != 12 || b[0] != 0xF0 || b[1] != 0x7F || b[3] != 0x08 || b[4] != 0x02 ||
      b[6] != 0x01 || b[11] != 0xF7)
    return std::nullopt;
  const int fraction = (b[9] << 7) | b[10];
  return MtsNoteTuning{b[7], b[8] + static_cast<double>(fraction) / MTS_FRACTION_STEPS};
}

MtsOutputPort::MtsOutputPort(std::shared_ptr<MidiOutputPort> device) : device_(std::move(device)) {
  key_of_channel_.fill(-1);
}

void MtsOutputPort::send_bend_cents(int channel, double cents) {
  if (channel < 1 || channel > 16) return;
  bend_cents_[channel] = cents;
  if (key_of_channel_[channel] >= 0) tune(key_of_channel_[channel], cents);
}

void MtsOutputPort::send(const MidiMessage& message) {
  const int channel = message.channel();
  switch (message.kind()) {
    case MidiKind::note_on:
      if (message.velocity() > 0) {
        start_note(channel, message.note(), message);
      } else {
        stop_note(channel, message.note(), message);
      }
      return;
    case MidiKind::note_off:
      stop_note(channel, message.note(), message);
      return;
    case MidiKind::pitchwheel:
      // The master channel's wheel bends every key alike; a member channel's
      // bend is that channel's note, at the MPE range.
      if (channel == MPE_MASTER_CH) break;
      bend_cents_[channel] =
          (message.pitchwheel_code() - 8192) / 8191.0 * 100.0 * MIDI_PB_RANGE_SEMITONES;
      if (key_of_channel_[channel] >= 0) tune(key_of_channel_[channel], bend_cents_[channel]);
      return;
    case MidiKind::control_change:
      if (is_parameter_setup(message.control())) return;  // the MPE bend-range set-up
      if (silences_channel(message.control())) {
        if (channel == MPE_MASTER_CH) {
          silence_all(message);
        } else if (key_of_channel_[channel] >= 0) {
          stop_note(channel, key_of_channel_[channel],
                    MidiMessage::note_off(MTS_CHANNEL, key_of_channel_[channel], 64));
        }
        return;
      }
      if (message.control() == 74 && channel != MPE_MASTER_CH) return;  // per-note timbre
      break;
    case MidiKind::aftertouch:
      if (channel != MPE_MASTER_CH) return;  // one note's pressure would press them all
      break;
    default:
      break;
  }
  device_->send(message.with_channel(MTS_CHANNEL));
}

void MtsOutputPort::start_note(int channel, int key, const MidiMessage& message) {
  if (key_of_channel_[channel] >= 0) {
    --holders_[key_of_channel_[channel]];  // a channel sounds one key at a time
  }
  tune(key, bend_cents_[channel]);
  key_of_channel_[channel] = key;
  ++holders_[key];
  device_->send(message.with_channel(MTS_CHANNEL));
}

void MtsOutputPort::stop_note(int channel, int key, const MidiMessage& message) {
  if (key_of_channel_[channel] == key) {
    key_of_channel_[channel] = -1;
    // The key still sounds for another channel: releasing it would cut that note.
    if (--holders_[key] > 0) return;
  }
  device_->send(message.with_channel(MTS_CHANNEL));
}

void MtsOutputPort::silence_all(const MidiMessage& message) {
  key_of_channel_.fill(-1);
  holders_.fill(0);
  device_->send(message.with_channel(MTS_CHANNEL));
}

void MtsOutputPort::tune(int key, double cents) {
  device_->send(mts_note_tuning(key, key + cents / 100.0));
}

}  // namespace talm
