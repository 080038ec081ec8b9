// Scala scales as user targets, and the running tuning as a Scala scale.
//
// A .scl of twelve notes becomes the twelve targets: its 1/1 on the tonic
// (C without one), degree i on step i. A .kbm mapping beside it may move the
// 1/1 to another key ("middle note"), map keys to other degrees, and fix A4
// through its reference note and frequency.
//
//   ScalaTuning t = scala_tuning_from_files("werck3.scl", "werck3.kbm", "D");
//   write_scala_export("mine.scl", "mine.kbm", targets, "D", 440.0, "Eigendefinert");
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tuning/scala_file.h"

namespace talm {

// A keyboard mapping (.kbm): which key plays which scale degree.
struct KeyboardMapping {
  int size = 0;  // 0: the linear mapping, key k plays degree k
  int first_note = 0;
  int last_note = 127;
  int middle_note = 60;  // plays degree 0
  int reference_note = 69;
  double reference_hz = 440.0;
  int octave_degree = 12;
  std::vector<std::optional<int>> degrees;  // `size` entries; none for "x"
};

// Parses a .kbm; throws ScalaFileError naming the file and line.
KeyboardMapping parse_keyboard_mapping(std::string_view text, std::string_view file_name);

struct ScalaTuning {
  std::vector<double> targets;  // twelve cents above step 0
  std::optional<double> a4_hz;  // from a mapping's reference note
  std::string description;
};

// The targets of a 12-note scale on `tonic` (none: C), with an optional
// mapping. Throws ScalaFileError when the scale has another note count
// (naming the count) or the mapping cannot be played with twelve steps.
ScalaTuning scala_tuning(const ScalaScale& scale, const std::optional<KeyboardMapping>& mapping,
                         const std::optional<std::string>& tonic, const std::string& file_name);

// Reads both files (each at most 1 MiB); `kbm` may be absent.
ScalaTuning scala_tuning_from_files(const std::filesystem::path& scl,
                                    const std::optional<std::filesystem::path>& kbm,
                                    const std::optional<std::string>& tonic);

// The .kbm of the same name beside a .scl, when there is one.
std::optional<std::filesystem::path> mapping_beside(const std::filesystem::path& scl);

// The running tuning as Scala text: the scale from step 0, and a mapping
// with the tonic's key in octave 4 as middle note and A4 as reference at the
// frequency it sounds at.
std::string scala_text_of(const std::vector<double>& targets, const std::string& description);
std::string keyboard_mapping_text_of(const std::optional<std::string>& tonic,
                                     double a4_sounding_hz);

// Writes both files atomically; `kbm` may be empty (not written).
void write_scala_export(const std::filesystem::path& scl, const std::filesystem::path& kbm,
                        const std::vector<double>& targets, const std::optional<std::string>& tonic,
                        double a4_sounding_hz, const std::string& description);

}  // namespace talm
