/*
 * Keeps the sounding notes as key and record pairs in one vector, scanned from the front under one
 * mutex. A key occurs at most once, because set overwrites an existing record where it stands; the
 * scans can therefore stop at the first hit. Readers get copies, which do not follow later
 * changes.
 */
#include "engine/active_notes.h"

#include <algorithm>

namespace talm {

std::optional<ActiveNote> ActiveNotes::get(int note) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, record] : entries_) {
    if (key == note) return record;
  }
  return std::nullopt;
}

bool ActiveNotes::contains(int note) const {
  return get(note).has_value();
}

void ActiveNotes::set(int note, const ActiveNote& record) {
  std::lock_guard lock(mutex_);
  for (auto& [key, existing] : entries_) {
    if (key == note) {
      existing = record;
      return;
    }
  }
  entries_.emplace_back(note, record);
}

std::optional<ActiveNote> ActiveNotes::remove(int note) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [note](const Entry& e) { return e.first == note; });
  if (it == entries_.end()) return std::nullopt;
  ActiveNote record = it->second;
  entries_.erase(it);
  return record;
}

// `change` runs with the lock held and must not call back into this table: the mutex is not
// recursive.
bool ActiveNotes::update(int note, const std::function<void(ActiveNote&)>& change) {
  std::lock_guard lock(mutex_);
  for (auto& [key, record] : entries_) {
    if (key == note) {
      change(record);
      return true;
    }
  }
  return false;
}

// If several notes share the channel, the one inserted first is returned.
std::optional<ActiveNotes::Entry> ActiveNotes::find_by_channel(int channel) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry.second.channel == channel) return entry;
  }
  return std::nullopt;
}

std::vector<ActiveNotes::Entry> ActiveNotes::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::size_t ActiveNotes::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace talm
