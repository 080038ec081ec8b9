// Tuning files: the twelve targets of the interval sliders kept as a small
// JSON object, relative to the tonic (not to C), with the A4 and the mode
// name they were saved with.
//
//   save_tuning_file(path, make_tuning_file_json(targets, "D", 442.0, "Eigendefinert"));
//   TuningFileContent t = read_tuning_file(path);   // throws TuningFileError
//
// Files come from outside: a file is read whole (at most 1 MiB), parsed with
// a depth limit and checked in full before anything is used, so a bad file
// changes nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_file.h"

namespace talm {

inline constexpr std::size_t TUNING_FILE_MAX_BYTES = 1 << 20;
inline constexpr int TUNING_FILE_MAX_DEPTH = 16;
inline constexpr int TUNING_FILE_VERSION = 2;

// A file that cannot be used; the text is for the user.
class TuningFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TuningFileContent {
  std::vector<double> targets;  // twelve finite cents above step 0
  std::optional<double> a4_hz;  // finite when present
  std::string display_name;     // "mode_name" when given, else the file's stem
};

// The step labels under the sliders, three characters each: the step's note
// name (tonic plus i semitones) left-aligned in two, or the step number 1..12
// right-aligned in two without a tonic, then the sign of target - 100 i
// ("+" above 0.05, "-" below -0.05, else a blank).
std::vector<std::string> step_labels(const std::vector<double>& targets,
                                     const std::optional<std::string>& tonic);

// The object a tuning file holds, keys in their fixed order.
nlohmann::ordered_json make_tuning_file_json(const std::vector<double>& targets,
                                             const std::optional<std::string>& tonic, double a4_hz,
                                             const std::string& mode_name);

// Writes atomically (a temporary file renamed over the old one).
void save_tuning_file(const std::filesystem::path& path, const nlohmann::ordered_json& content);

// Checks the whole document; `file_stem` names the tuning when the file has
// no "mode_name". Throws TuningFileError with "Fila inneheld ikkje
// 'targets_cents'." or "Forventa ei liste med 12 cent-verdiar." for the two
// format faults, other texts for the rest.
TuningFileContent parse_tuning_file(std::string_view text, const std::string& file_stem);

// Reads at most TUNING_FILE_MAX_BYTES as UTF-8 and parses it.
TuningFileContent read_tuning_file(const std::filesystem::path& path);

// The whole file as text, refusing anything but a regular file (a link is
// followed) of at most `max_bytes`; throws TuningFileError naming the file.
std::string read_small_text_file(const std::filesystem::path& path,
                                 std::size_t max_bytes = TUNING_FILE_MAX_BYTES);

}  // namespace talm
