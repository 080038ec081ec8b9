/*
 * Cuts the blanks off a line, or its first word out, as views into the caller's text, which must
 * outlive them; a blank line gives an empty view.
 */
#include "tuning/scala_text.h"

namespace talm {

std::string_view scala_trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string_view scala_first_token(std::string_view line) {
  line = scala_trim(line);
  const auto end = line.find_first_of(" \t");
  return end == std::string_view::npos ? line : line.substr(0, end);
}

}  // namespace talm
