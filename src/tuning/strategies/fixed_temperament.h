// A fixed tuning: the same twelve offsets whatever is playing.
#pragma once

#include "tuning/strategies/tuning_strategy.h"

namespace talm {

class FixedTemperament : public TuningStrategy {
 public:
  explicit FixedTemperament(TuningProfile profile) : profile_(std::move(profile)) {}

  double calculate_offset(int note_class, const TuningContext& context) override;
  TuningProfile get_profile() const override { return profile_; }
  void set_a4_reference(double a4_hz) override;
  // Moves the pattern to the tonic; no tonic leaves it where it is.
  void set_tonic(const std::optional<std::string>& tonic) override;

 protected:
  std::string_view class_name() const override { return "FixedTemperament"; }

 private:
  TuningProfile profile_;
};

}  // namespace talm
