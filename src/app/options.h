// The options of the talm program and the commands it reads on standard
// input, in one table. `talm --help`, the manual page and the bash completion
// are all written from it, so none of them can leave an option out.
//
//   std::printf("%s", usage_text().c_str());
//   write_file("talm.1", man_page(TALM_VERSION));
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace talm {

// What follows an option, for the shell to complete.
enum class OptionValue {
  none,       // a switch
  text,       // free text: a port name, a number
  directory,  // a folder
  file,       // a file
  words,      // one of `OptionInfo::words`
  tunings,    // a tuning name, as `talm --list-tunings` prints them
};

struct OptionInfo {
  std::string_view name;        // "--tuning"
  std::string_view short_name;  // "-h", or empty
  std::string_view value_name;  // "NAME", empty for a switch
  std::string_view text;        // one paragraph, wrapped where printed
  OptionValue value = OptionValue::none;
  std::string_view words = {};  // the choices of OptionValue::words, space-separated
};

struct ConsoleCommandInfo {
  std::string_view syntax;  // "a4 HZ"
  std::string_view text;
};

std::span<const OptionInfo> program_options();
std::span<const ConsoleCommandInfo> console_command_infos();

// What `talm --help` prints.
std::string usage_text();
// The manual page talm(1) in roff.
std::string man_page(std::string_view version);
// The bash completion of talm: options, their choices, and tuning names from
// `talm --list-tunings` of the program being completed.
std::string bash_completion();

}  // namespace talm
