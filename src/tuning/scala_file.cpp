#include "tuning/scala_file.h"

#include <charconv>
#include <cmath>

#include "base/bounded_file.h"
#include "base/numbers.h"
#include "base/pitch.h"

#include "tuning/scala_text.h"

namespace talm {
namespace {

// A whole number of digits, as a double: ratios in the archive exceed 64 bits.
std::optional<double> parse_digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Whole numbers above 2^53 may be rounded here, and one too large for a double becomes
    // infinite and is refused below.
    value = value * 10.0 + (c - '0');
  }
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Cents of one pitch token, or an error text.
std::optional<double> parse_pitch(std::string_view token, std::string& reason) {
  // A dot alone decides the form: "701.955" is cents, while "3/2" and "2" are ratios.
  if (token.find('.') != std::string_view::npos) {
    const auto cents = parse_number(token);
    if (!cents) reason = "bad cents value \"" + std::string(token) + "\"";
    return cents;
  }
  // Without a slash, substr takes the whole token and the denominator is 1, so "2" gives 1200
  // cents.
  const auto slash = token.find('/');
  const auto numerator = parse_digits(token.substr(0, slash));
  const auto denominator = slash == std::string_view::npos ? std::optional<double>(1.0)
                                                           : parse_digits(token.substr(slash + 1));
  if (!numerator || !denominator || *numerator <= 0.0 || *denominator <= 0.0) {
    reason = "bad ratio \"" + std::string(token) + "\"";
    return std::nullopt;
  }
  const double cents = 1200.0 * std::log2(*numerator / *denominator);
  // Two finite numbers can still have a quotient that overflows to infinity or underflows to zero,
  // whose logarithm is not finite.
  if (!std::isfinite(cents)) {
    reason = "ratio out of range \"" + std::string(token) + "\"";
    return std::nullopt;
  }
  return cents;
}

}  // namespace

// The base class is initialised before the members, so the message is built before file is moved
// from.
ScalaFileError::ScalaFileError(std::string file, int line, const std::string& reason)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + reason),
      file_(std::move(file)),
      line_(line) {}

ScalaScale parse_scala(std::string_view text, std::string_view file_name) {
  const std::string file(file_name);
  ScalaScale scale;
  enum class Expect { description, count, pitch } expect = Expect::description;
  std::size_t count = 0;
  int line_number = 0;
  std::size_t start = 0;
  // Reading stops once count pitches are in, so later text is ignored and a count of 0 needs no
  // pitch lines. A start of text.size() + 1 marks the end; text ending in a newline still yields
  // one last empty line.
  while (start <= text.size() && (expect != Expect::pitch || scale.pitches.size() < count)) {
    const auto end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comment lines are skipped in every state but still counted, so reported line numbers match
    // the file.
    if (!line.empty() && line.front() == '!') continue;

    if (expect == Expect::description) {
      // A blank line here is a valid, empty description and is not skipped.
      scale.description = std::string(scala_trim(line));
      expect = Expect::count;
    } else if (expect == Expect::count) {
      const auto token = scala_first_token(line);
      const auto parsed = parse_int(token);
      if (!parsed || *parsed < 0)
        throw ScalaFileError(file, line_number, "bad note count \"" + std::string(token) + "\"");
      count = static_cast<std::size_t>(*parsed);
      expect = Expect::pitch;
    } else {
      const auto token = scala_first_token(line);
      if (token.empty()) throw ScalaFileError(file, line_number, "missing pitch");
      std::string reason;
      const auto cents = parse_pitch(token, reason);
      if (!cents) throw ScalaFileError(file, line_number, reason);
      scale.pitches.push_back(*cents);
    }
  }
  if (expect != Expect::pitch) throw ScalaFileError(file, line_number, "note count missing");
  // Reached when the text ends without a final newline; with one, the empty last line is reported
  // as a missing pitch instead.
  if (scale.pitches.size() < count) {
    throw ScalaFileError(file, line_number,
                         "expected " + std::to_string(count) + " pitches, found " +
                             std::to_string(scale.pitches.size()));
  }
  return scale;
}

ScalaScale read_scala_file(const std::filesystem::path& path) {
  const FileText file = read_bounded_file(path);
  if (!file.usable()) {
    throw ScalaFileError(path.string(), 0,
                         file.missing
                             ? "cannot be read"
                             : "cannot be read: " + std::string(file_fault_name(*file.fault)));
  }
  return parse_scala(file.text, path.filename().string());
}

std::vector<double> scala_deviations_from_a(const ScalaScale& scale, int root_class) {
  // The last pitch must be the octave, because the offsets are folded by 1200 cents below.
  if (scale.pitches.size() != 12 || std::abs(scale.pitches.back() - 1200.0) > 1e-6) {
    throw std::invalid_argument("not a 12-note octave scale: " + scale.description);
  }
  std::vector<double> by_class(12, 0.0);
  for (int degree = 0; degree < 12; ++degree) {
    // The file leaves out the root, so degree 0 is 0 cents and degree 1 is pitches[0]; the closing
    // octave is not used.
    const double pitch = degree == 0 ? 0.0 : scale.pitches[static_cast<std::size_t>(degree - 1)];
    by_class[static_cast<std::size_t>(pitch_class(root_class + degree))] = pitch - 100.0 * degree;
  }
  // Copied before the loop, which sets by_class[9] itself to 0. With root C, E at 386.31 and A at
  // 884.36 deviate by -13.69 and -15.64, so E ends at about +1.96.
  const double a = by_class[9];
  for (auto& d : by_class) d = std::remainder(d - a, 1200.0);
  return by_class;
}

}  // namespace talm
