// The pool of free MPE member channels (2..16). Each operation takes the
// pool's lock for its whole duration; the MIDI worker is the only allocator.
#pragma once

#include <bitset>
#include <mutex>
#include <optional>

namespace talm {

class MemberChannelPool {
 public:
  // The lowest free channel without taking it, or nothing when all 15 are in use.
  std::optional<int> get_free_member_channel() const;
  void reserve_member_channel(int channel);
  // Finds and reserves in one step, so that two allocators never share a
  // channel: the lowest free (played notes) or the highest (reference notes).
  std::optional<int> take_free_member_channel();
  std::optional<int> take_highest_free_member_channel();
  // Values outside 2..16 are ignored; releasing a free channel changes nothing.
  void release_member_channel(int channel);
  int free_count() const;
  bool is_free(int channel) const;

 private:
  mutable std::mutex mutex_;
  std::bitset<17> taken_;  // indexed by channel number
};

}  // namespace talm
