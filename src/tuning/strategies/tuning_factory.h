// Makes the strategies the strategy manager switches between.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tuning/strategies/consonance_strategy.h"
#include "tuning/strategies/fixed_temperament.h"
#include "tuning/strategies/groven_strategy.h"

namespace talm {

struct TuningFactory {
  static std::unique_ptr<GrovenTuning> create_groven(
      std::optional<std::string> pitch_field = std::nullopt, double a4_hz = 440.0);
  static std::unique_ptr<ConsonanceTuning> create_consonance(
      const std::string& strictness = "total", double a4_hz = 440.0);
  // A catalogue temperament or world scale as deviations from equal
  // temperament, moved to `tonic` when one is given. Throws
  // std::invalid_argument for a name in neither table.
  static std::unique_ptr<FixedTemperament> create_temperament(
      const std::string& name, double a4_hz = 440.0,
      const std::optional<std::string>& tonic = std::nullopt);
  static std::unique_ptr<FixedTemperament> create_equal_temperament(double a4_hz = 440.0);
  static std::unique_ptr<FixedTemperament> create_just_intonation(double a4_hz = 440.0);
  static std::unique_ptr<FixedTemperament> from_profile(TuningProfile profile);
};

}  // namespace talm
