/*
 * Parses the pitch field table from tab-separated text on first use and answers every later
 * question from that one constant vector. The current field is stored as an index into it, with -1
 * for free choice, so a single atomic integer holds the whole state. The variants of a note come
 * from the given field if it is known, else from the fields around the tonic, else all three are
 * allowed.
 */
#include "tuning/pitch_fields.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tuning/note_names.h"
#include "tuning/pitch_field.h"

std::string_view talm_groven_pitch_fields_tsv();

namespace talm {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  // Empty parts in the middle are kept but one after a final separator is dropped, so a row whose
  // last cell is empty comes out one cell short.
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::vector<PitchFieldInfo> parse_fields(std::string_view tsv) {
  std::vector<PitchFieldInfo> fields;
  std::stringstream in{std::string(tsv)};
  std::string line;
  bool header_seen = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The first line that is neither blank nor a comment holds the column titles and is skipped.
    if (!header_seen) {
      header_seen = true;
      continue;
    }
    const auto cells = split(line, '\t');
    // One name cell and twelve pitch-class cells.
    if (cells.size() != 13) throw std::logic_error("groven_pitch_fields.tsv: bad row " + line);
    PitchFieldInfo info;
    info.name = cells[0];
    info.primary_tonic = info.name.substr(0, info.name.find('-'));
    info.suitable_keys = {info.primary_tonic};
    for (std::size_t pc = 0; pc < 12; ++pc) {
      for (const auto& v : split(cells[pc + 1], ','))
        info.allowed_variants[pc].push_back(std::stoi(v));
    }
    fields.push_back(std::move(info));
  }
  if (fields.size() != 12) throw std::logic_error("groven_pitch_fields.tsv: not twelve fields");
  return fields;
}

int table_index(std::string_view name) {
  const auto& fields = GROVEN_PITCH_FIELDS();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// The set has already sorted the values and removed duplicates. Values outside 0 ... 2 are
// dropped, and an empty result becomes the middle variant: {1, 2, 5} gives {1, 2}, {5} gives {1}.
std::vector<int> normalized(const std::set<int>& values) {
  std::vector<int> result;
  for (int v : values) {
    if (v >= 0 && v <= 2) result.push_back(v);
  }
  if (result.empty()) result.push_back(1);
  return result;
}

}  // namespace

const std::vector<PitchFieldInfo>& GROVEN_PITCH_FIELDS() {
  static const std::vector<PitchFieldInfo> fields = parse_fields(talm_groven_pitch_fields_tsv());
  return fields;
}

// The pointer stays valid because the table never changes after it is built.
const PitchFieldInfo* find_pitch_field(std::string_view name) {
  const int i = table_index(name);
  return i < 0 ? nullptr : &GROVEN_PITCH_FIELDS()[static_cast<std::size_t>(i)];
}

std::vector<std::string> get_all_field_names() {
  std::vector<std::string> names;
  for (const auto& field : GROVEN_PITCH_FIELDS()) names.push_back(field.name);
  return names;
}

std::optional<std::string> CurrentPitchField::get() const {
  // Loaded once, so the test and the lookup use the same value even if another thread calls set()
  // in between.
  const int i = index_.load();
  if (i < 0) return std::nullopt;
  return GROVEN_PITCH_FIELDS()[static_cast<std::size_t>(i)].name;
}

bool CurrentPitchField::set(const std::optional<std::string>& name) {
  if (!name) {
    index_.store(-1);
    return true;
  }
  // The name is resolved before anything is stored, so an unknown one leaves the current field as
  // it was.
  const int i = table_index(*name);
  if (i < 0) return false;
  index_.store(i);
  return true;
}

std::vector<int> get_allowed_variants(std::string_view note_name,
                                      const std::optional<std::string>& field,
                                      std::optional<int> tonic_pitch_class) {
  const auto pc = note_index(note_name);
  if (field) {
    if (const PitchFieldInfo* info = find_pitch_field(*field)) {
      // An unknown note gets only the middle variant under a known field, but all three when no
      // field applies.
      if (!pc) return {1};
      const auto& list = info->allowed_variants[static_cast<std::size_t>(*pc)];
      return normalized({list.begin(), list.end()});
    }
  }
  if (!tonic_pitch_class || !pc) return {0, 1, 2};
  std::set<int> union_of_fields;
  for (PitchField f : tonic_to_fields(*tonic_pitch_class)) {
    // The lookup goes by name because a field number is a place on the circle of fifths, not a row
    // of the table.
    if (const PitchFieldInfo* info = find_pitch_field(pitch_field_name(f))) {
      const auto& list = info->allowed_variants[static_cast<std::size_t>(*pc)];
      union_of_fields.insert(list.begin(), list.end());
    }
  }
  if (union_of_fields.empty()) return {0, 1, 2};
  return normalized(union_of_fields);
}

std::string auto_select_pitch_field(const std::optional<std::string>& tonic) {
  if (tonic) {
    if (const auto pc = note_index(*tonic)) {
      // Element 0 is the tonic's own field: "D" is pitch class 2, which gives RF3, "D-dur".
      return std::string(pitch_field_name(tonic_to_fields(*pc)[0]));
    }
  }
  return DEFAULT_PITCH_FIELD;
}

}  // namespace talm
