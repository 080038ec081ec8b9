// Where pitch is anchored: the MIDI note of A4 and its default frequency.
#pragma once

namespace talm {

inline constexpr int MIDI_A4_NOTE = 69;
inline constexpr double MIDI_DEFAULT_A4_HZ = 440.0;

}  // namespace talm
