#include "app/command_line.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/numbers.h"
#include "engine/mode_activation.h"
#include "prefs/port_prefs.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

// Splits "--name=value" and takes the value from the next argument otherwise.
class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  bool done() const { return index_ >= arguments_.size(); }

  // The next option name; its inline value, if any, is kept for value().
  std::string next() {
    std::string argument = arguments_[index_++];
    inline_value_.reset();
    if (argument.rfind("--", 0) == 0) {
      if (const auto eq = argument.find('='); eq != std::string::npos) {
        inline_value_ = argument.substr(eq + 1);
        argument.erase(eq);
      }
    }
    return argument;
  }

  std::string value(const std::string& option) {
    if (inline_value_) return *std::exchange(inline_value_, std::nullopt);
    if (done()) throw CommandLineError(option + " needs a value");
    return arguments_[index_++];
  }

  void no_value(const std::string& option) const {
    if (inline_value_) throw CommandLineError(option + " takes no value");
  }

 private:
  const std::vector<std::string>& arguments_;
  std::size_t index_ = 0;
  std::optional<std::string> inline_value_;
};

std::string non_empty(std::string value, const std::string& option) {
  if (value.find_first_not_of(" \t") == std::string::npos) {
    throw CommandLineError(option + " needs a non-empty value");
  }
  return value;
}

// "synth:in@24": the output and its bend range; "synth:in@mts": the output in
// MIDI Tuning Standard. An @ followed by anything else belongs to the name.
std::pair<std::string, std::optional<OutputFormat>> output_with_format(const std::string& value) {
  const auto at = value.rfind('@');
  if (at == std::string::npos) return {value, std::nullopt};
  const std::string suffix = value.substr(at + 1);
  const bool mts = suffix == "mts" || suffix == "MTS";
  const bool numeric =
      !suffix.empty() && suffix.find_first_not_of("0123456789+-.") == std::string::npos;
  if (!numeric && !mts && !suffix.empty()) return {value, std::nullopt};
  const std::string name = non_empty(value.substr(0, at), "--out");
  if (mts) return {name, OutputFormat{.mts = true}};
  const auto range = parse_number(suffix);
  if (!range || *range != std::floor(*range) || !is_output_bend_range(static_cast<int>(*range))) {
    throw CommandLineError("--out " + value +
                           ": the bend range must be 2, 12, 24, 48 or 96 semitones, or \"mts\", "
                           "not \"" +
                           suffix + "\"");
  }
  return {name, OutputFormat{static_cast<int>(*range), false}};
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine options;
  ArgumentReader reader(arguments);
  while (!reader.done()) {
    const std::string option = reader.next();
    if (option == "--headless") {
      reader.no_value(option);
      options.headless = true;
    } else if (option == "--help" || option == "-h") {
      reader.no_value(option);
      options.help = true;
    } else if (option == "--version") {
      reader.no_value(option);
      options.version = true;
    } else if (option == "--virtual-ports") {
      reader.no_value(option);
      options.virtual_ports = true;
    } else if (option == "--data-dir") {
      options.data_dir = non_empty(reader.value(option), option);
    } else if (option == "--midi-api") {
      const std::string value = reader.value(option);
      options.midi_api = parse_midi_api(value);
      if (!options.midi_api)
        throw CommandLineError("--midi-api must be alsa or jack, not \"" + value + "\"");
    } else if (option == "--in") {
      options.inputs.push_back(non_empty(reader.value(option), option));
    } else if (option == "--out") {
      auto [name, format] = output_with_format(non_empty(reader.value(option), option));
      if (format) options.output_formats[name] = *format;
      options.outputs.push_back(std::move(name));
    } else if (option == "--list-tunings") {
      reader.no_value(option);
      options.list_tunings = true;
    } else if (option == "--tuning") {
      const std::string name = reader.value(option);
      const auto names = list_tuning_names();
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        throw CommandLineError("unknown tuning \"" + name +
                               "\"; \"talm --list-tunings\" prints the valid names");
      }
      options.tuning = name;
    } else if (option == "--tonic") {
      const std::string note = reader.value(option);
      if (!note_index(note)) {
        throw CommandLineError("unknown tonic \"" + note +
                               "\"; use one of C C# D D# E F F# G G# A A# B");
      }
      options.tonic = note;
    } else if (option == "--a4") {
      const std::string value = reader.value(option);
      options.a4_hz = parse_number(value);
      if (!options.a4_hz) {
        throw CommandLineError("--a4 needs a frequency in Hz such as 442 or 442.5, not \"" + value +
                               "\"");
      }
    } else if (option == "--tuning-file") {
      options.tuning_file = non_empty(reader.value(option), option);
    } else if (option == "--analyse" || option == "--analyze") {
      options.analyse = non_empty(reader.value(option), option);
    } else if (option == "--tuner") {
      reader.no_value(option);
      options.tuner = true;
    } else if (option == "--list-audio-devices") {
      reader.no_value(option);
      options.list_audio_devices = true;
    } else if (option == "--audio-device" || option == "--audio-channel") {
      const std::string value = reader.value(option);
      const auto number = parse_number(value);
      if (!number || *number != std::floor(*number) ||
          *number < (option == "--audio-device" ? 0 : 1) || *number > 4096) {
        std::string message = option + " needs a whole number";
        message += option == "--audio-device" ? " from --list-audio-devices" : " from 1";
        message.append(", not \"").append(value).append("\"");
        throw CommandLineError(message);
      }
      if (option == "--audio-device") {
        options.audio_device = static_cast<int>(*number);
      } else {
        options.audio_channel = static_cast<int>(*number);
      }
    } else {
      throw CommandLineError("unknown argument \"" + option + "\"");
    }
  }
  return options;
}

CommandLine parse_command_line(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return parse_command_line(arguments);
}

std::string usage_text() {
  return "Usage: talm [options]\n"
         "\n"
         "Talm retunes a MIDI keyboard: every key is sent as an MPE note bent to the\n"
         "pitch of the chosen tuning.\n"
         "\n"
         "Options:\n"
         "  --headless          run the engine without a window until Ctrl+C or SIGTERM\n"
         "  --data-dir DIR      program folder for the preference files\n"
         "                      (default: $TALM_HOME, else the program's folder if\n"
         "                      writable, else ~/.local/share/talm)\n"
         "  --midi-api API      alsa or jack (default: $TALM_MIDI_API, else ALSA when its\n"
         "                      sequencer works, else JACK)\n"
         "  --in NAME           open this MIDI input (repeatable)\n"
         "  --out NAME[@RANGE]  open this MIDI output (repeatable), bending at RANGE\n"
         "                      semitones: 2, 12, 24, 48 (default) or 96; NAME@mts\n"
         "                      tunes it with MIDI Tuning Standard messages instead\n"
         "  --virtual-ports     offer Talm's own ports \"Talm In\" and \"Talm MPE Out\"\n"
         "  --tuning NAME       play this tuning (a temperament, synonym or world scale,\n"
         "                      \"12-TET\", \"Groven\", \"Mild Konsonans\" or \"Streng "
         "Konsonans\");\n"
         "                      it is remembered like a menu choice\n"
         "  --tonic NOTE        the tonic the tuning is built on: C, C#, D ... B\n"
         "  --a4 HZ             the A4 reference, 300 to 500 Hz (default 440)\n"
         "  --tuning-file FILE  play a tuning file (.json) or a 12-note Scala scale (.scl,\n"
         "                      with the .kbm of the same name beside it when there is\n"
         "                      one) as user targets on the tonic\n"
         "  --list-tunings      print every tuning name and stop\n"
         "  --analyse FILE      measure the temperament of a recording (WAV, FLAC, OGG ...),\n"
         "                      print it and stop\n"
         "  --tuner             listen to an audio input and print note, frequency, the\n"
         "                      reference of the tuning and the deviation until Ctrl+C\n"
         "  --audio-device N    the tuner's input, a number from --list-audio-devices\n"
         "  --audio-channel C   the input's channel, from 1 (default 1)\n"
         "  --list-audio-devices  print the audio inputs and stop\n"
         "  --help              show this help\n"
         "  --version           show the version\n"
         "\n"
         "While Talm runs without a window it reads commands from standard input:\n"
         "  a4 HZ               change A4; sounding notes follow at once\n"
         "  tuning NAME         switch the tuning\n"
         "  flux on|off         glide when an automatic mode retunes sounding notes\n"
         "  flux-time MS        the glide time in milliseconds\n"
         "  lock-bass on|off    keep the lowest note still while a consonance mode retunes\n"
         "  ref NOTE [MS]       sound a reference note (A4, C#3 or 69) for MS ms (500)\n"
         "  ref-stop NOTE       stop it\n"
         "  tonic NOTE          set the tonic (C, C#, D ... B); in Groven mode its field\n"
         "  tonic none          clear the tonic; Groven chooses among all twelve fields\n"
         "  learn tuning NAME   bind the next control played (a pad, pedal, key or\n"
         "                      program change) to a tuning; the keys bound are printed\n"
         "  learn tonic NOTE    the same for a tonic (C, C#, D ... B, or - for none)\n"
         "  bindings            list the bindings\n"
         "  quit                stop, as Ctrl+C does\n";
}

}  // namespace talm
