/*
 * Keeps the tonic as one atomic index, -1 for none. Each getter loads it once, so its test and its
 * result agree even if another thread changes the tonic.
 */
#include "engine/shared_state.h"

#include "tuning/note_names.h"

namespace talm {

std::optional<std::string> SharedState::get_current_tonic() const {
  const int index = tonic_.load();
  if (index < 0) return std::nullopt;
  return std::string(note_names[index]);
}

std::optional<int> SharedState::get_current_tonic_index() const {
  const int index = tonic_.load();
  if (index < 0) return std::nullopt;
  return index;
}

void SharedState::set_current_tonic(std::optional<std::string_view> tonic) {
  const auto index = tonic ? note_index(*tonic) : std::nullopt;
  tonic_.store(index.value_or(-1));
}

}  // namespace talm
