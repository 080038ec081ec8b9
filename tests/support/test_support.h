// Shared fixtures for the engine tests: an engine wired to in-memory ports,
// a window that records what it is posted, and readers of the sent MIDI.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/midi_worker.h"
#include "midi/backends/memory_midi.h"
#include "midi/midi_message.h"
#include "support/midi_bytes.h"
#include "support/temp_dir.h"
#include "tuning/strategy_manager_link.h"

namespace talm::testing {

class RecordingGui : public Gui {
 public:
  void post(Event event) override;
  void set_mode_label(const std::string& text) override;
  void update_groven_relay_status(const RelayStatus&) override {}
  void show_groven_field(std::optional<int> field) override {
    std::lock_guard lock(mutex_);
    groven_field_ = field;
  }
  std::optional<int> groven_field() const {
    std::lock_guard lock(mutex_);
    return groven_field_;
  }

  std::vector<Event> events() const;
  std::vector<Event> take_events();
  std::vector<Event> events_of(EventKind kind) const;
  std::string mode_label() const;
  int mode_labels_set() const;  // how often the label was set

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::string mode_label_;
  int mode_labels_set_ = 0;
  std::optional<int> groven_field_;
};

// An engine with input "Keys" and output "Synth" open and a recording window,
// tuned to equal temperament in a fixed mode without tonic.
// A strategy manager that accepts everything and does nothing; a test
// overrides what it watches or refuses.
class QuietStrategy : public StrategyManagerLink {
 public:
  void note_on(int) override {}
  void note_off(int) override {}
  double get_frequency_for_midi(int) override { return 440.0; }
  void set_a4(double) override {}
  void activate_temperament(const std::string&) override {}
  void activate_equal_temperament() override {}
  void activate_groven(const std::string&) override {}
  void activate_consonance(const std::string&) override {}
  void set_tonic(const std::optional<std::string>&) override {}
  void activate_custom(const std::vector<double>&) override {}
};

struct EngineRig {
  EngineRig();
  ~EngineRig();

  void play(const MidiMessage& message);  // straight through the pipeline
  void key_down(int note, int velocity = 100) { play(MidiMessage::note_on(1, note, velocity)); }
  void key_up(int note) { play(MidiMessage::note_off(1, note, 0)); }
  void pedal(int value) { play(MidiMessage::control_change(1, 64, value)); }
  void use_equal_temperament();

  std::shared_ptr<MemoryMidiBackend> backend = std::make_shared<MemoryMidiBackend>();
  std::shared_ptr<MemoryMidiInput> keys;
  std::shared_ptr<MemoryMidiOutput> synth;
  std::unique_ptr<Engine> engine;
  // Steps the pipeline on the test's thread; a test that starts the worker
  // thread runs a MidiWorker of its own.
  std::unique_ptr<MidiWorker> worker;
  RecordingGui gui;
};

// How many messages an output gets when it opens: the MPE set-up (the
// pitch-bend range on each of the sixteen channels, seven messages each),
// then the sustain pedal up on each channel.
inline constexpr std::size_t MPE_SETUP_MESSAGES = 16 * 7 + 16;

// The wire channel messages of a list, for assertions.
std::vector<MidiMessage> of_kind(const std::vector<MidiMessage>& messages, MidiKind kind);
// Signed bend in cents that a pitchwheel code stands for (range 48 semitones).
double bend_cents_of(const MidiMessage& pitchwheel);
// One step of the pitch wheel at that range: the finest a bend can tell.
inline constexpr double WHEEL_STEP_CENTS = 4800.0 / 8191.0;

// What a synthesiser at bend range `range` plays on `channel` after the
// messages: the sounding note (-1: none) and its pitch above note 0 in cents.
struct WirePitch {
  int note = -1;
  double cents = 0.0;
};
WirePitch pitch_on_wire(const std::vector<MidiMessage>& messages, int channel, int range);

// Replays note-ons and note-offs (and All Notes Off) and returns the
// (channel, note) pairs still sounding at the end.
std::set<std::pair<int, int>> sounding_after(const std::vector<MidiMessage>& messages);
// The channels whose sustain pedal (controller 64) is down at the end.
std::set<int> pedal_down_after(const std::vector<MidiMessage>& messages);

}  // namespace talm::testing
