// What midi_ports.json remembers: the primary ports and every open port, each
// list in opening order.
#pragma once

#include <string>
#include <vector>

namespace talm {

struct PortPrefs {
  std::string primary_input;
  std::string primary_output;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  bool operator==(const PortPrefs&) const = default;
};

}  // namespace talm
