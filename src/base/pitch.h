// Where pitch is anchored: the MIDI note of A4 and its default frequency,
// and the pitch class of a note.
#pragma once

namespace talm {

inline constexpr int MIDI_A4_NOTE = 69;
inline constexpr double MIDI_DEFAULT_A4_HZ = 440.0;

// 0 (C) to 11 (B) for any note number or step count, negatives included.
constexpr int pitch_class(int note) {
  const int r = note % 12;
  return r < 0 ? r + 12 : r;
}

}  // namespace talm
