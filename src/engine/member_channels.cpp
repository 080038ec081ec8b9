/*
 * Tracks voices in one bitset where a set bit means taken, until release_voice clears it. Played
 * notes search upwards and reference notes downwards, which keeps the two apart while channels
 * remain.
 */
#include "engine/member_channels.h"

#include "midi/midi_constants.h"

namespace talm {
namespace {
bool is_member(int channel) {
  return channel >= MPE_FIRST_MEMBER_CH && channel <= MPE_LAST_MEMBER_CH;
}
}  // namespace

// The answer is a snapshot: another thread may take the channel once the lock is gone, so
// allocation goes through the take functions.
std::optional<int> MemberChannelPool::get_free_member_channel() const {
  std::lock_guard lock(mutex_);
  for (int ch = MPE_FIRST_MEMBER_CH; ch <= MPE_LAST_MEMBER_CH; ++ch) {
    if (!taken_[ch]) return ch;
  }
  return std::nullopt;
}

std::optional<int> MemberChannelPool::take_free_voice(bool beyond_channels) {
  std::lock_guard lock(mutex_);
  const int last = beyond_channels ? LAST_VOICE : MPE_LAST_MEMBER_CH;
  for (int voice = MPE_FIRST_MEMBER_CH; voice <= last; ++voice) {
    if (!taken_[voice]) {
      // Marked under the same lock as the test, so no second caller can find this voice free.
      taken_.set(voice);
      return voice;
    }
  }
  return std::nullopt;
}

std::optional<int> MemberChannelPool::take_highest_free_member_channel() {
  std::lock_guard lock(mutex_);
  for (int ch = MPE_LAST_MEMBER_CH; ch >= MPE_FIRST_MEMBER_CH; --ch) {
    if (!taken_[ch]) {
      taken_.set(ch);
      return ch;
    }
  }
  return std::nullopt;
}

void MemberChannelPool::reserve_member_channel(int channel) {
  if (!is_member(channel)) return;
  std::lock_guard lock(mutex_);
  taken_.set(channel);
}

void MemberChannelPool::release_voice(int channel) {
  if (!is_member(channel) && !is_extra_voice(channel)) return;
  std::lock_guard lock(mutex_);
  taken_.reset(channel);
}

int MemberChannelPool::free_count() const {
  std::lock_guard lock(mutex_);
  int taken = 0;
  for (int ch = MPE_FIRST_MEMBER_CH; ch <= MPE_LAST_MEMBER_CH; ++ch) taken += taken_[ch] ? 1 : 0;
  // With 3 member channels taken this gives 15 - 3 = 12.
  return MPE_MEMBER_CH_COUNT - taken;
}

bool MemberChannelPool::is_free(int channel) const {
  // An extra voice is reported as not free even when nothing holds it.
  if (!is_member(channel)) return false;
  std::lock_guard lock(mutex_);
  return !taken_[channel];
}

}  // namespace talm
