/*
 * Builds the octave-numbered name of a note, for negative numbers as well.
 */
#include "ui/active_info.h"

#include "tuning/note_names.h"

namespace talm {

std::string midi_to_oct_name(int note) {
  // Integer division truncates toward zero, so negative notes are shifted by 11 to round down: -1
  // gives -2, and so does -12.
  const int octave = (note >= 0 ? note / 12 : (note - 11) / 12) - 1;
  return std::string(pitch_class_name(note)) + std::to_string(octave);
}

}  // namespace talm
