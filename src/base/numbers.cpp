/*
 * Converts between numbers and text with from_chars and to_chars, which ignore the locale, and
 * rounds doubles to whole values. Both parsers trim blanks, drop a leading plus, which from_chars
 * would refuse, and then require the whole rest to be used up.
 */
#include "base/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace talm {
namespace {

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The end check refuses "440Hz", and isfinite refuses the "inf" and "nan" that from_chars
  // accepts.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> parse_int(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12.5" stops at the point and is refused; a value beyond int sets ec.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string format_number(double value) {
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (ec != std::errc{}) return "0";
  return std::string(buffer.data(), end);
}

std::string format_fixed(double value, int decimals) {
  // The largest double has 309 digits before the point, so 400 leaves room for many decimals. If
  // the text still does not fit, the shortest form is returned.
  std::array<char, 400> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return format_number(value);
  return std::string(buffer.data(), end);
}

}  // namespace talm

namespace talm {

double round_half_even(double value) {
  // From 2^52 on every double is whole; NaN and the infinities stay as they are.
  if (!(std::abs(value) < 4503599627370496.0)) return value;
  // The conversion truncates whatever the rounding mode, and both steps are
  // exact; floor and fmod would cost two library calls on every bend.
  const auto whole = static_cast<std::int64_t>(value);
  const double rest = value - static_cast<double>(whole);
  const std::int64_t away = rest < 0.0 ? -1 : 1;
  const double size = std::abs(rest);
  if (size < 0.5) return static_cast<double>(whole);
  // A tie moves away from zero only when the truncated value is odd: 2.5 has whole 2 and stays 2,
  // while -3.5 has whole -3 and becomes -4.
  if (size > 0.5 || whole % 2 != 0) return static_cast<double>(whole + away);
  return static_cast<double>(whole);
}

}  // namespace talm
