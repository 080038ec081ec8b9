// Bound actions: what a binding does when its control is played. An action
// is a map with any of "midi_inputs", "midi_outputs", "out_bus",
// "temper_local", "temper" and "tonic", or a list of such maps run in order.
//
//   if (const auto match = lookup_binding(engine, "Keys", message)) {
//     apply_midi_action(engine, match.action());
//   }
//
// Actions run on the MIDI worker. Steps that belong to the main window (a
// tuning file, the equal-temperament callback, the mode label) are handed to
// the window's ActionWindowSteps, which runs them on the window thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/midi_bindings.h"

namespace talm {

class Engine;

// The binding of a message from `device`, or an empty match.
MidiBindings::Match lookup_binding(const Engine& engine, std::string_view device,
                                   const MidiMessage& message);

// Runs an action. Single port operations that fail are ignored; other
// failures are thrown to the caller.
void apply_midi_action(Engine& engine, const MidiBindings::Map& action);

// The file a "temper_local" value names inside `tunings_folder`, or none for
// a value that could reach outside it (a separator, "..", a link out).
std::optional<std::filesystem::path> tuning_file_inside(const std::filesystem::path& tunings_folder,
                                                        std::string_view name);

// Worker stage: runs the bound action, if any; true when one was bound.
// A failing action is logged and ignored.
bool run_bound_action(Engine& engine, std::string_view device, const MidiMessage& message);

}  // namespace talm
