// Turns an opened output into one that speaks the format chosen for it.
#pragma once

#include <memory>

#include "midi/midi_port.h"
#include "prefs/port_prefs.h"

namespace talm {

// The port itself for the MPE default; otherwise a port that translates the
// engine's MPE stream into the chosen format before it reaches the device.
std::shared_ptr<MidiOutputPort> format_output(std::shared_ptr<MidiOutputPort> port,
                                              const OutputFormat& format);

}  // namespace talm
