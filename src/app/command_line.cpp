/*
 * Turns the program's arguments into a CommandLine, checking values as they are read. A small
 * reader hands out one option name at a time, and the parser's matching branch then asks it for a
 * value or insists that there is none. The first bad argument throws a CommandLineError, so a
 * caller gets either a complete set of options or none. Options given twice keep the last value,
 * except that inputs and outputs add up in order.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/numbers.h"
#include "base/setting_ranges.h"
#include "engine/mode_activation.h"
#include "prefs/port_prefs.h"
#include "synth/synth_settings.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

// Splits "--name=value" and takes the value from the next argument otherwise.
class ArgumentReader {
 public:
  // Keeps a reference to the list, which must outlive the reader.
  explicit ArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  bool done() const { return index_ >= arguments_.size(); }

  // The next option name; its inline value, if any, is kept for value().
  std::string next() {
    // Call this only while done() is false; the index is not checked here.
    std::string argument = arguments_[index_++];
    inline_value_.reset();
    if (argument.rfind("--", 0) == 0) {
      // The first "=" splits, so a value may contain more of them: "--tuning-file=a=b.scl" gives
      // "a=b.scl". A single-dash argument is not split, so "-h=1" stays whole and is reported as
      // unknown.
      if (const auto eq = argument.find('='); eq != std::string::npos) {
        inline_value_ = argument.substr(eq + 1);
        argument.erase(eq);
      }
    }
    return argument;
  }

  std::string value(const std::string& option) {
    // The inline value is emptied as it is taken, so it is handed out once.
    if (inline_value_) return *std::exchange(inline_value_, std::nullopt);
    if (done()) throw CommandLineError(option + " needs a value");
    // The next argument is taken whatever it looks like: "--in --headless" names an input
    // "--headless" and does not set the switch.
    return arguments_[index_++];
  }

  // Switches call this so that "--headless=no" is an error instead of quietly turning the switch
  // on.
  void no_value(const std::string& option) const {
    if (inline_value_) throw CommandLineError(option + " takes no value");
  }

 private:
  const std::vector<std::string>& arguments_;
  std::size_t index_ = 0;
  std::optional<std::string> inline_value_;
};

// Refuses a value made up of nothing but spaces and tabs. Other values come back as given, with
// their outer blanks kept, since port and file names may contain them.
std::string non_empty(std::string value, const std::string& option) {
  if (value.find_first_not_of(" \t") == std::string::npos) {
    throw CommandLineError(option + " needs a non-empty value");
  }
  return value;
}

// "synth:in@24": the output and its bend range; "synth:in@mts": the output in
// MIDI Tuning Standard. An @ followed by anything else belongs to the name.
std::pair<std::string, std::optional<OutputFormat>> output_with_format(const std::string& value) {
  // The last @ is the one that counts, so "a@b@24" is the output "a@b" with range 24.
  const auto at = value.rfind('@');
  if (at == std::string::npos) return {value, std::nullopt};
  const std::string suffix = value.substr(at + 1);
  const bool mts = suffix == "mts" || suffix == "MTS";
  const bool numeric =
      !suffix.empty() && suffix.find_first_not_of("0123456789+-.") == std::string::npos;
  // An empty suffix, as in "synth:in@", is not treated as part of the name; it goes on to the
  // range check below.
  if (!numeric && !mts && !suffix.empty()) return {value, std::nullopt};
  const std::string name = non_empty(value.substr(0, at), "--out");
  if (mts) return {name, OutputFormat{.mts = true}};
  const auto range = parse_number(suffix);
  // The order matters: the number must exist before it is read, and must be whole before the cast,
  // or 24.5 would pass as 24. The ranges listed in the message have to be kept in step with
  // is_output_bend_range.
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
      // The result is stored before it is tested, which is harmless because the throw discards the
      // whole set of options.
      if (!options.midi_api)
        throw CommandLineError("--midi-api must be alsa or jack, not \"" + value + "\"");
    } else if (option == "--in") {
      options.inputs.push_back(non_empty(reader.value(option), option));
    } else if (option == "--out") {
      auto [name, format] = output_with_format(non_empty(reader.value(option), option));
      // The format is filed under the name before the name is moved into the list on the next
      // line; the other way round the key would be a moved-from string. If an output is repeated,
      // a later format replaces the earlier one, and a repeat without a format leaves it in place.
      if (format) options.output_formats[name] = *format;
      options.outputs.push_back(std::move(name));
    } else if (option == "--list-tunings") {
      reader.no_value(option);
      options.list_tunings = true;
    } else if (option == "--tuning") {
      const std::string name = reader.value(option);
      // Checking against the list here stops a misspelt name before anything has started.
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
      // Two separate checks give two messages: text that is no number is told what to type, and a
      // number out of range is told the limits.
      if (!A4_RANGE.contains(*options.a4_hz)) {
        throw CommandLineError("--a4 " + value + " is outside " + range_text(A4_RANGE));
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
      // Devices count from 0 and channels from 1, so "--audio-device 0" is accepted and
      // "--audio-channel 0" is refused. The upper bound also keeps the number well within an int
      // for the casts below.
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
    } else if (option == "--sound-font") {
      const std::filesystem::path font = non_empty(reader.value(option), option);
      // The font is examined during parsing, so a file that cannot be used is reported with its
      // reason and never reaches the stored settings.
      if (const auto problem = sound_font_problem(font))
        throw CommandLineError("--sound-font: " + *problem);
      options.sound_font = font;
    } else if (option == "--synth-program") {
      const std::string value = reader.value(option);
      const auto number = parse_number(value);
      // Fractions are refused rather than cut off: 12.5 is an error, not program 12.
      if (!number || *number != std::floor(*number) || *number < 0 || *number > 127) {
        throw CommandLineError(
            "--synth-program needs a General MIDI program from 0 to 127, not \"" + value + "\"");
      }
      options.synth_program = static_cast<int>(*number);
    } else if (option == "--synth-gain") {
      const std::string value = reader.value(option);
      const auto gain = parse_number(value);
      // The limit comes from MAX_SYNTH_GAIN but the message spells out 10, so the two must be
      // changed together.
      if (!gain || *gain < 0.0 || *gain > MAX_SYNTH_GAIN) {
        throw CommandLineError("--synth-gain needs a gain from 0 to 10, not \"" + value + "\"");
      }
      options.synth_gain = *gain;
    } else if (option == "--synth-reverb") {
      const std::string value = reader.value(option);
      if (value != "on" && value != "off") {
        throw CommandLineError("--synth-reverb must be on or off, not \"" + value + "\"");
      }
      // Anything but the two words has thrown by now, so a value other than "on" can only be
      // "off".
      options.synth_reverb = value == "on";
    } else {
      throw CommandLineError("unknown argument \"" + option + "\"");
    }
  }
  return options;
}

CommandLine parse_command_line(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  // Starts at 1 because argv[0] holds the program's name.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return parse_command_line(arguments);
}

}  // namespace talm
