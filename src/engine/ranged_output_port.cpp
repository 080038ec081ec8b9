/*
 * Splits each bend into whole semitones, added to the note number, and a rest sent as pitch wheel.
 * send_bend_cents chooses the split while a channel is silent; send() applies it to the next
 * note-on and remembers the number sent, so that the note-off reaches the same one. The split is
 * held while notes sound, so a bend must be asked for before the note-on it is meant to move.
 */
#include "engine/ranged_output_port.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "engine/mpe.h"

namespace talm {
namespace {

// A bend lands within this of its target on the wire, where the range allows.
constexpr double BEND_TOLERANCE_CENTS = 0.25;

// Cents lost by rounding to a wheel step: at range 2 a step is 200/8191, about 0.024 cents, at
// range 96 about 1.17.
double wire_error(double cents, int range) {
  const double step = 100.0 * range / 8191.0;
  return std::abs(pitch_cents_to_pb(cents, range) * step - cents);
}

}  // namespace

RangedOutputPort::RangedOutputPort(std::shared_ptr<MidiOutputPort> device, int range_semitones)
    : device_(std::move(device)), range_(range_semitones) {
  for (auto& state : channels_) state.sent_note.fill(-1);
}

RangedOutputPort::Channel* RangedOutputPort::channel_state(int channel) {
  return channel >= 1 && channel <= 16 ? &channels_[channel - 1] : nullptr;
}

int RangedOutputPort::shift_for(double cents) const {
  if (!std::isfinite(cents)) return 0;
  const double limit = 100.0 * range_;
  // At range 2, 430 cents exceeds the limit of 200, so base is 4 and the rest 30; 150 cents fits
  // and moves nothing.
  const int base = std::abs(cents) <= limit ? 0 : static_cast<int>(round_half_even(cents / 100.0));
  if (wire_error(cents - 100.0 * base, range_) <= BEND_TOLERANCE_CENTS) return base;
  // A coarse range: a semitone more or less moves the rest by a fraction of
  // a wire step, and one of a few neighbours lands close.
  int best = base;
  double best_error = wire_error(cents - 100.0 * base, range_);
  for (int d = 1; d <= 4; ++d) {
    for (const int k : {base - d, base + d}) {
      if (std::abs(cents - 100.0 * k) > limit) continue;
      const double error = wire_error(cents - 100.0 * k, range_);
      if (error < best_error) {
        best = k;
        best_error = error;
      }
    }
  }
  return best;
}

void RangedOutputPort::send_residual(int channel, Channel& state) {
  const double rest = state.cents - 100.0 * state.shift;
  // coded_rest starts as NaN, which equals nothing, so the first call works the code out. The
  // wheel is sent even when the code is unchanged.
  if (rest != state.coded_rest) {
    state.coded_rest = rest;
    state.code = 8192 + pitch_cents_to_pb(rest, range_);
  }
  device_->send(MidiMessage::pitchwheel_code(channel, state.code));
}

void RangedOutputPort::send_bend_cents(int channel, double cents) {
  Channel* state = channel_state(channel);
  if (state == nullptr) return;
  state->cents = cents;
  // A sounding note keeps its note number; only a silent channel moves.
  if (state->sounding == 0) {
    if (cents != state->planned_cents) {
      state->planned_cents = cents;
      state->planned_shift = shift_for(cents);
    }
    state->shift = state->planned_shift;
  }
  send_residual(channel, *state);
}

void RangedOutputPort::send(const MidiMessage& message) {
  Channel* state = channel_state(message.channel());
  const MidiKind kind = message.kind();
  if (state == nullptr) {
    device_->send(message);
    return;
  }
  const int channel = message.channel();
  if (kind == MidiKind::note_on && message.velocity() > 0) {
    const int note = message.note();
    const int moved = std::clamp(note + state->shift, 0, 127);
    // At range 12, 1230 cents gives shift 12, but note 120 can rise only 7, to 127; the shift
    // becomes 7 and the rest 530, sent ahead of the note-on. With another note sounding the shift
    // stays, since a new bend would move that note too.
    if (state->sounding == 0 && moved - note != state->shift) {
      // The edge of the keyboard: the bend takes what the note cannot.
      state->shift = moved - note;
      send_residual(channel, *state);
    }
    if (moved == note) {
      device_->send(message);
    } else {
      device_->send(MidiMessage::note_on(channel, moved, message.velocity()));
    }
    // A repeated note-on for a note still held is not counted twice, as one note-off clears it.
    if (state->sent_note[note] < 0) ++state->sounding;
    state->sent_note[note] = static_cast<signed char>(moved);
    return;
  }
  // A note-on gets here with velocity 0, which MIDI treats as a note-off.
  if (kind == MidiKind::note_off || kind == MidiKind::note_on) {
    const int note = message.note();
    // -1 in sent_note is "not sent".
    // NOLINTNEXTLINE(bugprone-signed-char-misuse)
    const int sent = state->sent_note[note];
    const int velocity = message.velocity();
    if (sent >= 0) {
      state->sent_note[note] = -1;
      --state->sounding;
    }
    const int out = sent >= 0 ? sent : std::clamp(note + state->shift, 0, 127);
    if (out == note) {
      device_->send(message);
    } else {
      device_->send(kind == MidiKind::note_off ? MidiMessage::note_off(channel, out, velocity)
                                               : MidiMessage::note_on(channel, out, 0));
    }
    return;
  }
  // All notes off (123) and all sound off (120) end notes without note-offs; a count left above 0
  // would stop later bends from choosing a new shift.
  if (kind == MidiKind::control_change && (message.control() == 123 || message.control() == 120)) {
    state->sent_note.fill(-1);
    state->sounding = 0;
  }
  device_->send(message);
}

}  // namespace talm
