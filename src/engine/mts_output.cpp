/*
 * Translates per-voice MPE messages into single-note tuning changes and notes on one shared
 * channel. Bends are stored by voice, and a note-on first tunes its key from the stored bend; a
 * bend that arrives while the voice holds a key retunes that key at once. Because all voices share
 * the channel, a count of holders per key decides when a release may reach the device, and
 * messages meant for one voice are dropped or narrowed to its key.
 */
#include "engine/mts_output.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "midi/midi_constants.h"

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
  // A pitch that is not finite falls back to the key's own untempered number.
  const double pitch = std::isfinite(semitones) ? semitones : k;
  const long steps =
      std::clamp(static_cast<long>(round_half_even(pitch * MTS_FRACTION_STEPS)), 0L, LAST_STEP);
  // For 62.137 semitones the steps are 1018053: key number 62 and fraction 2245, sent as the 7-bit
  // halves 17 and 69.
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
  // Key 0 is a valid key, so an idle voice needs -1; the array has no initialiser of its own.
  key_of_voice_.fill(-1);
}

void MtsOutputPort::send_bend_cents(int channel, double cents) {
  if (!is_voice(channel)) return;
  // Stored even while the voice is silent, because the bend normally comes before the note-on that
  // uses it.
  bend_cents_[channel] = cents;
  if (key_of_voice_[channel] >= 0) tune(key_of_voice_[channel], cents);
}

void MtsOutputPort::send_extra_voice(int voice, const MidiMessage& message) {
  if (is_extra_voice(voice)) play(voice, message);
}

void MtsOutputPort::play(int voice, const MidiMessage& message) {
  switch (message.kind()) {
    case MidiKind::note_on:
      // In MIDI a note-on with velocity 0 is a note-off.
      if (message.velocity() > 0) {
        start_note(voice, message.note(), message);
      } else {
        stop_note(voice, message.note(), message);
      }
      return;
    case MidiKind::note_off:
      stop_note(voice, message.note(), message);
      return;
    case MidiKind::pitchwheel:
      // The master channel's wheel bends every key alike; a member channel's
      // bend is that channel's note, at the MPE range.
      if (voice == MPE_MASTER_CH) break;
      // Reverses pitch_cents_to_pb: code 8363 is 171 above the centre and gives about 100.2 cents,
      // the rounding of the wheel included.
      send_bend_cents(
          voice, (message.pitchwheel_code() - 8192) / 8191.0 * 100.0 * MIDI_PB_RANGE_SEMITONES);
      return;
    case MidiKind::control_change:
      if (is_parameter_setup(message.control())) return;  // the MPE bend-range set-up
      if (silences_channel(message.control())) {
        if (voice == MPE_MASTER_CH) {
          silence_all(message);
        } else if (key_of_voice_[voice] >= 0) {
          // Passing the controller on would silence every voice on the shared channel, so only
          // this voice's key is released.
          stop_note(voice, key_of_voice_[voice],
                    MidiMessage::note_off(MTS_CHANNEL, key_of_voice_[voice], 64));
        }
        return;
      }
      if (message.control() == 74 && voice != MPE_MASTER_CH) return;  // per-note timbre
      break;
    case MidiKind::aftertouch:
      if (voice != MPE_MASTER_CH) return;  // one note's pressure would press them all
      break;
    default:
      break;
  }
  device_->send(message.with_channel(MTS_CHANNEL));
}

void MtsOutputPort::start_note(int voice, int key, const MidiMessage& message) {
  if (key_of_voice_[voice] >= 0) {
    // Restarting the same key stays balanced: its count drops from 1 to 0 here and returns to 1
    // below.
    --holders_[key_of_voice_[voice]];  // a voice sounds one key at a time
  }
  tune(key, bend_cents_[voice]);
  key_of_voice_[voice] = key;
  ++holders_[key];
  device_->send(message.with_channel(MTS_CHANNEL));
}

void MtsOutputPort::stop_note(int voice, int key, const MidiMessage& message) {
  if (key_of_voice_[voice] == key) {
    key_of_voice_[voice] = -1;
    // The key still sounds for another voice: releasing it would cut that note.
    if (--holders_[key] > 0) return;
  }
  device_->send(message.with_channel(MTS_CHANNEL));
}

void MtsOutputPort::silence_all(const MidiMessage& message) {
  key_of_voice_.fill(-1);
  holders_.fill(0);
  device_->send(message.with_channel(MTS_CHANNEL));
}

void MtsOutputPort::tune(int key, double cents) {
  // The message carries an absolute pitch: key 62 at 13.7 cents becomes 62.137, so repeated bends
  // do not add up.
  device_->send(mts_note_tuning(key, key + cents / 100.0));
}

}  // namespace talm
