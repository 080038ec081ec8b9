// The binding dialog's control over the engine's MIDI learn and binding store.
#pragma once

#include "ui/bindings_control.h"

namespace talm {

class Engine;

class EngineBindingsControl : public BindingsControl {
 public:
  explicit EngineBindingsControl(Engine& engine) : engine_(engine) {}

  void start_midi_learn(const nlohmann::json& action) override;
  std::string midi_learn_status() const override;
  void cancel_midi_learn() override;
  void clear_all_bindings() override;
  void save_bindings_to(const std::filesystem::path& path) override;
  void load_bindings_from(const std::filesystem::path& path) override;

 private:
  Engine& engine_;
};

}  // namespace talm
