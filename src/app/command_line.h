// The options of the talm program.
//
//   talm --headless --midi-api jack --in "keyboard:out" --out "synth:in"
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi/backends/rtmidi_backend.h"
#include "prefs/port_prefs.h"

namespace talm {

struct CommandLine {
  bool headless = false;
  bool help = false;
  bool version = false;
  bool virtual_ports = false;
  std::optional<std::filesystem::path> data_dir;
  std::optional<MidiApi> midi_api;
  std::vector<std::string> inputs;   // --in, in the order given
  std::vector<std::string> outputs;  // --out, in the order given
  // --out NAME@RANGE or NAME@mts: how each named output is spoken to.
  std::map<std::string, OutputFormat> output_formats;
  bool list_tunings = false;
  std::optional<std::string> tuning;                 // any name activate_tuning_by_name accepts
  std::optional<std::string> tonic;                  // a note name
  std::optional<double> a4_hz;                       // within A4_RANGE
  std::optional<std::filesystem::path> tuning_file;  // a tuning file or a .scl, after --tuning
  // Listening: analyse a recording, run the tuner, list the audio inputs.
  std::optional<std::filesystem::path> analyse;
  bool tuner = false;
  bool list_audio_devices = false;
  std::optional<int> audio_device;  // PortAudio's device index
  int audio_channel = 1;            // 1-based
  // The built-in synthesiser, for this start and remembered for the next.
  std::optional<std::filesystem::path> sound_font;  // checked to be a SoundFont 2 file
  std::optional<int> synth_program;                 // General MIDI, 0..127
  std::optional<double> synth_gain;                 // 0..MAX_SYNTH_GAIN
  std::optional<bool> synth_reverb;
};

// A bad argument; the text says which and why.
class CommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options take their value as the next argument or after "=".
CommandLine parse_command_line(const std::vector<std::string>& arguments);
CommandLine parse_command_line(int argc, const char* const* argv);

// Exit status for bad arguments.
inline constexpr int EXIT_USAGE = 2;

}  // namespace talm
