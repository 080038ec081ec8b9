// MIDI thru: the player's other performance messages (controllers, program
// changes, pressure) go on unchanged to every open output, so the synthesiser
// still reacts to them. Notes and pitch bend never pass: the engine plays
// and bends notes itself; controller 74 neither, the engine sends it itself.
//
// The switch is on at every start and is not remembered between runs.
#pragma once

#include <array>
#include <atomic>
#include <optional>

#include "midi/midi_message.h"

namespace talm {

class Engine;

inline constexpr bool MIDI_THRU_ENABLED = true;  // the switch at start
inline constexpr std::array<int, 1> THRU_BLOCK_CCS{74};
// A channel 1..16 that passed messages move to; none keeps their own.
inline constexpr std::optional<int> THRU_TARGET_CHANNEL = std::nullopt;

class MidiThru {
 public:
  // [any] The switch; the worker reads it for every message.
  void set_thru_enabled(bool on) { enabled_.store(on); }
  bool is_thru_enabled() const { return enabled_.load(); }

 private:
  std::atomic<bool> enabled_{MIDI_THRU_ENABLED};
};

bool should_thru(const MidiMessage& message);

// [worker] Sends the message to every open output when the switch is on and
// should_thru accepts it; failures are ignored.
void pass_thru(Engine& engine, const MidiMessage& message);

}  // namespace talm
