// What the window needs of the built-in synthesiser: its settings, and a way
// to change them.
#pragma once

#include <optional>
#include <string>

#include "synth/synth_settings.h"

namespace talm {

class SynthControl {
 public:
  virtual ~SynthControl() = default;
  // [window] The settings the synth opens with.
  virtual SynthSettings synth_settings() const = 0;
  // [window] Checks the settings, remembers them and has an open synth play
  // them; the refusal (a catalogue text) when they cannot be used.
  virtual std::optional<std::string> apply_synth_settings(const SynthSettings& settings) = 0;
};

}  // namespace talm
