// How the built-in synthesiser sounds: its sound font, General MIDI program,
// gain and reverb.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace talm {

// The port name of the built-in synthesiser, as the outputs list shows it and
// midi_ports.json and `--out` name it.
inline constexpr const char* SYNTH_PORT_NAME = "Talm Synth";

// The General MIDI font the system package installs.
inline constexpr const char* DEFAULT_SOUND_FONT = "/usr/share/sounds/sf2/default-GM.sf2";

struct SynthSettings {
  std::filesystem::path sound_font = DEFAULT_SOUND_FONT;
  int program = 0;    // General MIDI, 0..127: acoustic grand piano
  double gain = 0.5;  // FluidSynth's master gain, 0..10
  bool reverb = true;
  bool operator==(const SynthSettings&) const = default;
};

inline constexpr double MAX_SYNTH_GAIN = 10.0;

// Why `path` cannot serve as a sound font (missing, unreadable, not a
// SoundFont 2 file), or nothing when it can. Reads only the file's header.
std::optional<std::string> sound_font_problem(const std::filesystem::path& path);

}  // namespace talm
