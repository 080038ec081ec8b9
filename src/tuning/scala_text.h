// Line helpers shared by the Scala scale and keyboard-mapping readers.
#pragma once

#include <string_view>

namespace talm {

// The line without leading and trailing blanks, tabs and carriage returns.
std::string_view scala_trim(std::string_view text);
// The first blank-separated word of the trimmed line (all of it when it has one).
std::string_view scala_first_token(std::string_view line);

}  // namespace talm
