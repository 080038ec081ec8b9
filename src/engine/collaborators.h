// Collaborators the engine works with when they exist. Each is optional: the
// engine tests for presence before every use and skips the call otherwise.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "midi/midi_message.h"

namespace talm {

class Engine;
class MidiInputPort;

// The flux engine: bends of sounding notes that glide to a target.
class FluxEngine {
 public:
  virtual ~FluxEngine() = default;
  // [rt] Sends the bend at once and makes it the channel's start and target.
  virtual void set_now(int channel, double cents) = 0;
  // [rt] Glides from the channel's present value to `cents` over the glide time.
  virtual void set_target(int channel, double cents) = 0;
  // [rt] Forgets the channel; no value computed before reaches it after.
  virtual void clear_channel(int channel) = 0;
  // [rt] If the channel is tracked, glides it from its present value by `delta`
  // (one atomic step) and returns true; false for an untracked channel.
  virtual bool glide_by(int channel, double delta) = 0;
  // [rt] Whether the channel's bend is driven here (set and not cleared since).
  virtual bool is_tracked(int channel) const = 0;
};

// Steps of a bound action that belong to the main window. The MIDI worker
// calls them; an implementation hands each to the window thread and returns
// at once, never touching a widget on the caller's thread.
class ActionWindowSteps {
 public:
  virtual ~ActionWindowSteps() = default;
  // [worker] Loads a tuning file (already checked to lie inside the tunings folder).
  virtual void load_tuning_file(const std::filesystem::path& path) = 0;
  // [worker] Equal temperament as the window's menu sets it.
  virtual void temper_intervals_12tet() = 0;
};

}  // namespace talm
