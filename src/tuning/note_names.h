// The twelve pitch-class names and the mapping between names and indexes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talm {

inline constexpr std::array<std::string_view, 12> note_names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                                "F#", "G",  "G#", "A",  "A#", "B"};

// Index 0..11 of a pitch-class name, or nothing for any other text.
std::optional<int> note_index(std::string_view name);

// Pitch-class name of a MIDI note number (note mod 12, also for negatives).
std::string_view pitch_class_name(int midi_note);

}  // namespace talm
