// The built-in synthesiser in the program: its settings, remembered in the
// program folder as synth.json, and the MIDI system with "Talm Synth" added.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "midi/backends/rtmidi_backend.h"
#include "synth/synth_backend.h"
#include "synth/synth_settings.h"

namespace talm {

inline constexpr const char* SYNTH_SETTINGS_FILE = "synth.json";

// [window] What synth.json in `folder` holds; the defaults for what it lacks
// or holds out of range (or without the file).
SynthSettings load_synth_settings(const std::filesystem::path& folder);
void save_synth_settings(const std::filesystem::path& folder, const SynthSettings& settings);
// The settings with the command line's choices applied.
SynthSettings with_command_line(SynthSettings saved, const CommandLine& options);

// With JACK MIDI the synth is a JACK client of the same server; otherwise it
// plays through the desktop's sound system.
SynthAudio synth_audio_for(MidiApi api);

// [window] `system` with "Talm Synth" first among its outputs, playing the
// settings of `folder` (read each time it opens) through the sound system that
// goes with `api`. The command line's choices are saved there first, and
// whether the synth can sound is checked once.
std::shared_ptr<SynthBackend> with_builtin_synth(std::shared_ptr<MidiBackend> system, MidiApi api,
                                                 const std::filesystem::path& folder,
                                                 const CommandLine& options);

// On a first start (no midi_ports.json yet) with no output asked for and none
// listed but the synth, the synth opens, when it can sound, so that a
// keyboard alone is heard.
bool opens_synth_on_first_start(bool ports_saved, bool synth_available,
                                const std::vector<std::string>& asked_outputs,
                                const std::vector<std::string>& listed_outputs);

}  // namespace talm
