/*
 * Writes the interval sliders' targets as JSON and reads them back under strict checks. Reading
 * runs from a bounded file read through size, nesting, syntax and shape to the single values, and
 * the first fault throws a TuningFileError with a text for the user. Only the targets, A4 and mode
 * name are taken back; the other keys are written but not read here.
 */
#include "tuning/tuning_file.h"

#include <cmath>
#include <utility>

#include "base/json_file.h"
#include "base/numbers.h"
#include "base/pitch.h"
#include "base/setting_ranges.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

constexpr const char* NO_TARGETS = "Fila inneheld ikkje 'targets_cents'.";
constexpr const char* NOT_TWELVE = "Forventa ei liste med 12 cent-verdiar.";

// A JSON number, or a string holding one (files written by hand or by other
// tools quote their numbers); none for anything else and for non-finite values.
std::optional<double> number_in(const nlohmann::json& value) {
  if (value.is_number()) {
    const double v = value.get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  if (value.is_string()) return parse_number(value.get<std::string>());
  return std::nullopt;
}

// Small deviations get a blank, so rounding noise does not show as a sign; exactly 0.05 is still
// blank.
char sign_slot(double deviation) {
  if (deviation > 0.05) return '+';
  if (deviation < -0.05) return '-';
  return ' ';
}

}  // namespace

// With tonic D and 702 at index 7, the label is "A" padded to two characters, then "+" for the 2
// cents above 700. Without a known tonic the same step reads " 8+".
std::vector<std::string> step_labels(const std::vector<double>& targets,
                                     const std::optional<std::string>& tonic) {
  const auto tonic_index = tonic ? note_index(*tonic) : std::nullopt;
  std::vector<std::string> labels;
  for (int i = 0; i < 12; ++i) {
    std::string head;
    if (tonic_index) {
      head = std::string(note_names[static_cast<std::size_t>(pitch_class(*tonic_index + i))]);
      // Pads one-letter names so the sign stands in the same column in every label.
      head.resize(2, ' ');
    } else {
      head = (i + 1 < 10 ? " " : "") + std::to_string(i + 1);
    }
    // A list shorter than twelve is accepted here; the missing steps count as having no deviation.
    const double v = i < static_cast<int>(targets.size())
                         ? targets[static_cast<std::size_t>(i)] - 100.0 * i
                         : 0.0;
    labels.push_back(head + sign_slot(v));
  }
  return labels;
}

nlohmann::ordered_json make_tuning_file_json(const std::vector<double>& targets,
                                             const std::optional<std::string>& tonic, double a4_hz,
                                             const std::string& mode_name) {
  // An unrecognised tonic is saved as null and the labels fall back to numbers, so the two keys
  // agree.
  const bool known_tonic = tonic && note_index(*tonic).has_value();
  nlohmann::ordered_json file;
  file["type"] = "custom_intervals";
  file["version"] = TUNING_FILE_VERSION;
  file["tonic"] = known_tonic ? nlohmann::ordered_json(*tonic) : nlohmann::ordered_json(nullptr);
  file["labels"] = step_labels(targets, known_tonic ? tonic : std::nullopt);
  file["targets_cents"] = targets;
  file["a4_hz"] = a4_hz;
  file["mode_name"] = mode_name.empty() ? std::string("Eigendefinert") : mode_name;
  return file;
}

void save_tuning_file(const std::filesystem::path& path, const nlohmann::ordered_json& content) {
  write_json_file_atomically(path, content);
}

// The content is built in a local object and returned only after the last check, so a caller gets
// either a whole tuning or an exception.
TuningFileContent parse_tuning_file(std::string_view text, const std::string& file_stem) {
  if (text.size() > TUNING_FILE_MAX_BYTES) {
    throw TuningFileError("Fila er for stor til å vere ei stemmingsfil.");
  }
  // The nesting is counted before the parser, which recurses per level, sees it.
  if (json_nesting_depth(text, TUNING_FILE_MAX_DEPTH) > TUNING_FILE_MAX_DEPTH) {
    throw TuningFileError("Fila er for djupt nesta til å vere ei stemmingsfil.");
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw TuningFileError(std::string("Fila er ikkje gyldig JSON: ") + e.what());
  }
  // The key is tested first because operator[] on a mutable JSON object would insert a null for a
  // missing one.
  if (!document.is_object() || !document.contains("targets_cents")) {
    throw TuningFileError(NO_TARGETS);
  }
  const auto& list = document["targets_cents"];
  if (!list.is_array() || list.size() != 12) throw TuningFileError(NOT_TWELVE);

  TuningFileContent content;
  for (std::size_t i = 0; i < 12; ++i) {
    const auto value = number_in(list[i]);
    if (!value) {
      // Positions in the message count from 1, so a bad first value is reported as number 1.
      throw TuningFileError("Verdi " + std::to_string(i + 1) +
                            " i 'targets_cents' er ikkje eit endeleg tal.");
    }
    content.targets.push_back(*value);
  }
  // An absent or null A4 leaves the field empty, while one that is present but unusable rejects
  // the whole file.
  if (const auto it = document.find("a4_hz"); it != document.end() && !it->is_null()) {
    content.a4_hz = number_in(*it);
    if (!content.a4_hz) throw TuningFileError("'a4_hz' er ikkje eit endeleg tal.");
    if (!A4_RANGE.contains(*content.a4_hz)) {
      throw TuningFileError("'a4_hz' " + format_number(*content.a4_hz) + " er utanfor " +
                            range_text(A4_RANGE) + ".");
    }
  }
  content.display_name = file_stem;
  // Unlike a bad A4, an empty mode name or one that is not a string is no error: the file stem set
  // above stays.
  if (const auto it = document.find("mode_name"); it != document.end()) {
    if (it->is_string() && !it->get<std::string>().empty()) {
      content.display_name = it->get<std::string>();
    }
  }
  return content;
}

std::string read_small_text_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const std::string name = path.filename().string();
  FileText file = read_bounded_file(path, max_bytes);
  // The particular causes are tested before the general fault below, which would otherwise hide
  // them behind its vaguer text.
  if (file.missing) throw TuningFileError("Kan ikkje lese " + name + ": fila finst ikkje.");
  if (file.fault == FileFault::too_large) {
    throw TuningFileError(name + " er for stor (høgst " + std::to_string(max_bytes) + " byte).");
  }
  if (file.fault == FileFault::not_regular) {
    throw TuningFileError("Kan ikkje lese " + name + ": det er ikkje ei vanleg fil.");
  }
  if (file.fault) throw TuningFileError("Kan ikkje opne " + name + ".");
  // A member of a local object is not moved implicitly on return, so the explicit move saves
  // copying the text.
  return std::move(file.text);
}

// The size limit applies while reading and again in the parser, which can also be called with text
// from elsewhere.
TuningFileContent read_tuning_file(const std::filesystem::path& path) {
  return parse_tuning_file(read_small_text_file(path), path.stem().string());
}

}  // namespace talm
