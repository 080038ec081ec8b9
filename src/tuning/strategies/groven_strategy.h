// The Groven system as a strategy: each pitch class takes one of its three
// variants (low, middle, high) among those the pitch field allows, chosen
// for pure intervals to the tonic or to the sounding notes, and keeps that
// choice while it stays allowed. The live engine chooses its own variants;
// this one answers for the reference pitches (tuner grid, reference notes).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tuning/strategies/tuning_strategy.h"

namespace talm {

class GrovenTuning : public TuningStrategy {
 public:
  explicit GrovenTuning(std::optional<std::string> pitch_field = std::nullopt,
                        double a4_hz = 440.0);

  double calculate_offset(int note_class, const TuningContext& context) override;
  // "Groven Schismatic": each class at its remembered variant (middle when none).
  TuningProfile get_profile() const override;
  void reset() override;
  void set_a4_reference(double a4_hz) override { a4_hz_ = a4_hz; }
  // A new field; the remembered choices are forgotten.
  void set_pitch_field(std::optional<std::string> pitch_field);

  const std::optional<std::string>& pitch_field() const { return pitch_field_; }
  std::optional<int> remembered_variant(int note_class) const;

 protected:
  std::string_view class_name() const override { return "GrovenTuning"; }

 private:
  int choose_relative_to_tonic(int note_class, const std::vector<int>& allowed,
                               const std::string& tonic);
  int choose_from_context(int note_class, const std::vector<int>& allowed,
                          const TuningContext& context) const;

  std::optional<std::string> pitch_field_;
  double a4_hz_;
  std::array<std::array<double, 3>, 12> variants_{};
  std::array<std::optional<int>, 12> memory_{};
};

}  // namespace talm
