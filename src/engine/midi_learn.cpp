/*
 * Arms, captures and ends a MIDI learn through two shared values on the engine: MIDI_LEARN_PENDING
 * holds the action waiting for a gesture, and MIDI_LEARN_STATUS the result the window polls. The
 * worker reads on from the port for a short window after the first message, turns the gesture into
 * keys, binds the pending action under them and reports. Clearing the pending value calls the
 * learn off. While it reads, releases that must not be lost go to pass_on instead of being
 * dropped.
 */
#include "engine/midi_learn.h"

#include <thread>

#include "base/log.h"
#include "engine/engine.h"
#include "i18n/messages.h"
#include "midi/midi_port.h"

namespace talm {
namespace {

bool is_release(const MidiMessage& message) {
  const MidiKind kind = message.kind();
  return kind == MidiKind::note_off || (kind == MidiKind::note_on && message.velocity() == 0);
}

bool same_control(const KeyParts& a, const KeyParts& b) {
  return a.type == b.type && a.channel == b.channel && a.number == b.number;
}

std::string joined(const std::vector<std::string>& keys) {
  std::string text;
  for (const auto& key : keys) text += (text.empty() ? "" : ", ") + key;
  return text;
}

// The status is set before pending is cleared, so whoever sees learn ended finds its result
// already there.
void finish_learn(Engine& engine, std::string status) {
  engine.MIDI_LEARN_STATUS.set(status);
  engine.MIDI_LEARN_PENDING.set(std::nullopt);
  engine.post(Event::status(std::move(status)));
}

}  // namespace

void start_midi_learn(Engine& engine, const nlohmann::json& action) {
  // Clear the old result first: with the action set first, the worker could finish and have its
  // new result wiped here.
  engine.MIDI_LEARN_STATUS.set(std::string());
  engine.MIDI_LEARN_PENDING.set(action);
  // The worker drops what was played before learn began, before the next key.
  engine.worker_wake.notify();
}

void cancel_midi_learn(Engine& engine) {
  engine.MIDI_LEARN_PENDING.set(std::nullopt);
}

std::string get_midi_learn_status(const Engine& engine) {
  return engine.MIDI_LEARN_STATUS.get();
}

std::vector<std::string> learn_keys(std::string_view device, const KeyParts& gesture) {
  const auto& g = gesture;
  // No velocity and no "*" key: the note triggers at any strength, but only from the device it was
  // learned on.
  if (g.type == "note_on") return {build_key(device, "note_on", g.channel, g.number)};
  if (g.type == "control_change") {
    return {build_key(device, g.type, g.channel, g.number),
            build_key("*", g.type, g.channel, g.number)};
  }
  std::vector<std::string> keys;
  // A note-off, for instance, gives "Keys|note_off:1:60:OFF:64", "Keys|note_off:1:60:OFF" and
  // "Keys|note_off:1:60".
  if (g.edge) {
    keys.push_back(build_key(device, g.type, g.channel, g.number, g.edge, g.value));
    keys.push_back(build_key(device, g.type, g.channel, g.number, g.edge));
  }
  keys.push_back(build_key(device, g.type, g.channel, g.number));
  return keys;
}

std::string describe_gesture(std::string_view device, const KeyParts& gesture) {
  const std::string number = std::to_string(gesture.number);
  std::string control;
  if (gesture.type == "control_change") {
    control = tr("learn_control_cc", {{"number", number}});
  } else if (gesture.type == "note_on" || gesture.type == "note_off" ||
             gesture.type == "polytouch") {
    control = tr("learn_control_note", {{"number", number}});
  } else if (gesture.type == "program_change") {
    control = tr("learn_control_program", {{"number", number}});
  } else if (gesture.type == "pitchwheel") {
    control = _("learn_control_pitchwheel");
  } else if (gesture.type == "aftertouch") {
    control = _("learn_control_aftertouch");
  } else {
    control = std::string(gesture.type);
  }
  std::string_view name = device.empty() ? std::string_view("*") : device;
  if (const auto colon = name.find(':'); colon != std::string_view::npos && colon > 0) {
    name = name.substr(0, colon);
  }
  return tr("learn_gesture",
            {{"control", control}, {"channel", std::to_string(gesture.channel)}, {"device", name}});
}

bool releases_sounding_key(const Engine& engine, const MidiMessage& message) {
  return is_release(message) && engine.active_notes.get(message.note()).has_value();
}

bool lifts_pedal_or_silences(const MidiMessage& message) {
  if (message.kind() != MidiKind::control_change) return false;
  // Controller 64 is the sustain pedal, up at 0 to 63, and 123 is All Notes Off at any value.
  return (message.control() == 64 && message.value() < 64) || message.control() == 123;
}

void capture_midi_learn(Engine& engine, MidiInputPort& port, std::string_view device,
                        const MidiMessage& first,
                        const std::function<void(const MidiMessage&)>& pass_on) {
  try {
    KeyParts gesture = msg_to_key_parts(first);
    const auto window_end = std::chrono::steady_clock::now() + LEARN_CAPTURE_WINDOW;
    while (std::chrono::steady_clock::now() < window_end) {
      std::vector<MidiMessage> messages;
      try {
        messages = port.read_pending();
      } catch (...) {
      }
      bool of_gesture = false;
      for (const auto& message : messages) {
        // Goes on to the next message, so a key held from before learn neither hangs nor becomes
        // part of the gesture.
        if (releases_sounding_key(engine, message)) {
          pass_on(message);
          continue;
        }
        // No continue here: a pedal being learned must still reach the comparison below.
        if (lifts_pedal_or_silences(message)) pass_on(message);
        const KeyParts parts = msg_to_key_parts(message);
        if (!same_control(parts, gesture)) continue;  // not part of the gesture: dropped
        of_gesture = true;
        if (parts.edge) gesture.edge = parts.edge;
      }
      if (!of_gesture) std::this_thread::sleep_for(LEARN_CAPTURE_POLL);
    }

    // Read only now, so a cancel during the window counts, and an action armed again meanwhile is
    // the one bound.
    const auto pending = engine.MIDI_LEARN_PENDING.get();
    if (!pending) return;  // learn was called off meanwhile
    const std::vector<std::string> keys = learn_keys(device, gesture);
    engine.bindings.set_binding(keys, MidiBindings::Map(*pending));
    log_info("MIDILearn", "Bound", {{"keys", joined(keys)}});
    finish_learn(engine, tr("learn_bound", {{"gesture", describe_gesture(device, gesture)}}));
  } catch (const std::exception& e) {
    // An exception from binding or from pass_on still ends learn here; otherwise pending would
    // stay set.
    finish_learn(engine, tr("learn_failed", {{"error", e.what()}}));
  }
}

}  // namespace talm
