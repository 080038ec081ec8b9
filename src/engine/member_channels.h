// The pool of free MPE member channels (2..16), and of the extra voices past
// them that only key-addressed outputs play. Each operation takes the pool's
// lock for its whole duration; the MIDI worker is the only allocator.
#pragma once

#include <bitset>
#include <mutex>
#include <optional>

#include "midi/midi_constants.h"

namespace talm {

class MemberChannelPool {
 public:
  // [any] The lowest free channel without taking it, or nothing when all 15 are in use.
  std::optional<int> get_free_member_channel() const;
  // [any] Takes `channel` (tests).
  void reserve_member_channel(int channel);
  // [worker] Find and reserve in one step, so that two allocators never share a
  // voice. A played note takes the lowest free member channel, else, when
  // `beyond_channels`, the lowest free extra voice; a reference note takes
  // the highest free member channel.
  std::optional<int> take_free_voice(bool beyond_channels);
  // [any] For reference notes, from any thread; see take_free_voice.
  std::optional<int> take_highest_free_member_channel();
  // [rt] Gives back a member channel or an extra voice; other values are ignored,
  // and releasing a free one changes nothing.
  void release_voice(int channel);
  // [any] Free member channels (extra voices are not counted).
  int free_count() const;
  // [any] True when nothing holds `channel`.
  bool is_free(int channel) const;

 private:
  mutable std::mutex mutex_;
  std::bitset<VOICE_SLOTS> taken_;  // indexed by voice number
};

}  // namespace talm
