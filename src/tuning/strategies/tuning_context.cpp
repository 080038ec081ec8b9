/*
 * Reduces the sounding notes to pitch classes, where octaves merge, or to named variants.
 */
#include "tuning/strategies/tuning_context.h"

#include "base/pitch.h"
#include "tuning/note_names.h"

namespace talm {

std::set<int> TuningContext::get_active_note_classes() const {
  std::set<int> classes;
  for (const int note : active_notes) classes.insert(pitch_class(note));
  return classes;
}

// Keeps one pair per note, so 60 and 72 give C twice and weigh double in a sum.
std::vector<std::pair<std::string_view, int>> TuningContext::get_active_pairs() const {
  std::vector<std::pair<std::string_view, int>> pairs;
  pairs.reserve(active_note_contexts.size());
  for (const auto& [note, context] : active_note_contexts)
    pairs.emplace_back(pitch_class_name(note), context ? context->variant : 1);
  return pairs;
}

}  // namespace talm
