/*
 * Holds a wheel offset in cents for each input and a copy for each voice, the copy being what a
 * bend on that channel gets added. handle_pitch_wheel stores the input's offset, then copies it to
 * the voices already sounding on that input and bends them again. The store comes before the
 * snapshot, so a note starting later finds the new offset through note_started.
 */
#include "engine/pitch_wheel.h"

#include <string>

#include "engine/engine.h"

namespace talm {

double PitchWheels::cents_of(int code, int range_semitones) {
  const int value = code - 8192;
  // The halves differ by one code: at range 2, code 16383 gives 8191/8191 of 200 cents and code 0
  // gives -8192/8192 of it.
  const double span = value >= 0 ? 8191.0 : 8192.0;
  return value / span * 100.0 * range_semitones;
}

double PitchWheels::channel_offset(int channel) const {
  return is_voice(channel) ? channels_[channel].load(std::memory_order_relaxed) : 0.0;
}

void PitchWheels::set_channel(int channel, double cents) {
  if (is_voice(channel)) channels_[channel].store(cents, std::memory_order_relaxed);
}

void PitchWheels::note_started(int channel, int input) {
  set_channel(channel, input == 0 ? 0.0 : input_offset(input));
}

double PitchWheels::input_offset(int input) const {
  return inputs_.read([input](const std::map<int, double>& offsets) {
    const auto it = offsets.find(input);
    return it != offsets.end() ? it->second : 0.0;
  });
}

void PitchWheels::set_input_offset(int input, double cents) {
  inputs_.update([&](std::map<int, double>& offsets) {
    if (cents == 0.0) {
      offsets.erase(input);
    } else {
      offsets[input] = cents;
    }
  });
}

void handle_pitch_wheel(Engine& engine, int input, const std::string& device,
                        const MidiMessage& message) {
  if (input == 0) return;
  const double cents =
      PitchWheels::cents_of(message.pitchwheel_code(), engine.ports.wheel_range(device));
  if (cents == engine.wheels.input_offset(input)) return;
  engine.wheels.set_input_offset(input, cents);
  for (const auto& [note, record] : engine.active_notes.snapshot()) {
    if (record.input != input) continue;
    engine.wheels.set_channel(record.channel, cents);
    // The tuned bend is sent again unchanged; the offset just stored is added on the way out.
    engine.send_bend(record.channel, engine.last_bends.get(record.channel));
  }
}

}  // namespace talm
