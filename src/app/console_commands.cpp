#include "app/console_commands.h"

#include <optional>

#include "engine/engine.h"
#include "engine/numbers.h"
#include "tuning/a4_reference.h"
#include "tuning/mode_activation.h"

namespace talm {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<bool> on_or_off(std::string_view text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

// "flux on", "lock-bass off": the switch, or a hint when the word is wrong.
ConsoleReply set_switch(const std::function<void(bool)>& change, std::string_view name,
                        std::string_view argument) {
  const auto on = on_or_off(argument);
  if (!on) return {std::string(name) + " needs on or off"};
  if (!change) return {std::string(name) + " cannot be changed here"};
  change(*on);
  return {std::string(name) + ": " + (*on ? "on" : "off")};
}

}  // namespace

ConsoleReply run_console_command(Engine& engine, std::string_view line,
                                 const ConsoleSettings& settings) {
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
  if (word == "flux") return set_switch(settings.toggle_flux, "flux", argument);
  if (word == "lock-bass") return set_switch(settings.toggle_lock_bass, "lock-bass", argument);
  if (word == "flux-time") {
    const auto ms = parse_number(argument);
    if (!ms || *ms < 0.0) return {"flux-time needs a time in milliseconds such as 800"};
    if (!settings.update_flux_time) return {"flux-time cannot be changed here"};
    settings.update_flux_time(*ms);
    return {"flux-time: " + format_fixed(engine.FLUX_TIME_MS.load(), 0) + " ms"};
  }
  return {"commands: a4 HZ, tuning NAME, flux on|off, flux-time MS, lock-bass on|off, quit"};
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
