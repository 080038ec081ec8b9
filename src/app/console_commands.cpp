#include "app/console_commands.h"

#include "engine/engine.h"
#include "engine/numbers.h"
#include "tuning/a4_reference.h"
#include "tuning/mode_activation.h"
#include "tuning/note_names.h"
#include "tuning/tonic_operations.h"

namespace talm {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

ConsoleReply run_console_command(Engine& engine, std::string_view line) {
  line = trim(line);
  if (line.empty()) return {};
  const auto blank = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, blank);
  const std::string_view argument = blank == std::string_view::npos ? "" : trim(line.substr(blank));

  if (word == "quit" || word == "exit") return {"", true};
  if (word == "a4") {
    const auto applied = set_a4_and_shift(engine, argument);
    if (!applied) return {"a4 needs a frequency in Hz such as 442.5"};
    return {"A4 = " + format_fixed(*applied, 2) + " Hz"};
  }
  if (word == "tuning") {
    if (!activate_tuning_by_name(engine, argument)) {
      return {"unknown tuning \"" + std::string(argument) +
              "\"; \"talm --list-tunings\" prints the valid names"};
    }
    return {"tuning: " + engine.tuning.get_mode_name()};
  }
  if (word == "tonic") {
    std::optional<std::string> tonic;
    if (argument != "none" && argument != "-") {
      if (!note_index(argument)) return {"tonic needs a note name (C, C#, D ... B) or none"};
      tonic = std::string(argument);
    }
    on_tonic_changed_with_pitch_field_update(engine, tonic, engine.gui.load());
    return {"tonic: " + tonic.value_or("none")};
  }
  return {"commands: a4 HZ, tuning NAME, tonic NOTE, tonic none, quit"};
}

bool LineSplitter::next_line(std::string& line) {
  const auto end = pending_.find('\n');
  if (end == std::string::npos) return false;
  line = pending_.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  pending_.erase(0, end + 1);
  return true;
}

}  // namespace talm
