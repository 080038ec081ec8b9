// Reader of Scala scale files (.scl): "!" comment lines, a description line,
// the number of notes, then one pitch per line as cents ("701.955", with a
// decimal point) or as a ratio ("3/2", "2"). Text after the pitch is ignored.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talm {

struct ScalaScale {
  std::string description;
  // Pitches of degrees 1..n in cents above the 1/1 (the last is usually the period).
  std::vector<double> pitches;
};

// A file that is not a valid scale; names the file and the 1-based line.
class ScalaFileError : public std::runtime_error {
 public:
  ScalaFileError(std::string file, int line, const std::string& reason);
  const std::string& file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string file_;
  int line_;
};

// Parses the text of a .scl file; `file_name` is only used in errors.
ScalaScale parse_scala(std::string_view text, std::string_view file_name);
// Reads and parses a file; an unreadable file is a ScalaFileError at line 0.
ScalaScale read_scala_file(const std::filesystem::path& path);

// Deviations in cents from equal temperament per pitch class (C = 0) of a
// 12-note octave scale whose 1/1 sits on `root_class`, shifted so that A is
// 0.0. Throws std::invalid_argument unless the scale has 12 notes and a
// 1200-cent period.
std::vector<double> scala_deviations_from_a(const ScalaScale& scale, int root_class = 0);

}  // namespace talm
