// The engine's state in one place: the tuning state, the shared `state`
// component, the sounding notes, the ports, the flags set from the window and
// the optional collaborators. Start-up creates one; tests create their own.
//
// Threads that use an Engine (worker, flux, relay timing) must be joined
// before it is destroyed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/guarded.h"
#include "base/thread_check.h"
#include "engine/active_notes.h"
#include "engine/collaborators.h"
#include "engine/command_queue.h"
#include "engine/constants.h"
#include "engine/gui.h"
#include "engine/midi_bindings.h"
#include "engine/midi_ports.h"
#include "engine/midi_thru.h"
#include "engine/pitch_wheel.h"
#include "engine/shared_state.h"
#include "groven/variant_cache.h"
#include "midi/midi_constants.h"
#include "midi/wake_signal.h"
#include "tuning/adaptive_tuner.h"
#include "tuning/pitch_fields.h"
#include "tuning/strategy_manager_link.h"
#include "tuning/tuning_state.h"

namespace talm {

class PreferenceFiles;
class ReferenceNotes;

// The bend last sent on each voice, in cents with the A4 offset. Notes the
// flux engine does not track are moved from here when A4 changes.
class ChannelBends {
 public:
  // [rt] The voice's last tuned bend.
  double get(int voice) const { return bends_[index(voice)].load(); }
  // [rt] Recorded by every bend sent.
  void set(int voice, double cents) { bends_[index(voice)].store(cents); }

 private:
  static int index(int voice) { return is_voice(voice) ? voice : 0; }
  std::array<std::atomic<double>, VOICE_SLOTS> bends_{};
};

class Engine {
 public:
  // [window] Built and destroyed by start-up (or a test), with no thread of it running.
  explicit Engine(std::shared_ptr<MidiBackend> backend, PortPrefs saved_ports = {},
                  MIDIPorts::SavePrefs save_ports = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  TuningState tuning;
  SharedState state;
  ActiveNotes active_notes;
  VariantCache variants;          // current_variant_by_class and active_count_by_class
  CurrentPitchField pitch_field;  // none: free choice
  AdaptiveTuner consonance_solver;
  // Wakes the MIDI worker: input arrived, a port failed, a command waits.
  WakeSignal worker_wake;
  // Wakes the hot-plug watch when a port was lost: it must see the device
  // gone before the device can return.
  WakeSignal port_loss_wake;
  MIDIPorts ports;
  ChannelBends last_bends;  // as tuned, without the pitch wheel
  PitchWheels wheels;
  CommandQueue midi_cmd_q;
  MidiBindings bindings;
  MidiThru thru;

  std::atomic<bool> running{true};
  // The thread running the MIDI worker loop, while it runs.
  ThreadOwner worker_thread;
  std::atomic<bool> sustain_down{false};
  std::atomic<bool> LOCK_LOWEST_BASS{false};
  std::atomic<bool> SNAP_BACK_ENABLED{false};
  std::atomic<bool> FLUX_ENABLED{false};
  std::atomic<double> FLUX_TIME_MS{FLUX_DEFAULT_TIME_MS};
  // The window's flux switch, mirrored by the window so that the flux thread
  // can read it: glide values are shown only while it is on.
  std::atomic<bool> window_flux_switch{false};

  // The action waiting for MIDI learn (a binding action), and the last result.
  Guarded<std::optional<nlohmann::json>> MIDI_LEARN_PENDING;
  Guarded<std::string> MIDI_LEARN_STATUS;

  // Optional collaborators, set and cleared by start-up and shutdown.
  std::atomic<Gui*> gui{nullptr};
  std::atomic<FluxEngine*> flux{nullptr};
  std::atomic<StrategyManagerLink*> strategy{nullptr};
  // The reference-note player, for the console and the tuning changes.
  std::atomic<ReferenceNotes*> reference_notes{nullptr};
  // last_tuning.json; the mode activations save through it when set.
  std::atomic<PreferenceFiles*> prefs{nullptr};
  // The window's share of bound actions; none without a window.
  std::atomic<ActionWindowSteps*> action_window{nullptr};

  // [rt] True while a binding action waits for MIDI learn.
  bool learn_pending() const {
    return MIDI_LEARN_PENDING.read([](const auto& a) { return a.has_value(); });
  }

  // [rt] Posts to the window when one exists.
  void post(Event event);

  // [any] While the worker runs and the caller is another thread, hands it
  // the command and returns true; otherwise false, and the caller carries
  // the change out itself.
  bool hand_to_worker(PortCommand command);

  // [rt] Broadcast helpers: one message to every open output. A pitch bend is
  // also recorded as the channel's last bend, and sent with the player's
  // pitch wheel added.
  void send_bend(int channel, double cents);
  void send_note_on(int channel, int note, int velocity);
  // [rt] A bend and the note started under it, in one pass over the outputs.
  void send_bend_and_note_on(int channel, double cents, int note, int velocity);
  void send_note_off(int channel, int note, int velocity = 64);
  void send_ch_pressure(int channel, double value);
  void send_cc74(int channel, double value);
  void send_all_notes_off();
  // [rt] Sustain pedal up on the channels of the mask (bit c - 1: channel c).
  void send_pedal_up(std::uint16_t channels);
};

}  // namespace talm
