// The Groven pitch fields: for each of twelve major keys ("C-dur" ...) the
// variants every pitch class may take, the field now current (or free
// choice), and the rules that give a note its allowed variants and a tonic
// its field.
//
//   const auto allowed = get_allowed_variants("E", engine.pitch_field.get(),
//                                             engine.state.get_current_tonic_index());
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talm {

inline constexpr const char* DEFAULT_PITCH_FIELD = "C-dur";

struct PitchFieldInfo {
  std::string name;                                   // "C-dur"
  std::array<std::vector<int>, 12> allowed_variants;  // by pitch class, ascending
  std::string primary_tonic;                          // "C"
  std::vector<std::string> suitable_keys;             // {"C"}
};

// The twelve fields in table order ("C-dur", "C#-dur", ... "B-dur").
const std::vector<PitchFieldInfo>& GROVEN_PITCH_FIELDS();
// The field's record, or nullptr for a name outside the table.
const PitchFieldInfo* find_pitch_field(std::string_view name);
std::vector<std::string> get_all_field_names();

// The current pitch field: a field name, or none for free choice. One whole
// value, read and written from any thread.
class CurrentPitchField {
 public:
  // [any] The field, or none for free choice.
  std::optional<std::string> get() const;
  // [any] None sets free choice; a name outside the table changes nothing (false).
  bool set(const std::optional<std::string>& name);

 private:
  std::atomic<int> index_{-1};
};

// Allowed variants of a note name (ascending, never empty). `field` is the
// field to use (callers pass the current one when they have none of their
// own); a name outside the table falls back to the tonic's three fields,
// and with no tonic every variant is allowed.
std::vector<int> get_allowed_variants(std::string_view note_name,
                                      const std::optional<std::string>& field,
                                      std::optional<int> tonic_pitch_class);

// The field of a tonic name ("D" -> "D-dur"); "C-dur" for anything else.
std::string auto_select_pitch_field(const std::optional<std::string>& tonic);

}  // namespace talm
