// The channel messages Talm sends for its retuned notes: MPE lower zone,
// master channel 1, member channels 2..16, pitch-bend sensitivity 48 semitones.
// Every builder takes one output port and does nothing when it is null; a send
// failure propagates so that the broadcast can drop the failing output. The
// note builders take a voice for their channel: extra voices reach only the
// ports that play them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/active_notes.h"
#include "midi/midi_constants.h"
#include "midi/midi_port.h"

namespace talm {

// Signed bend value -8191..+8191 for cents, clamped to the range; ties to even.
// The wire code is 8192 + value, so 0 is never produced.
int pitch_cents_to_pb(double cents, int range_semitones = MIDI_PB_RANGE_SEMITONES);

// The channel a voice's messages are built on: a member channel's own, the
// master channel for an extra voice (its port tells it apart by the voice).
inline int mpe_voice_channel(int voice) {
  return is_extra_voice(voice) ? MPE_MASTER_CH : voice;
}

// Sends a message built for `voice`: a member channel's as it is, an extra
// voice's only to the ports that play extra voices.
inline void mpe_send_for_voice(MidiOutputPort& port, int voice, const MidiMessage& message) {
  if (is_extra_voice(voice)) {
    port.send_extra_voice(voice, message);
  } else {
    port.send(message);
  }
}

void send_rpn_pitchbend_range(MidiOutputPort* port, int channel, int semitones);
void mpe_init(MidiOutputPort* port);
void mpe_pitchbend(MidiOutputPort* port, int channel, double cents);
void mpe_note_on(MidiOutputPort* port, int channel, int note, int velocity);
void mpe_note_off(MidiOutputPort* port, int channel, int note, int velocity = 64);
void mpe_ch_pressure(MidiOutputPort* port, int channel, double value);
void mpe_cc74(MidiOutputPort* port, int channel, double value);
void mpe_all_notes_off(MidiOutputPort* port);

// A set of channels 1..16, bit c - 1 for channel c.
using ChannelMask = std::uint16_t;
inline constexpr ChannelMask EVERY_CHANNEL = 0xFFFF;
constexpr ChannelMask channel_bit(int channel) {
  return channel >= 1 && channel <= 16 ? static_cast<ChannelMask>(1u << (channel - 1)) : 0;
}
// Sustain pedal up (controller 64, value 0) on every channel of `channels`.
void mpe_pedal_up(MidiOutputPort* port, ChannelMask channels = EVERY_CHANNEL);
// What an output gets when it opens: the MPE set-up, then the pedal up on
// every channel, so that a pedal an earlier run (or another program) left
// down does not hold every note this run plays.
void mpe_prepare_output(MidiOutputPort* port);
// Silences a port that is about to close: a note-off for each of `notes`,
// then All Sound Off, All Notes Off and the pedal up on every channel (a
// synthesiser left with its pedal down sustains whatever plays on it next).
void mpe_silence(MidiOutputPort* port, const std::vector<ActiveNotes::Entry>& notes);

}  // namespace talm
