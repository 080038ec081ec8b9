/*
 * Turns a scale, an optional keyboard mapping and a tonic into twelve targets in cents above step
 * 0, and writes such targets back as Scala text. Parsing checks each file by itself; scala_tuning
 * then checks what depends on the scale and mapping fitting twelve steps. With a mapping the 1/1
 * stays on its middle note and the tonic only picks the key that is step 0; without one the
 * tonic's key carries the 1/1.
 */
#include "tuning/scala_tuning.h"

#include <cmath>
#include <fstream>

#include "base/json_file.h"
#include "base/numbers.h"
#include "tuning/note_names.h"
#include "tuning/tuning_file.h"

#include "tuning/scala_text.h"

namespace talm {
namespace {

// The second remainder folds negative values: -1 gives (-1 + 12) % 12 = 11, where a plain % would
// stay at -1.
int mod12(int value) {
  return ((value % 12) + 12) % 12;
}

// Rounds down also below zero, so that 12 * floor_div12(v) + mod12(v) equals v: -1 gives -(12 /
// 12) = -1 and -13 gives -(24 / 12) = -2.
int floor_div12(int value) {
  return value >= 0 ? value / 12 : -((11 - value) / 12);
}

}  // namespace

// Works in two passes: the first token of each line that is neither blank nor a comment is
// gathered with its line number, then the values are taken strictly in file order. Values after
// the last mapping entry are ignored.
KeyboardMapping parse_keyboard_mapping(std::string_view text, std::string_view file_name) {
  const std::string file(file_name);
  std::vector<std::pair<int, std::string_view>> values;  // line number, first token
  int line_number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Stepping past size() ends the loop after a last line without a newline. Text ending in a
    // newline yields one more empty line, which counts in line_number but adds no value.
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    ++line_number;
    if (!line.empty() && line.front() == '!') continue;
    const auto token = scala_first_token(line);
    if (!token.empty()) values.emplace_back(line_number, token);
  }
  std::size_t next = 0;
  // Each call consumes one value, so the calls below must keep the order of the format. A missing
  // value is reported at the last line, a bad one at its own line.
  const auto whole = [&](const char* what, int low, int high) {
    if (next >= values.size())
      throw ScalaFileError(file, line_number, std::string(what) + " missing");
    const auto [line, token] = values[next++];
    const auto parsed = parse_int(token);
    if (!parsed || *parsed < low || *parsed > high) {
      throw ScalaFileError(file, line,
                           "bad " + std::string(what) + " \"" + std::string(token) + "\"");
    }
    return *parsed;
  };
  KeyboardMapping map;
  map.size = whole("map size", 0, 128);
  map.first_note = whole("first note", 0, 127);
  map.last_note = whole("last note", 0, 127);
  map.middle_note = whole("middle note", 0, 127);
  map.reference_note = whole("reference note", 0, 127);
  if (next >= values.size()) throw ScalaFileError(file, line_number, "reference frequency missing");
  {
    const auto [line, token] = values[next++];
    const auto hz = parse_number(token);
    if (!hz || *hz <= 0.0) {
      throw ScalaFileError(file, line, "bad reference frequency \"" + std::string(token) + "\"");
    }
    map.reference_hz = *hz;
  }
  map.octave_degree = whole("octave degree", 0, 1 << 16);
  for (int key = 0; key < map.size; ++key) {
    if (next >= values.size()) {
      throw ScalaFileError(file, line_number,
                           "expected " + std::to_string(map.size) + " mapping entries, found " +
                               std::to_string(key));
    }
    const auto [line, token] = values[next++];
    if (token == "x" || token == "X") {
      // An unmapped key still takes a slot, so that degrees[k] stays the entry of key k.
      map.degrees.emplace_back(std::nullopt);
      continue;
    }
    const auto degree = parse_int(token);
    if (!degree || *degree < 0) {
      throw ScalaFileError(file, line, "bad mapping entry \"" + std::string(token) + "\"");
    }
    map.degrees.emplace_back(*degree);
  }
  return map;
}

ScalaTuning scala_tuning(const ScalaScale& scale, const std::optional<KeyboardMapping>& mapping,
                         const std::optional<std::string>& tonic, const std::string& file_name) {
  const auto count = scale.pitches.size();
  if (count != 12) {
    throw ScalaFileError(file_name, 0,
                         "Skalaen har " + std::to_string(count) +
                             " tonar; Talm kan berre bruke skalaer med 12 tonar.");
  }
  // The scale does not list its 1/1, so degree 0 is 0.0 and degree d is found at pitches[d - 1].
  const auto degree_pitch = [&](int degree) {
    return degree == 0 ? 0.0 : scale.pitches[static_cast<std::size_t>(degree - 1)];
  };
  const double period = scale.pitches.back();
  KeyboardMapping map = mapping.value_or(KeyboardMapping{});
  if (map.size != 0 && (map.size != 12 || map.octave_degree != 12)) {
    throw ScalaFileError(file_name, 0,
                         "Tastekartet gjentek seg kvar " + std::to_string(map.size) +
                             ". tangent med oktav på trinn " + std::to_string(map.octave_degree) +
                             "; Talm kan berre bruke 12 tangentar med oktav på trinn 12.");
  }
  // The pitch of key n above the middle note, in cents.
  const auto key_pitch = [&](int n) {
    // Splits the distance into whole periods and a key within the map. Key 59 under middle note 60
    // has offset -1, so key 11 one period down: with a period of 1200 and degree 11 at 1100, that
    // is -100 cents.
    const int offset = n - map.middle_note;
    const int key = mod12(offset);
    int degree = key;
    if (map.size == 12) {
      const auto& entry = map.degrees[static_cast<std::size_t>(key)];
      // The loop below visits twelve consecutive keys and so each map entry once; a single
      // unmapped key or a degree above 11 therefore rejects the whole mapping.
      if (!entry || *entry > 11) {
        throw ScalaFileError(file_name, 0,
                             "Tangent " + std::to_string(key) +
                                 " i tastekartet har ikkje eit "
                                 "trinn mellom 0 og 11.");
      }
      degree = *entry;
    }
    return floor_div12(offset) * period + degree_pitch(degree);
  };
  const int tonic_class = tonic ? note_index(*tonic).value_or(0) : 0;
  // Without a mapping the scale's 1/1 is the tonic's key.
  if (!mapping) map.middle_note = 60 + tonic_class;
  // The first key at or above the middle note with the tonic's pitch class: middle note 60 and
  // tonic D (2) give 62. Without a mapping this is the middle note itself.
  const int step0 = map.middle_note + mod12(tonic_class - map.middle_note);
  ScalaTuning tuning;
  tuning.description = scale.description;
  for (int step = 0; step < 12; ++step) {
    // Subtracting the pitch of step 0 makes the first target 0.0 even when the mapping puts
    // another degree than 0 on the tonic.
    tuning.targets.push_back(key_pitch(step0 + step) - key_pitch(step0));
  }
  if (mapping) {
    // A4 such that the reference note sounds at the reference frequency.
    const int r = map.reference_note;
    const int step = mod12(mod12(r) - tonic_class);
    // How far the reference note's target lies from its equal-tempered place, which must be taken
    // out of A4. Reference note 69 at 440 Hz with a deviation of +2 cents gives 440 / 2^(2/1200),
    // about 439.49 Hz.
    const double deviation = tuning.targets[static_cast<std::size_t>(step)] - 100.0 * step;
    const double a4 = map.reference_hz / std::exp2((r - 69) / 12.0 + deviation / 1200.0);
    if (std::isfinite(a4)) tuning.a4_hz = a4;
  }
  // Catches scale pitches or differences that overflowed; a non-finite A4 above is merely left
  // unset.
  for (const double t : tuning.targets) {
    if (!std::isfinite(t)) throw ScalaFileError(file_name, 0, "Skalaen gir ikkje endelege tal.");
  }
  return tuning;
}

ScalaTuning scala_tuning_from_files(const std::filesystem::path& scl,
                                    const std::optional<std::filesystem::path>& kbm,
                                    const std::optional<std::string>& tonic) {
  const auto scale = parse_scala(read_small_text_file(scl), scl.filename().string());
  std::optional<KeyboardMapping> mapping;
  if (kbm) mapping = parse_keyboard_mapping(read_small_text_file(*kbm), kbm->filename().string());
  return scala_tuning(scale, mapping, tonic, scl.filename().string());
}

std::optional<std::filesystem::path> mapping_beside(const std::filesystem::path& scl) {
  // The lower-case extension wins when both exist. The error_code overload makes a failed lookup
  // count as no file instead of throwing.
  for (const char* extension : {".kbm", ".KBM"}) {
    auto kbm = scl;
    kbm.replace_extension(extension);
    std::error_code ec;
    if (std::filesystem::is_regular_file(kbm, ec)) return kbm;
  }
  return std::nullopt;
}

// Pitches are written relative to the first target, which becomes the unlisted 1/1, so twelve
// targets give eleven lines. The closing 2/1 is the twelfth note and fixes the period at an
// octave.
std::string scala_text_of(const std::vector<double>& targets, const std::string& description) {
  std::string text = "! Written by Talm\n!\n" + description + "\n 12\n!\n";
  const double base = targets.empty() ? 0.0 : targets.front();
  for (std::size_t i = 1; i < 12 && i < targets.size(); ++i) {
    text += " " + format_fixed(targets[i] - base, 9) + "\n";
  }
  text += " 2/1\n";
  return text;
}

// The values follow the order in which parse_keyboard_mapping consumes them, and the "!" lines are
// skipped there. Tonic D gives middle note 62; no tonic or an unknown name gives 60.
std::string keyboard_mapping_text_of(const std::optional<std::string>& tonic,
                                     double a4_sounding_hz) {
  const int tonic_class = tonic ? note_index(*tonic).value_or(0) : 0;
  std::string text = "! Written by Talm: the scale's 1/1 on the tonic, A4 as reference\n";
  text += "! Map size\n12\n! First MIDI note\n0\n! Last MIDI note\n127\n";
  text += "! Middle note (degree 0)\n" + std::to_string(60 + tonic_class) + "\n";
  text += "! Reference note\n69\n! Reference frequency\n" + format_fixed(a4_sounding_hz, 9) + "\n";
  text += "! Formal octave degree\n12\n! Mapping\n";
  for (int i = 0; i < 12; ++i) text += std::to_string(i) + "\n";
  return text;
}

// The tonic and the sounding A4 go only into the mapping, so with an empty `kbm` the export keeps
// the intervals alone.
void write_scala_export(const std::filesystem::path& scl, const std::filesystem::path& kbm,
                        const std::vector<double>& targets, const std::optional<std::string>& tonic,
                        double a4_sounding_hz, const std::string& description) {
  write_text_file_atomically(scl, scala_text_of(targets, description));
  if (!kbm.empty())
    write_text_file_atomically(kbm, keyboard_mapping_text_of(tonic, a4_sounding_hz));
}

}  // namespace talm
