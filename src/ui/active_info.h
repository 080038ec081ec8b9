// The table of sounding notes as the window shows them, keyed by input note.
// The keyboard view keeps it; the active-note list and the slider highlight
// read it.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace talm {

struct NoteRecord {
  std::string name;    // midi_to_oct_name of the input note
  double cents = 0.0;  // deviation from equal temperament, without the A4 offset
  std::optional<int> variant;
  int velocity = 0;
  double started = 0.0;  // wall-clock seconds of the note-on
  int out_note = 0;
};

using ActiveInfo = std::map<int, NoteRecord>;

// Pitch-class name and octave: 60 -> "C4", 61 -> "C#4", 0 -> "C-1", 127 -> "G9".
std::string midi_to_oct_name(int note);

}  // namespace talm
