// The two tonic operations: setting the tonic (which in Groven mode selects
// the tonic's pitch field and locks the field relay system to the tonic's
// three fields) and moving the tonal centre without changing any pitch
// (which rewrites the targets of a fixed mode and makes up with A4).
//
//   on_tonic_changed_with_pitch_field_update(engine, "G", engine.gui.load());
//   recalculate_tonal_center(engine, "F", engine.gui.load());
//
// Both run on the window thread. `window` may be nullptr: nothing is then
// posted or drawn.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talm {

class Engine;
class Gui;

// A tonal-centre move that cannot be made; its text is the user's message.
class InvalidTonalCenterMove : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct TonalCenterMove {
  std::vector<double> targets;  // twelve, relative to the new tonic, 0 <= t < 1200
  double a4_hz = 440.0;
};

// The same pitches described from `new_tonic`, with A4 moved by the new
// tonic's own deviation. Throws InvalidTonalCenterMove for a tonic outside
// the twelve names or a count of targets other than 12.
TonalCenterMove recalculate_tonic_without_transposing(const std::vector<double>& targets,
                                                      std::string_view old_tonic,
                                                      std::string_view new_tonic,
                                                      double old_a4_hz = 440.0);

// The tonic change: one of the twelve note names, or none or "-" for no
// tonic. Failures of the relay system, the cache reset and the field-change
// callback are logged and the change completes.
void on_tonic_changed_with_pitch_field_update(Engine& engine,
                                              const std::optional<std::string>& tonic, Gui* window);

// Moves the tonal centre to `new_tonic` in a fixed mode (nothing happens in
// the automatic modes): new targets and A4, the sounding notes re-bent at
// once to the pitch they keep, the tonic stored and the last tuning saved.
// Throws (changing nothing) when the move cannot be made.
void recalculate_tonal_center(Engine& engine, std::string_view new_tonic, Gui* window);

}  // namespace talm
