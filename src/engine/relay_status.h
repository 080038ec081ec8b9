// What the Groven relay panel shows, reported by the MIDI worker after note
// events while the panel is open.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace talm {

struct RelayStatus {
  std::optional<int> active_field;  // 1 ... 12, or none
  std::set<std::string> sm_notes;   // note names the active field allows Sm
  std::set<std::string> z_notes;
  std::set<std::string> sh_notes;
  std::set<std::string> active_notes;                     // keys down, by name
  std::map<std::string, int> active_notes_with_variants;  // sounding, by name
};

}  // namespace talm
