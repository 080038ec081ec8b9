// A MIDI system with the built-in synthesiser added: "Talm Synth" comes first
// among its outputs and opens as a SynthOutputPort; every other name and
// every input is the wrapped system's.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi_port.h"
#include "synth/synth_output_port.h"

namespace talm {

class SynthBackend : public MidiBackend {
 public:
  // [window] `options` gives the settings when the synth opens, so a change
  // in the settings window applies at the next opening.
  using Options = std::function<SynthOptions()>;
  SynthBackend(std::shared_ptr<MidiBackend> system, Options options);

  std::vector<std::string> input_names() override { return system_->input_names(); }
  std::vector<std::string> output_names() override;
  std::shared_ptr<MidiInputPort> open_input(const std::string& name) override {
    return system_->open_input(name);
  }
  // Throws MidiPortError with the reason when the synth cannot sound; the
  // reason stays for unavailable_reason() until an opening succeeds.
  std::shared_ptr<MidiOutputPort> open_output(const std::string& name) override;
  void set_input_wake(WakeSignal* wake) override { system_->set_input_wake(wake); }

  MidiBackend& system() { return *system_; }
  // [any] The synth last opened while it is alive: its owner may render it or
  // read its figures.
  std::shared_ptr<SynthOutputPort> synth() const;
  // [any] Why the synth could not open the last time it tried or was checked;
  // nothing when it opened or never tried.
  std::optional<std::string> unavailable_reason() const;
  // [any] Checks now whether the sound system takes the synth (opening and
  // closing it), remembers the answer for unavailable_reason() and returns it.
  std::optional<std::string> check_available();

 private:
  std::shared_ptr<MidiBackend> system_;
  Options options_;
  mutable std::mutex lock_;
  std::optional<std::string> unavailable_;  // under lock_
  std::weak_ptr<SynthOutputPort> opened_;   // under lock_
};

// True for the built-in synth's port name.
bool is_synth_port(const std::string& name);

}  // namespace talm
