// Moving sounding notes to a new pitch without striking them again, and
// installing the user's twelve targets. A retune only sends pitch bends on
// the notes' own member channels; it never re-sends a note-on and never
// changes a note's out note.
//
// `gui` is the main window or nullptr; without it nothing is posted or drawn.
// The consonance retune runs on the MIDI worker, the Groven retune on the
// worker (field change) or the window thread (tonic change), the rest on the
// window thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tuning/tuning_history.h"

namespace talm {

class Engine;
class Gui;

// Re-solves the sounding chord in a consonance mode and moves every note
// (but a locked lowest bass) to its solved pitch, gliding when flux is on.
// Does nothing outside the consonance modes. Failures propagate.
void _retune_consonance_mode(Engine& engine, Gui* gui);

// Re-sends the fixed-mode bend of every sounding note from the current
// targets: exactly the bend its note-on would give now. Failures are logged.
void retune_active_notes(Engine& engine, Gui* gui);

// Re-sends the Groven bend of every sounding note from the variant cache,
// first choosing a variant for every sounding class that has none. Failures
// are logged.
void retune_active_notes_groven(Engine& engine, Gui* gui);

// Twelve targets that are not twelve finite numbers.
class InvalidTargets : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Installs twelve user targets (absolute cents of steps 0..11 above the
// tonic) and switches to "Eigendefinert"; saves last_tuning.json. Sounding
// notes keep their pitch. Throws InvalidTargets, changing nothing, unless
// given twelve finite numbers.
void apply_custom_intervals(Engine& engine, const std::vector<double>& vals, Gui* gui);

// Installs twelve targets without changing the mode (a slider on the move);
// saves last_tuning.json under the current mode name and refreshes the mode
// label when the targets leave or regain the named tuning's own. The caller
// retunes.
// Throws InvalidTargets as apply_custom_intervals does.
void apply_custom_intervals_realtime(Engine& engine, const std::vector<double>& vals);

// The just-intonation targets under the name "Naturleg harmonisk stemming",
// saved as the last tuning, then (with a window) a retune of the sounding notes.
void reset_custom_intervals(Engine& engine, Gui* gui);

// Saves last_tuning.json from the fixed tuning in force: its name, targets,
// tonic, A4, loaded name and the named tuning's own targets.
void save_fixed_tuning(Engine& engine);

// A fixed tuning as it was, under its own name (a temperament, a loaded file,
// an analysis): targets, named targets and origin in place, glides off, the
// sounding notes retuned (with a window) and last_tuning.json saved. Throws
// InvalidTargets, changing nothing, for targets that are not finite.
struct FixedTuning {
  StepCents targets{};
  std::string mode_name;
  std::optional<StepCents> reference_targets;
  std::optional<std::string> loaded_name;
  std::optional<AnalysedTuning> analysed;
};
void restore_fixed_tuning(Engine& engine, const FixedTuning& tuning, Gui* gui);

// "Eigendefinert" with the targets in place; saves last_tuning.json.
void activate_custom_mode(Engine& engine, Gui* gui);

}  // namespace talm
