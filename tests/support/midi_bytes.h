// Readers of MIDI messages for assertions: the bytes of a message, and
// messages printed readably when an assertion fails.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "midi/midi_message.h"

namespace talm {
inline void PrintTo(const MidiMessage& message, std::ostream* os) {
  *os << message.describe();
}
}  // namespace talm

namespace talm::testing {

using Bytes = std::vector<std::uint8_t>;
inline Bytes bytes_of(const MidiMessage& message) {
  return {message.bytes().begin(), message.bytes().end()};
}

}  // namespace talm::testing
