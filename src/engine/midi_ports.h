// Every MIDI input and output Talm has open, several of each, and the one
// broadcast through which all retuned output leaves the program.
//
// The port lock guards the open-port lists and the primaries and is held only
// to read or change them: ports open and close, and midi_ports.json is
// written, outside it, so a slow device or disk never holds up a broadcast.
// Every output has a send lock of its own; a disconnect marks the output
// closing under it before silencing it, so no broadcast that started earlier
// can slip a note-on in after the silencing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "midi/midi_port.h"
#include "prefs/port_prefs.h"

namespace talm {

class ActiveNotes;
class Engine;

// (success, text): the port name on success, a catalogue message otherwise.
struct PortResult {
  bool ok = false;
  std::string text;
};

class MIDIPorts {
 public:
  using SavePrefs = std::function<void(const PortPrefs&)>;
  using InputConnected = std::function<void(const std::string& device_name)>;
  using InputSnapshot = std::vector<std::pair<std::string, std::shared_ptr<MidiInputPort>>>;
  // Told, outside every lock, when a port failed and was dropped.
  using PortLost = std::function<void(const std::string& name, bool input)>;

  // The device lists are refreshed in the background when older than this.
  static constexpr std::chrono::milliseconds CACHE_MAX_AGE{2000};

  // [window] `saved` is what midi_ports.json held at start; `save` writes it back.
  // The device cache is filled at once.
  MIDIPorts(std::shared_ptr<MidiBackend> backend, PortPrefs saved = {}, SavePrefs save = {});
  ~MIDIPorts();
  MIDIPorts(const MIDIPorts&) = delete;
  MIDIPorts& operator=(const MIDIPorts&) = delete;

  // [any] Fixed at construction, as are the saved ports.
  MidiBackend& backend() { return *backend_; }
  const PortPrefs& saved_ports() const { return saved_; }
  // [window] Called after an input opens (the bindings follow the newest device).
  void set_input_connected_listener(InputConnected listener);
  void set_port_lost_listener(PortLost listener);

  // [any] Opens outside the port lock and may wait for the device; the worker
  // runs the queued commands.
  PortResult connect_input(const std::string& name);
  PortResult connect_output(const std::string& name);
  PortResult disconnect_input(const std::string& name);
  // [any] Silences the port before closing it: note-offs for the given sounding
  // notes, then All Sound Off, All Notes Off and the pedal up on every channel.
  PortResult disconnect_output(const std::string& name, const ActiveNotes* active_notes);

  // [any] Copies under the port lock.
  std::vector<std::string> get_active_inputs() const;
  std::vector<std::string> get_active_outputs() const;
  InputSnapshot get_input_ports() const;
  // [worker] Open inputs that are not closed, for the MIDI worker.
  InputSnapshot _get_input_snapshot() const;
  // [any] Drops the inputs whose device or server went away (they report closed)
  // and returns their names. midi_ports.json keeps them, for a reopen.
  std::vector<std::string> drop_failed_inputs();
  // The same for outputs that report failed, before any send finds out.
  std::vector<std::string> drop_failed_outputs();
  // [any] The same for the open ports named in `gone` (devices no longer listed:
  // a system that never tells an input its device went away still lists the
  // devices there are). Answers the names dropped.
  PortPrefs drop_gone(const PortPrefs& gone);
  // [any] The ports to open again after devices came back: the saved ports and
  // every port dropped by a failure since, that are not open now.
  PortPrefs ports_to_reopen() const;
  // [any] The ports Talm had open and lost to a failure, and the saved ports that
  // could not be opened; none of them open now. A connect takes a name out.
  PortPrefs lost_ports() const;

  // [rt] Calls `send` once for every open output, in opening order. An output
  // whose call throws is closed and dropped; the others still get the message.
  // A template, so that the call on each output is a direct one.
  template <typename Send>
  void send_to_all(Send&& send);
  // [rt] Calls `greet` under its send lock for every open output that reports
  // a new listener (MidiOutputPort::take_new_listener).
  template <typename Greet>
  void greet_new_listeners(Greet&& greet);
  // [any] Sends to the open output `name` under its send lock; false when it is not
  // open, is closing or its send fails.
  bool send_to(const std::string& name, const std::function<void(MidiOutputPort&)>& send);
  // [any] Waits until every open output has passed on what it was sent, at most
  // about `patience` an output. Takes no send lock.
  void wait_until_sent(std::chrono::milliseconds patience) const;
  // [any] The primary output, or nullptr.
  std::shared_ptr<MidiOutputPort> get_primary_output() const;
  // [rt] True while an open output plays voices past the member channels: a note
  // may then sound when all fifteen channels are taken.
  bool plays_extra_voices() const { return extra_voices_.load(std::memory_order_relaxed); }

  // [any] The format an output opens with, remembered by port name and saved at
  // once. A port already open keeps its format until it opens again.
  OutputFormat output_format(const std::string& name) const;
  void set_output_format(const std::string& name, const OutputFormat& format);
  // [any] The pitch-wheel range of an input, in semitones; remembered the same way.
  int wheel_range(const std::string& input_name) const;
  // A range outside 0..MAX_WHEEL_RANGE is refused (logged) and changes nothing.
  void set_wheel_range(const std::string& input_name, int semitones);
  // [any] Names of the primaries; empty for none.
  std::string get_primary_output_name() const;
  std::string get_primary_input_name() const;

  // [window] Saves the port preferences as they stand, then closes everything. An
  // output whose send lock stays taken (a send that never returns) for
  // `patience` is left as it is: the others are still closed.
  void close_all(std::chrono::milliseconds patience = std::chrono::milliseconds(100));
  // Calls `send` once for every open output; an output whose send lock stays
  // taken for `patience` is skipped. For the silencing at shutdown, when a
  // thread may be stuck in a send.
  void send_to_all_within(const std::function<void(MidiOutputPort&)>& send,
                          std::chrono::milliseconds patience);
  // [rt] Retries what busy outputs held back; true while some still waits.
  bool send_backlogs();

  // [any] Cached device names for the menus. When the cache is older than its
  // maximum age a background refresh starts (at most one at a time); the call
  // never waits for it and returns the lists as they are.
  std::vector<std::string> list_inputs();
  std::vector<std::string> list_outputs();
  // [any] Enumerates the devices now, on the calling thread, and answers the
  // lists (inputs and outputs only). Throws when enumeration fails; the cache
  // keeps its lists then.
  PortPrefs refresh_device_cache();
  // [any] For tests: the age limit, the number of background refreshes started and
  // a wait for the running one.
  void set_cache_max_age(std::chrono::milliseconds age);
  int background_refreshes_started() const { return refreshes_started_; }
  void wait_for_background_refresh();

 private:
  // The send lock of one output and its closing mark.
  struct SendGate {
    std::mutex lock;
    bool closing = false;  // under `lock`: nothing more is sent
  };
  template <typename Port>
  struct Entry {
    std::string name;
    std::shared_ptr<Port> port;
    std::shared_ptr<SendGate> gate = std::make_shared<SendGate>();
  };
  using Outputs = std::vector<Entry<MidiOutputPort>>;

  // A snapshot of the preferences, numbered so that an older one never
  // overwrites a newer one when two threads save at once.
  struct PendingSave {
    PortPrefs prefs;
    std::uint64_t number = 0;
  };

  // The outputs as the broadcasts see them.
  std::shared_ptr<const Outputs> outputs_view() const;
  // Drops the outputs whose send threw during a broadcast.
  void drop_failed_sends(const std::vector<std::string>& names);
  void start_refresh_if_stale();
  PortPrefs prefs_locked() const;
  PendingSave save_locked();
  void write(const std::optional<PendingSave>& save);
  void publish_outputs_locked();
  void note_lost_locked(const std::string& name, bool input);
  // Takes the entries `lost` picks out of `list`, remembered for a reopen.
  template <typename Port, typename Lost>
  std::vector<Entry<Port>> take_lost_locked(std::vector<Entry<Port>>& list, bool input, Lost lost);
  // Logs and closes ports taken out; answers their names.
  template <typename Port>
  static std::vector<std::string> close_lost(const std::vector<Entry<Port>>& lost, bool input);
  // Drops the inputs (outputs) `lost` picks out, moving the primary on if it went.
  std::vector<std::string> drop_inputs(
      const std::function<bool(const Entry<MidiInputPort>&)>& lost);
  std::vector<std::string> drop_outputs(
      const std::function<bool(const Entry<MidiOutputPort>&)>& lost);
  void tell_lost(const std::vector<std::string>& names, bool input);

  std::shared_ptr<MidiBackend> backend_;
  PortPrefs saved_;
  SavePrefs save_;
  std::map<std::string, OutputFormat> formats_;  // under port_lock_
  std::map<std::string, int> wheel_ranges_;      // under port_lock_
  InputConnected input_connected_;
  PortLost port_lost_;

  mutable std::mutex port_lock_;
  std::vector<Entry<MidiInputPort>> inputs_;
  Outputs outputs_;
  std::vector<std::string> opening_inputs_;  // being opened, outside the lock
  std::vector<std::string> opening_outputs_;
  PortPrefs lost_;  // dropped by failures, for a reopen
  std::uint64_t saves_made_ = 0;
  std::mutex write_lock_;                        // one writer of midi_ports.json at a time
  std::uint64_t saves_written_ = 0;              // under write_lock_
  std::shared_ptr<const Outputs> outputs_view_;  // immutable copy the broadcast reads
  std::atomic<bool> extra_voices_{false};        // published with the view
  std::string primary_input_;
  std::string primary_output_;
  std::shared_ptr<MidiOutputPort> primary_output_port_;

  // The device cache has a lock of its own; enumeration runs outside it.
  mutable std::mutex cache_lock_;
  std::vector<std::string> cached_inputs_;
  std::vector<std::string> cached_outputs_;
  std::optional<std::chrono::steady_clock::time_point> last_refresh_;
  std::chrono::milliseconds cache_max_age_ = CACHE_MAX_AGE;

  std::mutex refresh_thread_lock_;
  std::thread refresh_thread_;  // joined before the object goes
  std::atomic<bool> refreshing_{false};
  std::atomic<int> refreshes_started_{0};
  bool stopping_ = false;  // guarded by refresh_thread_lock_
};

template <typename Send>
void MIDIPorts::send_to_all(Send&& send) {
  const std::shared_ptr<const Outputs> view = outputs_view();
  std::vector<std::string> failed;
  for (const auto& e : *view) {
    if (!e.port || e.port->is_closed()) continue;
    std::lock_guard gate(e.gate->lock);
    if (e.gate->closing) continue;
    try {
      send(*e.port);
    } catch (...) {
      failed.push_back(e.name);
    }
  }
  if (!failed.empty()) drop_failed_sends(failed);
}

template <typename Greet>
void MIDIPorts::greet_new_listeners(Greet&& greet) {
  const std::shared_ptr<const Outputs> view = outputs_view();
  for (const auto& e : *view) {
    if (!e.port || e.port->is_closed() || !e.port->take_new_listener()) continue;
    std::lock_guard gate(e.gate->lock);
    if (e.gate->closing) continue;
    try {
      greet(*e.port);
    } catch (...) {
      // A failing port is dropped by the next broadcast.
    }
  }
}

// [any] The engine's thin wrappers over its port manager.
std::vector<std::string> list_midi_inputs(MIDIPorts& ports);
std::vector<std::string> list_midi_outputs(MIDIPorts& ports);
std::vector<std::string> get_active_midi_inputs(const MIDIPorts& ports);
std::vector<std::string> get_active_midi_outputs(const MIDIPorts& ports);
PortResult open_midi_input_by_name(MIDIPorts& ports, const std::string& name);
PortResult open_midi_output_by_name(MIDIPorts& ports, const std::string& name);
PortResult disconnect_midi_input_by_name(MIDIPorts& ports, const std::string& name);
PortResult disconnect_midi_output_by_name(MIDIPorts& ports, const std::string& name,
                                          const ActiveNotes* active_notes);
void send_to_all_midi_outputs(MIDIPorts& ports, const std::function<void(MidiOutputPort&)>& send);
std::shared_ptr<MidiOutputPort> get_primary_midi_output(const MIDIPorts& ports);

// [any] The same over the engine's port manager; disconnecting an output silences
// the engine's sounding notes on it.
std::vector<std::string> list_midi_inputs(Engine& engine);
std::vector<std::string> list_midi_outputs(Engine& engine);
std::vector<std::string> get_active_midi_inputs(const Engine& engine);
std::vector<std::string> get_active_midi_outputs(const Engine& engine);
PortResult open_midi_input_by_name(Engine& engine, const std::string& name);
PortResult open_midi_output_by_name(Engine& engine, const std::string& name);
PortResult disconnect_midi_input_by_name(Engine& engine, const std::string& name);
PortResult disconnect_midi_output_by_name(Engine& engine, const std::string& name);
void send_to_all_midi_outputs(Engine& engine, const std::function<void(MidiOutputPort&)>& send);
std::shared_ptr<MidiOutputPort> get_primary_midi_output(const Engine& engine);

}  // namespace talm
