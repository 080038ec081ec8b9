/*
 * Carries out typed commands on the engine and cuts incoming bytes into the lines that hold them.
 * LineSplitter collects bytes until a newline completes a line; run_console_command then separates
 * the first word from its argument, checks the argument and acts. Bad input is answered with a
 * hint in the reply and changes nothing. Settings with an owner elsewhere are changed through the
 * callbacks in ConsoleSettings, other commands act on the engine directly.
 */
#include "app/console_commands.h"

#include <algorithm>
#include <optional>

#include "base/numbers.h"
#include "base/setting_ranges.h"
#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "engine/midi_learn.h"
#include "engine/mode_activation.h"
#include "engine/reference_notes.h"
#include "engine/tonic_operations.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

// Returns a view into the caller's text, not a copy, so that text must stay alive. A carriage
// return is dropped only at the end, where a "\r\n" line leaves one.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// "a4 0 is outside 300–500 Hz; nothing changed"
std::string outside_range(std::string_view command, std::string_view value,
                          const SettingRange& range) {
  return std::string(command) + " " + std::string(value) + " is outside " + range_text(range) +
         "; nothing changed";
}

std::optional<bool> on_or_off(std::string_view text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

// "flux on", "lock-bass off": the switch, or a hint when the word is wrong.
ConsoleReply set_switch(const std::function<void(bool)>& change, std::string_view name,
                        std::string_view argument) {
  // The word is checked before the callback, so a typing mistake gets its hint even where the
  // switch is not offered. Calling an empty std::function would throw, hence the second check.
  const auto on = on_or_off(argument);
  if (!on) return {std::string(name) + " needs on or off"};
  if (!change) return {std::string(name) + " cannot be changed here"};
  change(*on);
  return {std::string(name) + ": " + (*on ? "on" : "off")};
}

// "69", "A4" or "C#3" (C4 = 60); none for anything else.
std::optional<int> parse_note(std::string_view text) {
  // Text that reads as a number is settled here: 128 or 69.5 gives none and is not tried as a note
  // name.
  if (const auto number = parse_number(text)) {
    if (*number == static_cast<int>(*number) && *number >= 0 && *number <= 127) {
      return static_cast<int>(*number);
    }
    return std::nullopt;
  }
  // The first digit or minus sign separates name from octave, and something must stand before it.
  // "C#3" splits into "C#" and "3", "C-1" into "C" and "-1".
  const auto digits = text.find_first_of("-0123456789");
  if (digits == std::string_view::npos || digits == 0) return std::nullopt;
  const auto pc = note_index(text.substr(0, digits));
  const auto octave = parse_number(text.substr(digits));
  if (!pc || !octave || *octave != static_cast<int>(*octave)) return std::nullopt;
  // Octaves start at -1, hence the added 1: C#3 is (3 + 1) * 12 + 1 = 49 and C-1 is 0. G9 gives
  // 127, the highest note; G#9 would be 128 and is refused.
  const int note = (static_cast<int>(*octave) + 1) * 12 + *pc;
  if (note < 0 || note > 127) return std::nullopt;
  return note;
}

void update_reference_pitches(Engine& engine) {
  // The engine may have no reference notes, in which case there is nothing to update.
  if (ReferenceNotes* refs = engine.reference_notes.load()) refs->update_reference_pitches();
}

// "learn tuning Werckmeister III", "learn tonic D": arms MIDI learn; the
// worker prints the keys it binds when the control is played.
ConsoleReply start_learning(Engine& engine, std::string_view argument) {
  // Only the first blank splits, because tuning names contain blanks themselves: "tuning
  // Werckmeister III" gives the value "Werckmeister III".
  const auto blank = argument.find_first_of(" \t");
  const std::string_view what = argument.substr(0, blank);
  const std::string value(blank == std::string_view::npos ? "" : trim(argument.substr(blank)));
  nlohmann::json action;
  if (what == "tuning") {
    const auto names = list_tuning_names();
    if (std::find(names.begin(), names.end(), value) == names.end()) {
      return {"unknown tuning \"" + value + "\"; \"talm --list-tunings\" prints the valid names"};
    }
    action = {{"temper", value}};
  } else if (what == "tonic") {
    // "-" is no note name but is let through, and goes into the action as it stands.
    if (value != "-" && !note_index(value))
      return {"learn tonic needs a note: C, C#, D ... B or -"};
    action = {{"tonic", value}};
  } else {
    return {"learn needs tuning NAME or tonic NOTE"};
  }
  start_midi_learn(engine, action);
  return {"learn: play the control to bind to " + std::string(what) + " " + value};
}

ConsoleReply list_bindings(const Engine& engine) {
  const auto map = engine.bindings.get_map();
  if (map.empty()) return {"no bindings"};
  std::string text;
  for (auto it = map.begin(); it != map.end(); ++it) {
    // The newline goes before each binding but the first, so the text does not end in one.
    if (!text.empty()) text += '\n';
    text += it.key() + " -> " + it.value().dump();
  }
  return {text};
}

}  // namespace

ConsoleReply run_console_command(Engine& engine, std::string_view line,
                                 const ConsoleSettings& settings) {
  line = trim(line);
  if (line.empty()) return {};
  const auto blank = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, blank);
  // Trimmed again because several blanks may follow the word: "a4   442.5" gives the argument
  // "442.5". A word alone gives an empty argument.
  const std::string_view argument = blank == std::string_view::npos ? "" : trim(line.substr(blank));

  if (word == "quit" || word == "exit") return {"", true};
  if (word == "a4") {
    const auto hz = parse_number(argument);
    if (!hz) return {"a4 needs a frequency in Hz such as 442.5"};
    if (!A4_RANGE.contains(*hz)) return {outside_range("a4", argument, A4_RANGE)};
    const auto applied = set_a4_and_shift(engine, *hz);
    if (!applied) return {outside_range("a4", argument, A4_RANGE)};
    // Prints the value that set_a4_and_shift returned, so the user sees what was applied and not
    // what was typed.
    return {"A4 = " + format_fixed(*applied, 2) + " Hz"};
  }
  if (word == "tuning") {
    if (!activate_tuning_by_name(engine, argument)) {
      return {"unknown tuning \"" + std::string(argument) +
              "\"; \"talm --list-tunings\" prints the valid names"};
    }
    // Follows a successful switch only, so that the reference notes take their pitches from the
    // new tuning.
    update_reference_pitches(engine);
    return {"tuning: " + engine.tuning.get_mode_name()};
  }
  if (word == "flux") return set_switch(settings.toggle_flux, "flux", argument);
  if (word == "lock-bass") return set_switch(settings.toggle_lock_bass, "lock-bass", argument);
  if (word == "flux-time") {
    const auto ms = parse_number(argument);
    if (!ms) return {"flux-time needs a time in milliseconds such as 800"};
    if (!FLUX_TIME_RANGE.contains(*ms)) {
      return {outside_range("flux-time", argument, FLUX_TIME_RANGE)};
    }
    if (!settings.update_flux_time) return {"flux-time cannot be changed here"};
    settings.update_flux_time(*ms);
    // The time is read back from the engine after the callback, so the reply shows the value now
    // in force.
    return {"flux-time: " + format_fixed(engine.FLUX_TIME_MS.load(), 0) + " ms"};
  }
  if (word == "ref" || word == "ref-stop") {
    ReferenceNotes* refs = engine.reference_notes.load();
    const auto space = argument.find_first_of(" \t");
    const auto note = parse_note(argument.substr(0, space));
    std::optional<double> ms = ReferenceNotes::DEFAULT_DURATION_MS;
    // A time that is given replaces the default even when it cannot be read. "ref A4" keeps the
    // default and "ref A4 2000" plays 2000 ms, while "ref A4 x" leaves no time and gets the hint
    // below.
    if (space != std::string_view::npos) ms = parse_number(trim(argument.substr(space)));
    if (!note || !ms || !REFERENCE_NOTE_RANGE.contains(*ms) ||
        (word == "ref-stop" && space != std::string_view::npos)) {
      return {word == "ref" ? "ref needs a note (A4, C#3 or 69) and may take a time in ms"
                            : "ref-stop needs a note (A4, C#3 or 69)"};
    }
    if (refs == nullptr) return {"reference notes are not available"};
    if (word == "ref") {
      refs->play_reference_note(*note, static_cast<int>(*ms));
      return {"ref " + std::to_string(*note)};
    }
    refs->stop_reference_note(*note);
    return {"ref-stop " + std::to_string(*note)};
  }
  if (word == "tonic") {
    // Left empty for "none" and "-", which is how the tonic is cleared.
    std::optional<std::string> tonic;
    if (argument != "none" && argument != "-") {
      if (!note_index(argument)) return {"tonic needs a note name (C, C#, D ... B) or none"};
      tonic = std::string(argument);
    }
    on_tonic_changed_with_pitch_field_update(engine, tonic, engine.gui.load());
    return {"tonic: " + tonic.value_or("none")};
  }
  if (word == "learn") return start_learning(engine, argument);
  if (word == "bindings") return list_bindings(engine);
  // Without the callback "reopen" falls through to the list of commands, like an unknown word.
  if (word == "reopen" && settings.reopen_ports) {
    const int queued = settings.reopen_ports();
    return {queued == 0 ? "reopen: every saved port is open"
                        : "reopen: " + std::to_string(queued) + " port(s) queued"};
  }
  return {
      "commands: a4 HZ, tuning NAME, tonic NOTE|none, flux on|off, flux-time MS, "
      "lock-bass on|off, ref NOTE [MS], ref-stop NOTE, learn tuning NAME|tonic NOTE, "
      "bindings, reopen, quit"};
}

// Chunks need not match lines: "a4 4" followed by "42\nfl" yields the line "a4 442" and keeps "fl"
// for the next call. One chunk may also complete several lines.
void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Tested before appending, so the buffer never grows past the limit. A line of exactly 4096
    // bytes passes, counting any carriage return; one byte more switches to skipping until its
    // newline.
    if (!skipping_ && pending_.size() + piece.size() > MAX_CONSOLE_LINE_BYTES) {
      skipping_ = true;
      pending_.clear();
      pending_.shrink_to_fit();
    }
    if (!skipping_) pending_.append(piece);
    if (end == std::string_view::npos) return;
    ConsoleLine line;
    line.too_long = skipping_;
    if (!skipping_) {
      // The carriage return is looked for in the collected text, since it may have arrived in an
      // earlier chunk than the newline.
      if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
      line.text = std::move(pending_);
    }
    lines_.push_back(std::move(line));
    // A moved-from string has no guaranteed content, so it is cleared before the next line is
    // collected in it.
    pending_.clear();
    skipping_ = false;
    bytes.remove_prefix(end + 1);
  }
}

// Lines come out in the order they arrived, including those marked too long, so a caller should
// keep asking until it gets none.
std::optional<ConsoleLine> LineSplitter::next_line() {
  if (lines_.empty()) return std::nullopt;
  ConsoleLine line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

}  // namespace talm
