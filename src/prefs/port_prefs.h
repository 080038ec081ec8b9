// What midi_ports.json remembers: the primary ports and every open port, each
// list in opening order.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace talm {

// How one output wants its notes: MPE at a pitch-bend range, or MIDI Tuning
// Standard messages with the keys unbent on one channel.
struct OutputFormat {
  int bend_range = 48;  // semitones
  bool mts = false;
  bool operator==(const OutputFormat&) const = default;
};

struct PortPrefs {
  std::string primary_input;
  std::string primary_output;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::map<std::string, OutputFormat> output_formats = {};  // by port name; absent: the default
  bool operator==(const PortPrefs&) const = default;
};

}  // namespace talm
