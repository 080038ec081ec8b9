// Every MIDI input and output Talm has open, several of each, and the one
// broadcast through which all retuned output leaves the program.
//
// The port lock guards the open-port lists and the primaries. It is held while
// a port opens and while disconnect_output silences a port, never while the
// broadcast callbacks run, so a slow output cannot block a connect.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/midi_port.h"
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

  // The device lists are refreshed in the background when older than this.
  static constexpr std::chrono::milliseconds CACHE_MAX_AGE{2000};

  // `saved` is what midi_ports.json held at start; `save` writes it back.
  // The device cache is filled at once.
  MIDIPorts(std::shared_ptr<MidiBackend> backend, PortPrefs saved = {}, SavePrefs save = {});
  ~MIDIPorts();
  MIDIPorts(const MIDIPorts&) = delete;
  MIDIPorts& operator=(const MIDIPorts&) = delete;

  MidiBackend& backend() { return *backend_; }
  const PortPrefs& saved_ports() const { return saved_; }
  // Called after an input opens (the bindings follow the newest device).
  void set_input_connected_listener(InputConnected listener);

  PortResult connect_input(const std::string& name);
  PortResult connect_output(const std::string& name);
  PortResult disconnect_input(const std::string& name);
  // Silences the port for the given sounding notes before closing it.
  PortResult disconnect_output(const std::string& name, const ActiveNotes* active_notes);

  std::vector<std::string> get_active_inputs() const;
  std::vector<std::string> get_active_outputs() const;
  InputSnapshot get_input_ports() const;
  // Open inputs that are not closed, for the MIDI worker.
  InputSnapshot _get_input_snapshot() const;

  // Calls `send` once for every open output, in opening order. An output
  // whose call throws is closed and dropped; the others still get the message.
  void send_to_all(const std::function<void(MidiOutputPort&)>& send);
  std::shared_ptr<MidiOutputPort> get_primary_output() const;
  std::string get_primary_output_name() const;
  std::string get_primary_input_name() const;

  // Saves the port preferences as they stand, then closes everything.
  void close_all();

  // Cached device names for the menus. When the cache is older than its
  // maximum age a background refresh starts (at most one at a time); the call
  // never waits for it and returns the lists as they are.
  std::vector<std::string> list_inputs();
  std::vector<std::string> list_outputs();
  // Enumerates the devices now, on the calling thread.
  void refresh_device_cache();
  // For tests: the age limit, the number of background refreshes started and
  // a wait for the running one.
  void set_cache_max_age(std::chrono::milliseconds age);
  int background_refreshes_started() const { return refreshes_started_; }
  void wait_for_background_refresh();

 private:
  template <typename Port>
  struct Entry {
    std::string name;
    std::shared_ptr<Port> port;
  };
  using Outputs = std::vector<Entry<MidiOutputPort>>;

  PortResult connect_output_locked(const std::string& name);
  void start_refresh_if_stale();
  PortPrefs prefs_locked() const;
  void save_locked() const;
  void publish_outputs_locked();

  std::shared_ptr<MidiBackend> backend_;
  PortPrefs saved_;
  SavePrefs save_;
  InputConnected input_connected_;

  mutable std::mutex port_lock_;
  std::vector<Entry<MidiInputPort>> inputs_;
  Outputs outputs_;
  std::shared_ptr<const Outputs> outputs_view_;  // immutable copy the broadcast reads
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

// The engine's thin wrappers over its port manager.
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
void safe_send_to_all_midi_outputs(MIDIPorts& ports,
                                   const std::function<void(MidiOutputPort&)>& send);
std::shared_ptr<MidiOutputPort> get_primary_midi_output(const MIDIPorts& ports);

// The same over the engine's port manager; disconnecting an output silences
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
void safe_send_to_all_midi_outputs(Engine& engine,
                                   const std::function<void(MidiOutputPort&)>& send);
std::shared_ptr<MidiOutputPort> get_primary_midi_output(const Engine& engine);

}  // namespace talm
