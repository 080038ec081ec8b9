// Talm without a window: the engine, the MIDI worker and the ports run until
// SIGINT, SIGTERM, SIGHUP or `quit`, then every output is silenced (All Notes
// Off, the pedal up), the ports close and midi_ports.json keeps them for the
// next start. SIGTSTP silences the outputs before the process stops.
#pragma once

#include "app/command_line.h"

namespace talm {

// Returns the process exit status.
int run_headless(const CommandLine& options);

}  // namespace talm
