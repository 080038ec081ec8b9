// What the engine needs of a MIDI port and of the system that opens ports.
// The RtMidi backend and the in-memory backend for tests both implement these.
// Failures are thrown as MidiPortError; callers in real-time paths catch them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi/midi_constants.h"
#include "midi/midi_message.h"

namespace talm {

class WakeSignal;

class MidiPortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MidiInputPort {
 public:
  virtual ~MidiInputPort() = default;
  // [any] Fixed when the port opens.
  virtual const std::string& name() const = 0;
  // [worker] Every message queued since the last call, oldest first; never blocks.
  virtual std::vector<MidiMessage> read_pending() = 0;
  // [any] True also when the device or its server went away.
  virtual bool is_closed() const = 0;
  // [any] Ends the port; later reads return nothing.
  virtual void close() = 0;
  // [any] Messages lost because the worker fell behind, since the port opened.
  virtual std::uint64_t dropped_messages() const { return 0; }
  // [any] True when every arrival notifies the backend's wake signal: the reader
  // may then sleep until woken instead of polling.
  virtual bool announces_arrivals() const { return false; }
};

// A send the device cannot take now because its buffer is full (a slow DIN
// link): the message was not sent, but the port lives.
class MidiPortBusy : public MidiPortError {
 public:
  using MidiPortError::MidiPortError;
};

class MidiOutputPort {
 public:
  virtual ~MidiOutputPort() = default;
  // [any] Fixed when the port opens.
  virtual const std::string& name() const = 0;
  // [rt] Sends one message; throws MidiPortError when the device refuses it.
  virtual void send(const MidiMessage& message) = 0;
  // [rt] Bends `channel` (a voice) by `cents`. A port that speaks another dialect
  // (another bend range, tuning messages) takes the exact value here; plain
  // ports send the pitch wheel at the MPE range.
  virtual void send_bend_cents(int channel, double cents);
  // [any] The pitch-bend sensitivity in semitones that the MPE set-up announces.
  virtual int bend_range() const { return MIDI_PB_RANGE_SEMITONES; }
  // [any] True for a port that addresses notes by key and so plays voices past the
  // member channels. Other ports are never sent those voices' messages.
  virtual bool plays_extra_voices() const { return false; }
  // [rt] A message for an extra voice (its channel means nothing); `send_bend_cents`
  // takes those voices' bends. Other ports ignore both.
  virtual void send_extra_voice(int /*voice*/, const MidiMessage& /*message*/) {}
  // [any] Waits, at most about `patience`, until what was sent has left for the
  // device: a port that queues its sends for another thread (JACK) may still
  // hold them. For before the process stops; most ports send at once.
  virtual void wait_until_sent(std::chrono::milliseconds /*patience*/) {}
  // [rt] Sends what a full device buffer held back; true while some is still
  // waiting. Ports that never hold anything back have nothing to do.
  virtual bool send_backlog() { return false; }
  // [rt] True once close() ran.
  virtual bool is_closed() const = 0;
  // [rt] True once the device or its server went away: every send would fail.
  virtual bool failed() const { return false; }
  // [any] True for a port that reports every new listener through
  // take_new_listener, the first one (the device it opened) included: it is
  // set up when a listener comes, not when it opens.
  virtual bool reports_listeners() const { return false; }
  // [rt] True, once, when a listener came since the last call (a connection
  // now carries the port's messages) and must be set up.
  virtual bool take_new_listener() { return false; }
  // [any] Ends the port; later sends throw or do nothing.
  virtual void close() = 0;
};

// Enumerates and opens ports by name; throws MidiPortError on failure.
class MidiBackend {
 public:
  virtual ~MidiBackend() = default;
  // [any] Device names; may take a while (the device refresh runs it in the background).
  virtual std::vector<std::string> input_names() = 0;
  virtual std::vector<std::string> output_names() = 0;
  // [any] Opening may wait for the device; the worker does it for queued commands.
  virtual std::shared_ptr<MidiInputPort> open_input(const std::string& name) = 0;
  virtual std::shared_ptr<MidiOutputPort> open_output(const std::string& name) = 0;
  // [window] Notified, from any thread, when input arrives on a port of this backend
  // or a port fails; nullptr stops it.
  virtual void set_input_wake(WakeSignal*) {}
};

}  // namespace talm
