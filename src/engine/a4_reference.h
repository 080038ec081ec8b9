// The A4 reference: the global offset every outgoing bend carries, the A4
// change that moves the sounding notes with it, and the reference frequency
// and display deviation of any MIDI note under the tuning in force.
#pragma once

#include <optional>
#include <string_view>

namespace talm {

class Engine;

double get_global_offset_cents(const Engine& engine);

// Moves the sounding notes by the change of the global offset and saves the
// last tuning. Returns the applied A4, or nothing (and changes nothing) when
// the input is not a number within A4_RANGE (300 to 500 Hz). While the MIDI
// worker runs, a call from another thread queues the change for the worker
// and returns the A4 it will apply.
std::optional<double> set_a4_and_shift(Engine& engine, double new_hz);
// The same for typed input (the console): nothing unless it reads as a number.
std::optional<double> set_a4_and_shift(Engine& engine, std::string_view text);

// Moves every sounding note by `delta_cents`: gliding notes glide by it, the
// others get their last bend plus delta at once. Exactly 0.0 sends nothing.
void apply_global_offset_delta(Engine& engine, double delta_cents);

double ref_freq_for_midi(const Engine& engine, int midi_note);
double get_temperament_cents_for_midi(const Engine& engine, int midi_note);

}  // namespace talm
