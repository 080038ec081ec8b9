// The labels under the interval sliders: the step numbers 1 to 12 without a
// tonic, the note names counted up from the tonic with one.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace talm {

using StepLabels = std::array<std::string, 12>;

// Without a tonic " 1 " ... "12 "; with tonic E "E  ", "F  ", "F# ", ...
StepLabels step_labels(std::optional<int> tonic_pitch_class);

}  // namespace talm
