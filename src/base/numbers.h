// Locale-independent number text: what files, entries and the command line use.
// "442.5" means the same under every locale, and "nan"/"inf" are not numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talm {

// Parses a finite decimal number, ignoring surrounding blanks. Accepts a
// leading '+'. Returns nothing for empty, partial, non-finite or garbage text.
std::optional<double> parse_number(std::string_view text);

// Parses a whole number in the int range, ignoring surrounding blanks.
std::optional<int> parse_int(std::string_view text);

// Shortest text that reads back as the same double, always with '.' as the mark.
std::string format_number(double value);

// Fixed number of decimals, '.' as the mark ("442.50").
std::string format_fixed(double value, int decimals);

}  // namespace talm

namespace talm {

// Rounds to the nearest integer, ties to the even one (0.5 -> 0, 1.5 -> 2),
// independent of the floating-point rounding mode.
double round_half_even(double value);

}  // namespace talm
