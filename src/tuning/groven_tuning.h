// The three pitch variants of every note in the Groven system: each note sits
// at position k on a chain of Groven fifths from C; its low, middle and high
// variants are (k - 12) g, k g and (k + 12) g cents from equal temperament,
// where g is the amount a Groven fifth exceeds 700 cents.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "base/intervals.h"

namespace talm {

// Note name -> {low, middle, high} in cents from equal temperament.
using GrovenTable = std::map<std::string, std::array<double, 3>, std::less<>>;
const GrovenTable& groven_tuning();
// The three offsets of one note name, found without building a string (the
// MIDI worker looks them up on every Groven note); std::out_of_range for any
// other text.
const std::array<double, 3>& groven_row(std::string_view note_name);

// Position of a note on the chain of fifths from C ("G" 1, "F" -1, "B" -7).
int groven_chain_position(std::string_view note_name);

}  // namespace talm
