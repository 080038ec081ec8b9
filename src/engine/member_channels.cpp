#include "engine/member_channels.h"

#include "engine/constants.h"

namespace talm {
namespace {
bool is_member(int channel) {
  return channel >= MPE_FIRST_MEMBER_CH && channel <= MPE_LAST_MEMBER_CH;
}
}  // namespace

std::optional<int> MemberChannelPool::get_free_member_channel() const {
  std::lock_guard lock(mutex_);
  for (int ch = MPE_FIRST_MEMBER_CH; ch <= MPE_LAST_MEMBER_CH; ++ch) {
    if (!taken_[ch]) return ch;
  }
  return std::nullopt;
}

std::optional<int> MemberChannelPool::take_free_member_channel() {
  std::lock_guard lock(mutex_);
  for (int ch = MPE_FIRST_MEMBER_CH; ch <= MPE_LAST_MEMBER_CH; ++ch) {
    if (!taken_[ch]) {
      taken_.set(ch);
      return ch;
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

void MemberChannelPool::release_member_channel(int channel) {
  if (!is_member(channel)) return;
  std::lock_guard lock(mutex_);
  taken_.reset(channel);
}

int MemberChannelPool::free_count() const {
  std::lock_guard lock(mutex_);
  return MPE_MEMBER_CH_COUNT - static_cast<int>(taken_.count());
}

bool MemberChannelPool::is_free(int channel) const {
  if (!is_member(channel)) return false;
  std::lock_guard lock(mutex_);
  return !taken_[channel];
}

}  // namespace talm
