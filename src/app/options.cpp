/*
 * Two constant tables, one of options and one of console commands, are turned into three texts:
 * the help, the roff manual page and a bash completion script. The help lays its words out in
 * columns through help_entry and wrap; the manual page escapes the table texts with roff and
 * leaves line filling to the formatter; the completion groups option names by their OptionValue
 * into the branches of a shell case. The generators read constant data and keep no state, so they
 * can be called in any order. A new option row reaches all three texts, while the manual's
 * sections on environment, files and exit status are written by hand.
 */
#include "app/options.h"

#include <array>
#include <sstream>
#include <utility>

namespace talm {
namespace {

// The order of the rows is the order in every generated text, and the array's size follows from
// them. A row that names no OptionValue is a switch: its name is offered for completion, but it
// gets no case branch. The last field is read for OptionValue::words alone and is split at spaces,
// so a choice cannot contain one.
constexpr std::array OPTIONS{
    OptionInfo{"--headless", "", "",
               "run the engine without a window until Ctrl+C, SIGTERM or SIGHUP"},
    OptionInfo{"--data-dir", "", "DIR",
               "program folder for the preference files (default: $TALM_HOME, else the "
               "program's folder if writable, else ~/.local/share/talm)",
               OptionValue::directory},
    OptionInfo{"--midi-api", "", "API",
               "alsa or jack (default: $TALM_MIDI_API, else ALSA when its sequencer works, else "
               "JACK)",
               OptionValue::words, "alsa jack"},
    OptionInfo{"--in", "", "NAME", "open this MIDI input (repeatable)", OptionValue::text},
    OptionInfo{"--out", "", "NAME[@RANGE]",
               "open this MIDI output (repeatable), bending at RANGE semitones: 2, 12, 24, 48 "
               "(default) or 96; NAME@mts tunes it with MIDI Tuning Standard messages instead",
               OptionValue::text},
    OptionInfo{"--sound-font", "", "FILE",
               "the built-in synthesiser \"Talm Synth\" plays this SoundFont 2 file (default: "
               "the General MIDI font of the system); remembered",
               OptionValue::file},
    OptionInfo{"--synth-program", "", "N",
               "the General MIDI program the built-in synthesiser plays, 0 to 127 (default 0, "
               "acoustic grand piano); remembered",
               OptionValue::text},
    OptionInfo{"--synth-gain", "", "G",
               "the built-in synthesiser's gain, 0 to 10 (default 0.5); remembered",
               OptionValue::text},
    OptionInfo{"--synth-reverb", "", "ON",
               "the built-in synthesiser's reverb, on (default) or off; remembered",
               OptionValue::words, "on off"},
    OptionInfo{"--virtual-ports", "", "",
               "offer Talm's own ports \"Talm In\" and \"Talm MPE Out\""},
    OptionInfo{"--tuning", "", "NAME",
               "play this tuning (a temperament, synonym or world scale, \"12-TET\", \"Groven\", "
               "\"Mild Konsonans\" or \"Streng Konsonans\"); it is remembered like a menu choice",
               OptionValue::tunings},
    OptionInfo{"--tonic", "", "NOTE", "the tonic the tuning is built on: C, C#, D ... B",
               OptionValue::words, "C C# D D# E F F# G G# A A# B"},
    OptionInfo{"--a4", "", "HZ", "the A4 reference, 300 to 500 Hz (default 440)",
               OptionValue::text},
    OptionInfo{"--tuning-file", "", "FILE",
               "play a tuning file (.json) or a 12-note Scala scale (.scl, with the .kbm of the "
               "same name beside it when there is one) as user targets on the tonic",
               OptionValue::file},
    OptionInfo{"--list-tunings", "", "", "print every tuning name and stop"},
    OptionInfo{"--analyse", "", "FILE",
               "measure the temperament of a recording (WAV, FLAC, OGG ...), print it and stop",
               OptionValue::file},
    OptionInfo{"--tuner", "", "",
               "listen to an audio input and print note, frequency, the reference of the tuning "
               "and the deviation until Ctrl+C"},
    OptionInfo{"--audio-device", "", "N", "the tuner's input, a number from --list-audio-devices",
               OptionValue::text},
    OptionInfo{"--audio-channel", "", "C", "the input's channel, from 1 (default 1)",
               OptionValue::text},
    OptionInfo{"--list-audio-devices", "", "", "print the audio inputs and stop"},
    OptionInfo{"--help", "-h", "", "show this help"},
    OptionInfo{"--version", "", "", "show the version"},
};

// These rows are documentation and carry no handler: adding one describes a command in the help
// and the manual but does not make it work.
constexpr std::array COMMANDS{
    ConsoleCommandInfo{"a4 HZ", "change A4, 300 to 500 Hz; sounding notes follow at once"},
    ConsoleCommandInfo{"tuning NAME", "switch the tuning"},
    ConsoleCommandInfo{"flux on|off", "glide when an automatic mode retunes sounding notes"},
    ConsoleCommandInfo{"flux-time MS", "the glide time in milliseconds, 0 to 10000"},
    ConsoleCommandInfo{"lock-bass on|off",
                       "keep the lowest note still while a consonance mode retunes"},
    ConsoleCommandInfo{"ref NOTE [MS]", "sound a reference note (A4, C#3 or 69) for MS ms (500)"},
    ConsoleCommandInfo{"ref-stop NOTE", "stop it"},
    ConsoleCommandInfo{"tonic NOTE", "set the tonic (C, C#, D ... B); in Groven mode its field"},
    ConsoleCommandInfo{"tonic none", "clear the tonic; Groven chooses among all twelve fields"},
    ConsoleCommandInfo{"learn tuning NAME",
                       "bind the next control played (a pad, pedal, key or program change) to a "
                       "tuning; the keys bound are printed"},
    ConsoleCommandInfo{"learn tonic NOTE", "the same for a tonic (C, C#, D ... B, or - for none)"},
    ConsoleCommandInfo{"bindings", "list the bindings"},
    ConsoleCommandInfo{"quit", "stop, as Ctrl+C does"},
};

constexpr std::string_view SUMMARY =
    "MIDI retuner for live playing in historical temperaments and pure intervals";
constexpr std::string_view DESCRIPTION =
    "Talm retunes a MIDI keyboard: every key is sent as an MPE note bent to the pitch of the "
    "chosen tuning.";
constexpr std::string_view COMMANDS_INTRO =
    "While Talm runs without a window it reads commands from standard input:";

constexpr std::size_t HELP_WIDTH = 80;
constexpr std::size_t HELP_INDENT = 22;  // where the texts start

// The help row gives "-h, --help" and the folder row "--data-dir DIR".
std::string option_label(const OptionInfo& option) {
  std::string label;
  if (!option.short_name.empty()) label.append(option.short_name).append(", ");
  label += option.name;
  if (!option.value_name.empty()) label.append(" ").append(option.value_name);
  return label;
}

// `line` continued by the words of `text`, wrapped to lines indented by
// `indent`.
void wrap(std::ostringstream& out, std::string line, std::size_t indent, std::string_view text) {
  // False even though `line` may already hold a label, because the label's padding already
  // separates it from the first word. The first word on a line is placed without a width check, so
  // a word wider than the line is printed whole instead of being cut.
  bool line_has_text = false;
  std::istringstream words{std::string(text)};
  for (std::string word; words >> word;) {
    // The 1 stands for the space before the word. A line of 70 characters takes a word of 8 (70 +
    // 1 + 8 = 79) but not one of 9, so wrapped lines end at 79 characters at most.
    if (line_has_text && line.size() + 1 + word.size() >= HELP_WIDTH) {
      out << line << '\n';
      line = std::string(indent, ' ');
      line_has_text = false;
    }
    if (line_has_text) line += ' ';
    line += word;
    line_has_text = true;
  }
  // The last line is still pending here. With an empty text this prints the label alone.
  out << line << '\n';
}

// "  label   text"; a label too long for its column keeps two spaces before
// the text.
void help_entry(std::ostringstream& out, std::string_view label, std::string_view text) {
  std::string line = "  " + std::string(label);
  // "  --in NAME" has 11 characters, so 11 spaces follow and the text starts at column 22. A label
  // line of 20 still fits; from 21 on the first text line starts further right, while its
  // continuation lines keep to column 22.
  line += line.size() + 2 <= HELP_INDENT ? std::string(HELP_INDENT - line.size(), ' ') : "  ";
  wrap(out, std::move(line), HELP_INDENT, text);
}

// Text as roff reads it: backslashes and minus signs escaped, a leading
// period or apostrophe kept from being read as a request.
std::string roff(std::string_view text) {
  // One pass over the input, so that the backslash of an escape added here is not escaped a second
  // time.
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // The inserted escape prints nothing. Checking the first character is enough for the table
  // texts, which hold no line breaks.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// "NAME[@RANGE]" with the placeholders in italics.
std::string roff_value(std::string_view value) {
  // The font switches are added after roff has run; escaped with the rest, they would show up as
  // text.
  return "\\fI" + roff(value) + "\\fR";
}

// The words of a bash case pattern and of compgen -W, one per line.
std::string newline_list(std::string_view words) {
  // The completion script sets IFS to a newline, so "on off" left as it is would be offered as one
  // choice. Here it becomes two lines, and thus two choices.
  std::string out;
  std::istringstream in{std::string(words)};
  for (std::string word; in >> word;) {
    if (!out.empty()) out += '\n';
    out += word;
  }
  return out;
}

// Joins the names for one branch: OptionValue::file gives "--sound-font|--tuning-file|--analyse".
// A value that no row uses gives an empty pattern, which is a syntax error in the script, so each
// kind bash_completion asks for needs at least one row.
std::string case_pattern(OptionValue value) {
  std::string pattern;
  for (const auto& option : OPTIONS) {
    if (option.value != value) continue;
    if (!pattern.empty()) pattern += '|';
    pattern += option.name;
  }
  return pattern;
}

}  // namespace

// The span refers to a constant of static storage and stays valid for the whole run.
std::span<const OptionInfo> program_options() {
  return OPTIONS;
}

std::span<const ConsoleCommandInfo> console_command_infos() {
  return COMMANDS;
}

std::string usage_text() {
  std::ostringstream out;
  out << "Usage: talm [options]\n\n";
  // An empty first line and no indent make wrap fill a plain paragraph.
  wrap(out, "", 0, DESCRIPTION);
  out << "\nOptions:\n";
  for (const auto& option : OPTIONS) help_entry(out, option_label(option), option.text);
  out << '\n' << COMMANDS_INTRO << '\n';
  for (const auto& command : COMMANDS) help_entry(out, command.syntax, command.text);
  return out.str();
}

std::string man_page(std::string_view version) {
  std::ostringstream out;
  // The third .TH argument, the date, is left empty, so the page depends on the version and the
  // tables alone. The version is escaped too: 1.2-3 becomes 1.2\-3. Hyphenation and justification
  // are switched off, so that option names are not broken at line ends.
  out << ".TH TALM 1 \"\" \"talm " << roff(version) << "\" \"User Commands\"\n"
      << ".nh\n.ad l\n"
      << ".SH NAME\ntalm \\- " << roff(SUMMARY) << '\n'
      << ".SH SYNOPSIS\n.B talm\n[\\fIoptions\\fR]\n"
      << ".SH DESCRIPTION\n"
      << roff(DESCRIPTION) << '\n'
      << ".PP\nWithout \\fB\\-\\-headless\\fR and the options that print something and stop, "
         "Talm opens its window. It remembers the last tuning and the open MIDI ports in its "
         "program folder and brings them back at the next start.\n"
      << ".SH OPTIONS\n";
  // .TP takes the next line as the tag and what follows as its indented body. The short name, long
  // name and value must therefore stay on one output line, and the newline before the text ends
  // the tag.
  for (const auto& option : OPTIONS) {
    out << ".TP\n";
    if (!option.short_name.empty()) out << "\\fB" << roff(option.short_name) << "\\fR, ";
    out << "\\fB" << roff(option.name) << "\\fR";
    if (!option.value_name.empty()) out << ' ' << roff_value(option.value_name);
    out << '\n' << roff(option.text) << '\n';
  }
  out << ".SH COMMANDS\n" << roff(COMMANDS_INTRO) << '\n';
  for (const auto& command : COMMANDS) {
    // The whole syntax is bold, placeholders included, because a command row does not keep its
    // argument in a field of its own.
    out << ".TP\n\\fB" << roff(command.syntax) << "\\fR\n" << roff(command.text) << '\n';
  }
  out << ".SH ENVIRONMENT\n"
      << ".TP\n.B TALM_HOME\nThe program folder, as \\fB\\-\\-data\\-dir\\fR gives it.\n"
      << ".TP\n.B TALM_MIDI_API\nThe MIDI system, as \\fB\\-\\-midi\\-api\\fR gives it.\n"
      << ".SH FILES\n"
      << ".TP\n.I ~/.local/share/talm\nThe program folder of an installed Talm: the "
         "preference, tuning and binding files.\n"
      << ".TP\n.I /usr/share/talm\nThe icons and the tunings that come with Talm.\n"
      << ".SH EXIT STATUS\n"
      << "0 when Talm stopped as asked, 1 after a failure, 2 for a bad argument, 3 when "
         "another Talm runs with the same program folder.\n";
  return out.str();
}

// `complete -F` calls the function with the word being completed in $2 and the one before it in
// $3, and reads the candidates from COMPREPLY. Each branch for an option's value returns, so the
// list of option names at the end is reached when the previous word takes no value.
std::string bash_completion() {
  std::ostringstream out;
  // IFS is local, so the user's shell keeps its own; set to a newline it keeps names with spaces
  // whole when compgen's output is split. For "--tuning=Gr" bash sees the words "--tuning", "="
  // and "Gr": the previous word is "=", and the option stands two words back.
  out << "# bash completion for talm, written from its option table.\n"
         "_talm() {\n"
         "  local cur=$2 prev=$3 IFS=$'\\n'\n"
         "  # --option=value: the value follows a word of its own, \"=\".\n"
         "  if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then prev=${COMP_WORDS[COMP_CWORD-2]}; fi\n"
         "  # What was typed, without an opening quote or backslashes.\n"
         "  cur=${cur#[\\\"\\']}\n"
         "  cur=${cur//\\\\/}\n"
         "  case $prev in\n";
  out << "    " << case_pattern(OptionValue::tunings) << ")\n"
      << "      local program=${COMP_WORDS[0]} names\n"
         "      [[ $program == \"~/\"* ]] && program=$HOME/${program#\"~/\"}\n"
         "      names=$(\"$program\" --list-tunings 2>/dev/null) || return 0\n"
         "      # Names hold spaces, #, ( and /: escaped as the shell reads them, or\n"
         "      # as they are after an opening quote. Matched here: compgen -W would\n"
         "      # expand quotes and $ in them.\n"
         "      local name escaped\n"
         "      while read -r name; do\n"
         "        [[ $name == \"$cur\"* ]] || continue\n"
         "        if [[ $2 == [\\\"\\']* ]]; then\n"
         "          COMPREPLY+=(\"$name\")\n"
         "        else\n"
         "          printf -v escaped %q \"$name\"\n"
         "          COMPREPLY+=(\"$escaped\")\n"
         "        fi\n"
         "      done <<<\"$names\"\n"
         "      return 0 ;;\n";
  for (const auto& option : OPTIONS) {
    if (option.value != OptionValue::words) continue;
    // Each option gets its own branch because its choices differ. They are placed inside single
    // quotes in the script, so a choice must not contain one.
    out << "    " << option.name << ")\n"
        << "      COMPREPLY=($(compgen -W '" << newline_list(option.words) << "' -- \"$cur\"))\n"
        << "      return 0 ;;\n";
  }
  // The filenames option tells bash that the candidates are paths, so it quotes special characters
  // and puts a slash after a folder.
  out << "    " << case_pattern(OptionValue::directory) << ")\n"
      << "      compopt -o filenames 2>/dev/null\n"
         "      COMPREPLY=($(compgen -d -- \"$cur\"))\n"
         "      return 0 ;;\n";
  out << "    " << case_pattern(OptionValue::file) << ")\n"
      << "      compopt -o filenames 2>/dev/null\n"
         "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "      return 0 ;;\n";
  // Returning with no candidates keeps option names from being offered where free text is
  // expected.
  out << "    " << case_pattern(OptionValue::text) << ")\n"
      << "      return 0 ;;\n"
         "  esac\n";
  std::string names;
  for (const auto& option : OPTIONS) {
    if (!option.short_name.empty()) names.append(option.short_name).append("\n");
    names.append(option.name).append("\n");
  }
  // Drops the last newline. The table must not be empty, as pop_back needs at least one character.
  names.pop_back();
  out << "  COMPREPLY=($(compgen -W '" << names << "' -- \"$cur\"))\n"
      << "}\n"
         "complete -F _talm talm\n";
  return out.str();
}

}  // namespace talm
