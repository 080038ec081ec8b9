/*
 * Builds the MPE channel messages and hands them to one output port. Set-up, pedal and silencing
 * messages go straight to channels 1 to 16, while notes, pressure and timbre are routed by voice,
 * so that an extra voice takes the port's separate path. Pitch goes through the port's own
 * send_bend_cents, which lets a port turn cents into something other than a plain pitch wheel
 * message.
 */
#include "engine/mpe.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace talm {
namespace {

int clamp_data(double value) {
  // NaN would pass through std::clamp, and casting it to int is undefined. Infinity also gives 0,
  // whereas a finite 200 gives 127.
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(round_half_even(std::clamp(value, 0.0, 127.0)));
}

}  // namespace

int pitch_cents_to_pb(double cents, int range_semitones) {
  const double m = 100.0 * range_semitones;
  if (!std::isfinite(cents) || m <= 0.0) return 0;
  const double c = std::clamp(cents, -m, m);
  // At 48 semitones m is 4800, so 100 cents give 170.6, rounded to 171; the full 4800 gives 8191,
  // wire code 16383, the 14-bit maximum.
  return static_cast<int>(round_half_even(c / m * 8191.0));
}

void send_rpn_pitchbend_range(MidiOutputPort* port, int channel, int semitones) {
  if (port == nullptr) return;
  const int s = std::clamp(semitones, 0, 96);
  // The order matters: 101 and 100 select parameter 0 (bend range), 6 and 38 set its value, and
  // 127 on both deselects it so that later data entry cannot alter the range. Controller 10 at 64
  // then centres the pan.
  static constexpr int controllers[] = {101, 100, 6, 38, 101, 100, 10};
  const int values[] = {0, 0, s, 0, 127, 127, 64};
  for (int i = 0; i < 7; ++i) {
    port->send(MidiMessage::control_change(channel, controllers[i], values[i]));
  }
}

void mpe_init(MidiOutputPort* port) {
  if (port == nullptr) return;
  // The range comes from the port, so the synthesiser is told the range this port declares.
  const int range = port->bend_range();
  for (int ch = 1; ch <= 16; ++ch) send_rpn_pitchbend_range(port, ch, range);
}

void mpe_pitchbend(MidiOutputPort* port, int channel, double cents) {
  if (port == nullptr) return;
  port->send_bend_cents(channel, cents);
}

void MidiOutputPort::send_bend_cents(int channel, double cents) {
  if (channel < 1 || channel > 16) return;
  send(MidiMessage::pitchwheel_code(channel, 8192 + pitch_cents_to_pb(cents)));
}

void mpe_note_on(MidiOutputPort* port, int channel, int note, int velocity) {
  if (port == nullptr) return;
  mpe_send_for_voice(*port, channel,
                     MidiMessage::note_on(mpe_voice_channel(channel), note, velocity));
}

void mpe_note_off(MidiOutputPort* port, int channel, int note, int velocity) {
  if (port == nullptr) return;
  mpe_send_for_voice(*port, channel,
                     MidiMessage::note_off(mpe_voice_channel(channel), note, velocity));
}

void mpe_ch_pressure(MidiOutputPort* port, int channel, double value) {
  if (port == nullptr) return;
  mpe_send_for_voice(*port, channel,
                     MidiMessage::aftertouch(mpe_voice_channel(channel), clamp_data(value)));
}

void mpe_cc74(MidiOutputPort* port, int channel, double value) {
  if (port == nullptr) return;
  mpe_send_for_voice(
      *port, channel,
      MidiMessage::control_change(mpe_voice_channel(channel), 74, clamp_data(value)));
}

void mpe_all_notes_off(MidiOutputPort* port) {
  if (port == nullptr) return;
  for (int ch = 1; ch <= 16; ++ch) port->send(MidiMessage::control_change(ch, 123, 0));
}

void mpe_pedal_up(MidiOutputPort* port, ChannelMask channels) {
  if (port == nullptr) return;
  for (int ch = 1; ch <= 16; ++ch) {
    if ((channels & channel_bit(ch)) != 0) port->send(MidiMessage::control_change(ch, 64, 0));
  }
}

void mpe_prepare_output(MidiOutputPort* port) {
  mpe_init(port);
  mpe_pedal_up(port);
}

void mpe_silence(MidiOutputPort* port, const std::vector<ActiveNotes::Entry>& notes) {
  if (port == nullptr) return;
  // The released key is out_note, the one actually sent, not the entry's note. Going through
  // mpe_note_off also reaches extra voices, which the channel loop below does not address one by
  // one.
  for (const auto& [note, record] : notes) mpe_note_off(port, record.channel, record.out_note, 0);
  for (int ch = 1; ch <= 16; ++ch) {
    port->send(MidiMessage::control_change(ch, 120, 0));
    port->send(MidiMessage::control_change(ch, 123, 0));
    port->send(MidiMessage::control_change(ch, 64, 0));
  }
}

}  // namespace talm
