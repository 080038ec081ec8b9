// What the window asks of the MIDI ports: which exist, which are open, opening
// and closing one, MIDI thru, and each port's settings. The MIDI ports panel
// and the binding dialog use it; the program implements it over the engine.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prefs/port_prefs.h"
#include "ui/synth_control.h"

namespace talm {

using PortNames = std::vector<std::string>;
// Success flag and text: the port name on success, a catalogue message otherwise.
using PortAnswer = std::pair<bool, std::string>;

class PortsControl {
 public:
  virtual ~PortsControl() = default;

  virtual PortNames list_inputs() const = 0;
  virtual PortNames list_outputs() const = 0;
  virtual PortNames open_inputs() const = 0;
  virtual PortNames open_outputs() const = 0;

  // An opening is queued for the MIDI worker; a refusal answers at once.
  virtual PortAnswer connect_in(const std::string& name) = 0;
  virtual PortAnswer connect_out(const std::string& name) = 0;
  virtual PortAnswer disconnect_in(const std::string& name) = 0;
  virtual PortAnswer disconnect_out(const std::string& name) = 0;

  virtual void set_thru(bool on) = 0;
  // How an output is spoken to (MPE at a bend range, or MIDI Tuning
  // Standard); an open output reopens to follow a change.
  virtual OutputFormat output_format(const std::string& name) const = 0;
  virtual void set_output_format(const std::string& name, const OutputFormat& format) = 0;
  // The range of an input's pitch wheel, in semitones; takes effect at once.
  virtual int wheel_range(const std::string& name) const = 0;
  virtual void set_wheel_range(const std::string& name, int semitones) = 0;
  // Why a listed output cannot open now (the built-in synth without a sound
  // system), as a catalogue text; nothing for an output that can.
  virtual std::optional<std::string> unavailable_reason(const std::string& /*name*/) const {
    return std::nullopt;
  }
  // Looks again whether the outputs that could not open can now, for when the
  // player opens the list or asks to read it again. It may open a sound
  // system to see, so it is not for a timer.
  virtual void check_unavailable_outputs() {}
  // The built-in synthesiser's settings, when the system has it.
  virtual SynthControl* synth_control() { return nullptr; }
};

}  // namespace talm
