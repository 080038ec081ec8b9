// A tuning system's answer to one question: how many cents from equal
// temperament should a pitch class sound, given what is playing. Strategies
// know nothing of MIDI, threads or the window; the strategy manager owns the
// current one and serialises every call into it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tuning/strategies/tuning_context.h"
#include "tuning/strategies/tuning_profile.h"

namespace talm {

class TuningStrategy {
 public:
  virtual ~TuningStrategy() = default;

  // Cents from equal temperament for `note_class` (0..11). Never throws for
  // a class in range; a strategy may remember its choices between calls.
  virtual double calculate_offset(int note_class, const TuningContext& context) = 0;
  virtual TuningProfile get_profile() const = 0;
  // Forgets what the strategy has remembered.
  virtual void reset() {}
  virtual void set_a4_reference(double /*a4_hz*/) {}
  virtual void set_tonic(const std::optional<std::string>& /*tonic*/) {}

  // One line for the log: class name, profile name and A4.
  std::string describe() const;

 protected:
  virtual std::string_view class_name() const = 0;
};

}  // namespace talm
