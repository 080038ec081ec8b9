// What a tuning strategy is told when it is asked for a pitch class: the
// sounding notes, what is known of each, the tonic and the pitch field.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talm {

struct NoteContext {
  int variant = 1;
  double time = 0.0;
};

struct TuningContext {
  // Sounding notes; the strategy manager fills in pitch classes 0..11.
  std::set<int> active_notes;
  // Note -> its variant and start time; none when nothing is known of it.
  std::map<int, std::optional<NoteContext>> active_note_contexts;
  std::optional<std::string> tonic;
  std::optional<std::string> pitch_field;
  // Carried for callers that describe the whole situation; no strategy reads it.
  double global_offset_cents = 0.0;

  // Each active note mod 12.
  std::set<int> get_active_note_classes() const;
  // (note name, variant) per note context; variant 1 when nothing is known.
  std::vector<std::pair<std::string_view, int>> get_active_pairs() const;
};

}  // namespace talm
