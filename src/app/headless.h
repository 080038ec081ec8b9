// Talm without a window: the engine, the MIDI worker and the ports run until
// SIGINT or SIGTERM, then every output gets All Notes Off, the ports close and
// midi_ports.json keeps them for the next start.
#pragma once

#include "app/command_line.h"

namespace talm {

// Returns the process exit status.
int run_headless(const CommandLine& options);

}  // namespace talm
