// MIDI learn: the window arms it with an action; the MIDI worker flushes what
// was played before, captures the next gesture on one input and binds it.
//
//   start_midi_learn(engine, {{"temper", "Werckmeister III"}});   // window
//   ... the worker captures, binds and posts "Binda til CC 20, kanal 1 (Keys)" ...
//   get_midi_learn_status(engine);                                // window polls
//
// Releases are never lost while learning: a note-off (or a note-on with
// velocity 0) for a key that sounds goes through the normal note-off
// handling, and a pedal-up or All Notes Off through the normal pipeline, so
// that a key or pedal held when learn starts does not hang.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/midi_bindings.h"
#include "midi/midi_message.h"

namespace talm {

class Engine;
class MidiInputPort;

// How long a gesture is read after its first message, and the pause between
// reads that brought nothing of the gesture.
inline constexpr std::chrono::milliseconds LEARN_CAPTURE_WINDOW{150};
inline constexpr std::chrono::milliseconds LEARN_CAPTURE_POLL{10};

// Window thread: arms learn for `action` and clears the last result.
void start_midi_learn(Engine& engine, const nlohmann::json& action);
// Window thread: calls off a learn that has not bound yet (its window closed).
void cancel_midi_learn(Engine& engine);
// The last learn result (learn_bound or learn_failed), empty while waiting.
std::string get_midi_learn_status(const Engine& engine);

// The keys a captured gesture is bound under.
std::vector<std::string> learn_keys(std::string_view device, const KeyParts& gesture);

// The gesture as the user knows it: "CC 20, kanal 1 (Keys)". The device is
// named by its client ("Keys" for "Keys:out").
std::string describe_gesture(std::string_view device, const KeyParts& gesture);

// Whether the message releases a key that sounds (while learn is pending such
// a release still goes through the note-off handling).
bool releases_sounding_key(const Engine& engine, const MidiMessage& message);
// Whether the message lifts the sustain pedal or is All Notes Off: while learn
// is pending these still take their normal way, so that nothing hangs.
bool lifts_pedal_or_silences(const MidiMessage& message);

// Worker: binds the gesture that starts with `first` (read from `port` of
// `device`), reading further messages from that port for the capture window.
// A release of a sounding key, a pedal-up and All Notes Off among them go
// to `pass_on` (a pedal-up still counts as the edge of a pedal gesture).
// Ends learn and posts the result as "status".
void capture_midi_learn(Engine& engine, MidiInputPort& port, std::string_view device,
                        const MidiMessage& first,
                        const std::function<void(const MidiMessage&)>& pass_on);

}  // namespace talm
