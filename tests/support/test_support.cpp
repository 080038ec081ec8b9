/*
 * Runs the engine's MIDI pipeline on the calling thread and records what comes out of it.
 * EngineRig feeds messages to the worker as if they came from its input, while RecordingGui keeps
 * posted events behind a mutex, so another thread may post while a test reads. The free functions
 * replay a list of sent messages in order from a silent, unbent start, so a list cut off midway
 * misses notes or pedals already down.
 */
#include "support/test_support.h"

#include <atomic>
#include <cstdlib>
#include <random>

#include "engine/midi_worker.h"

namespace talm::testing {

void RecordingGui::post(Event event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

void RecordingGui::set_mode_label(const std::string& text) {
  std::lock_guard lock(mutex_);
  mode_label_ = text;
  ++mode_labels_set_;
}

int RecordingGui::mode_labels_set() const {
  std::lock_guard lock(mutex_);
  return mode_labels_set_;
}

std::vector<Event> RecordingGui::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Event> RecordingGui::take_events() {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  // Swapping under the lock means an event posted meanwhile lands in this batch or the next, never
  // in both or neither.
  out.swap(events_);
  return out;
}

std::vector<Event> RecordingGui::events_of(EventKind kind) const {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

std::string RecordingGui::mode_label() const {
  std::lock_guard lock(mutex_);
  return mode_label_;
}

EngineRig::EngineRig() {
  keys = backend->add_input("Keys");
  synth = backend->add_output("Synth");
  engine = std::make_unique<Engine>(backend);
  worker = std::make_unique<MidiWorker>(*engine);
  // Ports are connected by name, so both must have been added to the backend first.
  engine->ports.connect_input("Keys");
  engine->ports.connect_output("Synth");
  engine->gui = &gui;
  use_equal_temperament();
}

EngineRig::~EngineRig() {
  // gui is declared last and so destroyed first; without this the engine would hold a dangling
  // pointer while it and the worker are torn down.
  engine->gui = nullptr;
}

void EngineRig::play(const MidiMessage& message) {
  worker->handle_midi_message(keys.get(), "Keys", message);
}

void EngineRig::use_equal_temperament() {
  std::vector<double> equal;
  for (int i = 0; i < 12; ++i) equal.push_back(100.0 * i);
  engine->tuning.set_custom_targets(equal);
  engine->tuning.set_custom_mode(true);
  engine->tuning.set_mode_name("12TET (temperert)");
}

std::vector<MidiMessage> of_kind(const std::vector<MidiMessage>& messages, MidiKind kind) {
  std::vector<MidiMessage> out;
  for (const auto& m : messages) {
    if (m.kind() == kind) out.push_back(m);
  }
  return out;
}

WirePitch pitch_on_wire(const std::vector<MidiMessage>& messages, int channel, int range) {
  WirePitch out;
  // 8192 is the wheel's centre: a channel that got no pitch bend counts as unbent.
  int code = 8192;
  for (const auto& m : messages) {
    if (m.channel() != channel) continue;
    if (m.kind() == MidiKind::pitchwheel) code = m.pitchwheel_code();
    if (m.kind() == MidiKind::note_on && m.velocity() > 0) out.note = m.note();
    // Only the latest note is tracked: after on 60, on 64, off 60, note 64 still counts as
    // sounding.
    if (m.kind() == MidiKind::note_off && m.note() == out.note) out.note = -1;
  }
  // At range 2, note 60 with code 16383 gives 6000 + 8191 * 200 / 8191 = 6200 cents. With no note,
  // the -1 makes this -100 plus the bend.
  out.cents = 100.0 * out.note + (code - 8192) * 100.0 * range / 8191.0;
  return out;
}

double bend_cents_of(const MidiMessage& pitchwheel) {
  // The top code 16383 gives exactly +4800 cents; code 0 lands just beyond -4800, at about
  // -4800.6.
  return (pitchwheel.pitchwheel_code() - 8192) / 8191.0 * 4800.0;
}

std::set<int> pedal_down_after(const std::vector<MidiMessage>& messages) {
  std::set<int> down;
  for (const auto& m : messages) {
    if (m.kind() != MidiKind::control_change || m.control() != 64) continue;
    if (m.value() >= 64) {
      down.insert(m.channel());
    } else {
      down.erase(m.channel());
    }
  }
  return down;
}

std::set<std::pair<int, int>> sounding_after(const std::vector<MidiMessage>& messages) {
  std::set<std::pair<int, int>> sounding;
  for (const auto& m : messages) {
    switch (m.kind()) {
      case MidiKind::note_on:
        // In MIDI a note-on with velocity 0 is a release.
        if (m.velocity() > 0) {
          sounding.insert({m.channel(), m.note()});
        } else {
          sounding.erase({m.channel(), m.note()});
        }
        break;
      case MidiKind::note_off:
        sounding.erase({m.channel(), m.note()});
        break;
      case MidiKind::control_change:
        // Controllers 123 (All Notes Off) and 120 (All Sound Off) silence their own channel only.
        if (m.control() == 123 || m.control() == 120) {
          std::erase_if(sounding, [&](const auto& p) { return p.first == m.channel(); });
        }
        break;
      default:
        break;
    }
  }
  return sounding;
}

}  // namespace talm::testing
