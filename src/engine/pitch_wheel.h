// The player's pitch wheel: a wheel message from an input bends every note
// played on that input, on top of the note's tuning bend. Each voice carries
// the offset of the input whose note sounds on it, and every bend the
// engine sends adds it, glides included; the tuned bend itself is kept apart
// (Engine::last_bends), so a wheel back at rest returns every note exactly.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <string>

#include "base/guarded.h"
#include "midi/midi_constants.h"

namespace talm {

class PitchWheels {
 public:
  // [any] Cents for a 14-bit wheel code at `range_semitones`; the centre is 0 and
  // both ends reach the full range.
  static double cents_of(int code, int range_semitones);

  // [rt] What every bend on `channel` gets added, in cents.
  double channel_offset(int channel) const;
  // [rt] A note played on `input` (0: none, such as a reference note) starts on `channel`.
  void note_started(int channel, int input);
  void note_ended(int channel) { set_channel(channel, 0.0); }
  void set_channel(int channel, double cents);

  // [rt] The offset an input's wheel gives its notes; set by the worker.
  double input_offset(int input) const;
  void set_input_offset(int input, double cents);

 private:
  std::array<std::atomic<double>, VOICE_SLOTS> channels_{};  // by voice
  Guarded<std::map<int, double>> inputs_;
};

class Engine;
class MidiMessage;

// [worker] A wheel message from `input` (the worker's number for it; 0: none,
// ignored): the input's notes bend at once at the range set for the device.
void handle_pitch_wheel(Engine& engine, int input, const std::string& device,
                        const MidiMessage& message);

}  // namespace talm
