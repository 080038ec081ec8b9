// The tuning strategy manager as the engine calls it: the sounding pitch
// classes, the strategy switches of the mode activations and the reference
// frequencies of the automatic modes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talm {

// Implemented by TuningStrategyManager. Every call is safe from any thread;
// note_on/note_off take no lock.
class StrategyManagerLink {
 public:
  virtual ~StrategyManagerLink() = default;
  // [rt] The worker, for every key; takes no lock.
  virtual void note_on(int note) = 0;
  virtual void note_off(int note) = 0;
  // [any] Never throws: a strategy that fails answers equal temperament.
  virtual double get_frequency_for_midi(int note) = 0;
  // [any] The rest take the manager's lock.
  virtual void set_a4(double hz) = 0;
  // [any] Strategy switches of the mode activations. Each may throw for a name it
  // does not know; the caller logs that and goes on.
  virtual void activate_temperament(const std::string& name) = 0;
  virtual void activate_equal_temperament() = 0;
  virtual void activate_groven(const std::string& pitch_field) = 0;
  virtual void activate_consonance(const std::string& strictness) = 0;
  virtual void set_tonic(const std::optional<std::string>& tonic) = 0;
  // [any] The user's targets as offsets from equal temperament, steps 0..11.
  virtual void activate_custom(const std::vector<double>& offsets) = 0;
};

}  // namespace talm
