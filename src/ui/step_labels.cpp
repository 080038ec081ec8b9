/*
 * Builds twelve labels from step numbers or, given a tonic, from note names, each ending in a
 * blank.
 */
#include "ui/step_labels.h"

#include "base/pitch.h"
#include "tuning/note_names.h"

namespace talm {

StepLabels step_labels(std::optional<int> tonic_pitch_class) {
  StepLabels labels;
  for (int i = 0; i < 12; ++i) {
    if (!tonic_pitch_class) {
      const std::string number = std::to_string(i + 1);
      // Padded on the left to two characters: i = 0 gives " 1 ", i = 9 gives "10 ".
      labels[i] = std::string(2 - number.size(), ' ') + number + " ";
    } else {
      std::string name(note_names[pitch_class(*tonic_pitch_class + i)]);
      labels[i] = name + std::string(2 - name.size(), ' ') + " ";
    }
  }
  return labels;
}

}  // namespace talm
