// What midi_ports.json remembers: the primary ports and every open port, each
// list in opening order.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace talm {

// The pitch-bend ranges an output can be set to, in semitones.
inline constexpr std::array<int, 5> OUTPUT_BEND_RANGES = {2, 12, 24, 48, 96};
inline bool is_output_bend_range(int semitones) {
  return std::find(OUTPUT_BEND_RANGES.begin(), OUTPUT_BEND_RANGES.end(), semitones) !=
         OUTPUT_BEND_RANGES.end();
}

// How one output wants its notes: MPE at a pitch-bend range, or MIDI Tuning
// Standard messages with the keys unbent on one channel.
struct OutputFormat {
  int bend_range = 48;  // semitones
  bool mts = false;
  bool operator==(const OutputFormat&) const = default;
};

inline constexpr int DEFAULT_WHEEL_RANGE = 2;
inline constexpr int MAX_WHEEL_RANGE = 96;

struct PortPrefs {
  std::string primary_input;
  std::string primary_output;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::map<std::string, OutputFormat> output_formats = {};  // by port name; absent: the default
  // Semitones of the player's pitch wheel, by input name; absent: 2.
  std::map<std::string, int> input_wheel_ranges = {};
  bool operator==(const PortPrefs&) const = default;
};

}  // namespace talm
