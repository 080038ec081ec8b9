#include "app/command_line.h"

#include <utility>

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
      options.outputs.push_back(non_empty(reader.value(option), option));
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
         "  --out NAME          open this MIDI output (repeatable)\n"
         "  --virtual-ports     offer Talm's own ports \"Talm In\" and \"Talm MPE Out\"\n"
         "  --help              show this help\n"
         "  --version           show the version\n";
}

}  // namespace talm
