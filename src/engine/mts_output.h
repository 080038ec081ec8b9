// An output in MIDI Tuning Standard mode. The engine keeps speaking MPE to it
// (a voice per note, the pitch in the voice's bend); this port turns that
// into what a tuning-aware synthesiser wants: before a key sounds it is
// retuned with a real-time single-note tuning change, and the key is played
// unbent on one channel. A later bend on a voice whose key sounds (a glide,
// a retuning of sounding notes) retunes that key again. Notes are told apart
// by key, so this port also plays the voices past the member channels.
//
//   auto port = std::make_shared<MtsOutputPort>(backend->open_output("Synth"));
//   port->send_bend_cents(2, 13.7);                 // remembered for channel 2
//   port->send(MidiMessage::note_on(2, 62, 100));   // F0 7F 7F 08 02 00 01 3E 3E .. .. F7, then 90
//   3E 64
//
// The port manager serialises the sends to one port, so a key's tuning change
// and its note-on reach the device in that order and the state needs no lock.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "midi/midi_port.h"

namespace talm {

constexpr int MTS_CHANNEL = 1;             // where every key is played
constexpr int MTS_FRACTION_STEPS = 16384;  // a semitone in 14 bits: 0.0061 cent a step

// The real-time single-note tuning change (universal real-time SysEx, sub-ID
// 08 02) that sets `key` to sound at `semitones` (a fractional MIDI note
// number, 60.5 being a quarter tone above middle C), rounded to the nearest
// step and clamped to what the message can carry.
MidiMessage mts_note_tuning(int key, double semitones, int device = 0x7F, int program = 0);

// The pitch a tuning change sets, in fractional semitones; none when the
// message is not a single-note tuning change of one key.
struct MtsNoteTuning {
  int key = 0;
  double semitones = 0.0;
};
std::optional<MtsNoteTuning> read_mts_note_tuning(const MidiMessage& message);

class MtsOutputPort : public MidiOutputPort {
 public:
  explicit MtsOutputPort(std::shared_ptr<MidiOutputPort> device);

  const std::string& name() const override { return device_->name(); }
  void send(const MidiMessage& message) override { play(message.channel(), message); }
  void send_bend_cents(int channel, double cents) override;
  bool plays_extra_voices() const override { return true; }
  void send_extra_voice(int voice, const MidiMessage& message) override;
  void wait_until_sent(std::chrono::milliseconds patience) override {
    device_->wait_until_sent(patience);
  }
  bool send_backlog() override { return device_->send_backlog(); }
  bool is_closed() const override { return device_->is_closed(); }
  bool failed() const override { return device_->failed(); }
  bool reports_listeners() const override { return device_->reports_listeners(); }
  bool take_new_listener() override { return device_->take_new_listener(); }
  void close() override { device_->close(); }

 private:
  void play(int voice, const MidiMessage& message);
  void start_note(int voice, int key, const MidiMessage& message);
  void stop_note(int voice, int key, const MidiMessage& message);
  void silence_all(const MidiMessage& message);
  void tune(int key, double cents);

  std::shared_ptr<MidiOutputPort> device_;
  std::array<double, VOICE_SLOTS> bend_cents_{};  // by voice: the last bend
  std::array<int, VOICE_SLOTS> key_of_voice_;     // the key the voice sounds, or -1
  std::array<int, 128> holders_{};                // voices sounding each key
};

}  // namespace talm
