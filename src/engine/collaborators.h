// Collaborators the engine works with when they exist. Each is optional: the
// engine tests for presence before every use and skips the call otherwise.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/midi_message.h"

namespace talm {

class Engine;
class MidiInputPort;

// The glide engine ("flux"): bends of sounding notes that glide to a target.
class GlideEngine {
 public:
  virtual ~GlideEngine() = default;
  // Sends the bend at once and makes it the channel's start and target.
  virtual void set_now(int channel, double cents) = 0;
  // Glides from the channel's present value to `cents` over the glide time.
  virtual void set_target(int channel, double cents) = 0;
  virtual void clear_channel(int channel) = 0;
  // If the channel is tracked, glides it from its present value by `delta`
  // (one atomic step) and returns true; false for an untracked channel.
  virtual bool glide_by(int channel, double delta) = 0;
};

// The tuning strategy manager as the engine sees it (TuningStrategyManager
// in tuning/): the sounding pitch classes, the strategy switches of the mode
// activations and the reference frequencies of the automatic modes. Every
// call is safe from any thread; note_on/note_off take no lock.
class StrategyManagerLink {
 public:
  virtual ~StrategyManagerLink() = default;
  virtual void note_on(int note) = 0;
  virtual void note_off(int note) = 0;
  // Never throws: a strategy that fails answers equal temperament.
  virtual double get_frequency_for_midi(int note) = 0;
  virtual void set_a4(double hz) = 0;
  // Strategy switches of the mode activations. Each may throw for a name it
  // does not know; the caller logs that and goes on.
  virtual void activate_temperament(const std::string& name) = 0;
  virtual void activate_equal_temperament() = 0;
  virtual void activate_groven(const std::string& pitch_field) = 0;
  virtual void activate_consonance(const std::string& strictness) = 0;
  virtual void set_tonic(const std::optional<std::string>& tonic) = 0;
  // The user's targets as offsets from equal temperament, steps 0..11.
  virtual void activate_custom(const std::vector<double>& offsets) = 0;
};

// Steps of a bound action that belong to the main window. The MIDI worker
// calls them; an implementation hands each to the window thread and returns
// at once, never touching a widget on the caller's thread.
class ActionWindowSteps {
 public:
  virtual ~ActionWindowSteps() = default;
  // Loads a tuning file (already checked to lie inside the tunings folder).
  virtual void load_tuning_file(const std::filesystem::path& path) = 0;
  // Equal temperament as the window's menu sets it.
  virtual void temper_intervals_12tet() = 0;
};

}  // namespace talm
