// The shared `state` component: the current tonic, the consonance flags, the
// registered field relay system and the member-channel pool. Every value is
// read and written whole, from any thread.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "engine/member_channels.h"

namespace talm {

class FieldRelaySystem;

class SharedState {
 public:
  // [any] The tonic as a note name, or nothing. Text that is not one of the twelve
  // note names counts as no tonic.
  std::optional<std::string> get_current_tonic() const;
  std::optional<int> get_current_tonic_index() const;
  void set_current_tonic(std::optional<std::string_view> tonic);

  // [rt] Consonance on or off; set by the mode activations.
  bool hyper_tuning_mode() const { return hyper_tuning_mode_.load(); }
  void set_hyper_tuning_mode(bool on) { hyper_tuning_mode_.store(on); }
  // [rt] Strict (true) or mild (false) consonance; reads as true until first set.
  bool hyper_tuning_total() const { return hyper_tuning_total_.load(); }
  void set_hyper_tuning_total(bool strict) { hyper_tuning_total_.store(strict); }

  // [rt] The relay system, registered by start-up (window) before the threads start.
  FieldRelaySystem* get_field_relay_system() const { return relay_.load(); }
  void set_field_relay_system(FieldRelaySystem* relay) { relay_.store(relay); }

  // [rt] The pool is shared; see its own tags.
  MemberChannelPool& channels() { return channels_; }
  const MemberChannelPool& channels() const { return channels_; }

 private:
  std::atomic<int> tonic_{-1};
  std::atomic<bool> hyper_tuning_mode_{false};
  std::atomic<bool> hyper_tuning_total_{true};
  std::atomic<FieldRelaySystem*> relay_{nullptr};
  MemberChannelPool channels_;
};

}  // namespace talm
