/*
 * Maps names to indexes and back through one table; matching is exact, so "Db" gives nothing.
 */
#include "tuning/note_names.h"

#include "base/pitch.h"

namespace talm {

std::optional<int> note_index(std::string_view name) {
  for (int i = 0; i < 12; ++i) {
    if (note_names[i] == name) return i;
  }
  return std::nullopt;
}

std::string_view pitch_class_name(int midi_note) {
  return note_names[pitch_class(midi_note)];
}

}  // namespace talm
