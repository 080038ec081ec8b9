// What the binding dialog asks of the MIDI bindings: learning the next
// controller for an action, and the store of bindings as a whole. The
// program implements it over the engine.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace talm {

class BindingsControl {
 public:
  virtual ~BindingsControl() = default;

  // The next controller that arrives is bound to `action`.
  virtual void start_midi_learn(const nlohmann::json& action) = 0;
  // The last learn's result as a text for the user; empty before one.
  virtual std::string midi_learn_status() const = 0;
  // Calls off a learn that has not bound yet.
  virtual void cancel_midi_learn() = 0;

  // Deletes every binding and saves. Export and import throw with a text
  // for the user.
  virtual void clear_all_bindings() = 0;
  virtual void save_bindings_to(const std::filesystem::path& path) = 0;
  virtual void load_bindings_from(const std::filesystem::path& path) = 0;
};

}  // namespace talm
