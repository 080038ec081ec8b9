// The table of sounding notes, keyed by the input note the musician played.
// Insertion-ordered; every single operation is atomic with respect to the
// others, and iteration works on a snapshot. No caller holds the lock while
// sending MIDI: each operation copies in or out and returns.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace talm {

struct ActiveNote {
  std::string_view name;       // pitch-class name of the input note
  std::optional<int> variant;  // Groven variant 0..2, or none
  int channel = 0;             // voice: MPE member channel 2..16, or an extra voice
  int out_note = 0;            // the note number sent, 0..127
  bool held = false;           // released while the pedal was down
  double cents = 0.0;          // deviation from equal temperament, without the A4 offset
  int input = 0;               // the input that played it (the worker's number for it)

  bool operator==(const ActiveNote&) const = default;
};

// How far the sent note number lies from the played key, in cents: a bend
// for the played key's pitch takes this back out.
inline double semitone_shift_cents(const ActiveNote& record, int note) {
  return 100.0 * (record.out_note - note);
}

class ActiveNotes {
 public:
  using Entry = std::pair<int, ActiveNote>;

  ActiveNotes() { entries_.reserve(32); }

  // [rt] Every operation holds the table's lock only while it copies.
  std::optional<ActiveNote> get(int note) const;
  bool contains(int note) const;
  // [rt] Inserts at the end, or replaces in place when the note is already there.
  void set(int note, const ActiveNote& record);
  // [rt] The record taken out, or none.
  std::optional<ActiveNote> remove(int note);
  // [rt] Changes one record in place under the lock; false when the note is absent.
  bool update(int note, const std::function<void(ActiveNote&)>& change);
  // [rt] The note sounding on a voice, or none.
  std::optional<Entry> find_by_channel(int channel) const;
  // [any] A copy of every record, in insertion order (allocates).
  std::vector<Entry> snapshot() const;
  // [rt] Number of notes sounding.
  std::size_t size() const;
  bool empty() const { return size() == 0; }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // a handful, at most 128: a scan beats a tree
};

}  // namespace talm
