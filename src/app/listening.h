// The listening commands of the talm program: --analyse, --tuner and
// --list-audio-devices. Each returns the process exit status.
#pragma once

#include "app/command_line.h"

namespace talm {

// Prints the measured profile and returns 0, or prints why not and returns 1.
int run_analyse(const CommandLine& options);
// One line per report of the tuner until SIGINT or SIGTERM.
int run_tuner(const CommandLine& options);
int run_list_audio_devices();

}  // namespace talm
