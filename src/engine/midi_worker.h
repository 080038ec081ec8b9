// The MIDI worker: the only reader of MIDI input and the only allocator of
// member channels. It drains port commands, reads every open input without
// blocking and turns each key into one MPE note at the pitch of the tuning.
//
//   std::thread worker([&] { midi_worker(engine); });
//   ...
//   engine.running = false;
//   worker.join();
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/midi_ports.h"
#include "midi/midi_message.h"

namespace talm {

class Engine;
class MidiInputPort;

inline constexpr int WORKER_MAX_FAILURES = 3;
inline constexpr std::chrono::milliseconds WORKER_PASS_PAUSE{1};
// With inputs that announce their arrivals the worker sleeps until woken;
// this is only its heartbeat.
inline constexpr std::chrono::milliseconds WORKER_WOKEN_PAUSE{100};
inline constexpr std::chrono::milliseconds WORKER_IDLE_PAUSE{250};
inline constexpr std::chrono::milliseconds WORKER_LEARN_FLUSH_PAUSE{10};

// The worker loop, one pass at a time, so that tests can step it.
class MidiWorker {
 public:
  // [worker] Built by the thread that runs it (or a test stepping it).
  explicit MidiWorker(Engine& engine) : engine_(engine) {}

  // [worker] Runs passes until `running` turns false or the third unhandled failure.
  void run();
  // [worker] One pass; returns how long to pause before the next one.
  std::chrono::milliseconds run_pass();
  // [worker] True after the third unhandled failure.
  bool stopped() const;
  int failures() const { return failures_; }

  // [worker] One message through the pipeline: learn, thru, bindings, pedal,
  // pressure, timbre, note-on, note-off. `port` is the input it came from (learn reads
  // further messages from it).
  void handle_midi_message(MidiInputPort* port, const std::string& device,
                           const MidiMessage& message);
  // [worker] The input the next messages come from, by the worker's number for it (0:
  // none). A pass sets it for each input it reads.
  void set_input(int input) { input_ = input; }
  // [worker] Input notes released while the pedal was down.
  const std::set<int>& sustained_pending_off() const { return sustained_pending_off_; }

 private:
  // The pass itself, before the busy outputs' backlogs are retried.
  std::chrono::milliseconds handle_pass();
  // An input the worker has read from, with what its player holds down.
  struct KnownInput {
    std::string name;
    int number = 0;
    std::bitset<128> keys;             // input notes whose key is down
    std::uint16_t pedal_channels = 0;  // bit c - 1: the pedal went out down on channel c
  };

  // The pipeline after the learn stage.
  void handle_normally(const std::string& device, const MidiMessage& message);
  // Reached only through handle_midi_message and run_pass, which check the
  // thread; the note paths below do not check it again.
  void handle_note_on(int note, int velocity);
  void handle_note_off(int note);
  void handle_sustain(int value);
  // Remembers on which channels the pedal is down at the synthesisers.
  void follow_pedal(const MidiMessage& message);
  // Each key of the set goes up through the note-off path.
  void release_keys(std::bitset<128> keys);
  // Every key still held on `input` goes up as if released, then its pedal.
  void release_input(const KnownInput& input);
  // The same for every input, then the pedal up on every channel.
  void release_all_keys();
  // While learn is pending, what must not be lost still goes its normal way:
  // the release of a sounding key, a pedal-up, All Notes Off. True when the
  // message was one of these.
  bool pass_during_learn(const std::string& device, const MidiMessage& message);
  void execute_commands();
  void open_port(const std::string& name, bool input, bool reopen);
  void give_up();
  int input_number(const std::string& name);
  KnownInput* known_input(int number);
  void follow_inputs(const MIDIPorts::InputSnapshot& inputs);
  void report_dropped(const std::string& name, const MidiInputPort& port);

  Engine& engine_;
  bool learn_was_active_ = false;
  int failures_ = 0;
  std::vector<KnownInput> known_inputs_;  // the inputs seen open
  int last_input_number_ = 0;
  int pedal_input_ = 0;  // the input that last pressed the pedal
  // The input whose message is being handled: its keys and pedal are
  // counted to it, and every note started remembers it for its pitch wheel.
  int input_ = 0;
  std::set<int> sustained_pending_off_;
  std::map<std::string, std::uint64_t> dropped_seen_;
};

// [worker] The thread body.
void midi_worker(Engine& engine);

}  // namespace talm
