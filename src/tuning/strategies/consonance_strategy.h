// Dynamic consonance as a strategy: the sounding notes are solved with a
// consonance solver of the strategy's own (so its smoothing memory is not the
// engine's), and each pitch class answers with its note's offset. The
// solution is kept until the set of sounding notes changes.
#pragma once

#include <set>
#include <string>

#include "tuning/adaptive_tuner.h"
#include "tuning/strategies/tuning_strategy.h"

namespace talm {

class ConsonanceTuning : public TuningStrategy {
 public:
  // "total" (strict) or "mild"; anything else throws std::invalid_argument.
  explicit ConsonanceTuning(const std::string& strictness = "total", double a4_hz = 440.0);

  double calculate_offset(int note_class, const TuningContext& context) override;
  // "Streng Konsonans" or "Mild Konsonans", each class at its last solved offset.
  TuningProfile get_profile() const override;
  void reset() override;
  void set_a4_reference(double a4_hz) override { a4_hz_ = a4_hz; }
  // Validated as in the constructor, then reset.
  void set_strictness(const std::string& strictness);

  const std::string& strictness() const { return strictness_; }

 protected:
  std::string_view class_name() const override { return "ConsonanceTuning"; }

 private:
  std::string strictness_;
  double a4_hz_;
  AdaptiveTuner solver_;
  std::set<int> last_notes_;
  AdaptiveTuner::Solution last_results_;
};

}  // namespace talm
