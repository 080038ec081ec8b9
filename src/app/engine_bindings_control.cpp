/*
 * Forwards the binding dialog's requests to the engine, learning through free functions and stored
 * bindings through engine.bindings.
 */
#include "app/engine_bindings_control.h"

#include "engine/engine.h"
#include "engine/midi_learn.h"

namespace talm {

void EngineBindingsControl::start_midi_learn(const nlohmann::json& action) {
  // The talm:: prefix is needed: the bare name would find this member, which takes no engine.
  talm::start_midi_learn(engine_, action);
}

std::string EngineBindingsControl::midi_learn_status() const {
  return get_midi_learn_status(engine_);
}

void EngineBindingsControl::cancel_midi_learn() {
  talm::cancel_midi_learn(engine_);
}

void EngineBindingsControl::clear_all_bindings() {
  engine_.bindings.clear_all();
  // Saved after the clearing, so the emptied set reaches the disk.
  engine_.bindings.save_to_disk();
}

void EngineBindingsControl::save_bindings_to(const std::filesystem::path& path) {
  engine_.bindings.save_bindings_to(path);
}

void EngineBindingsControl::load_bindings_from(const std::filesystem::path& path) {
  engine_.bindings.load_bindings_from(path);
}

}  // namespace talm
