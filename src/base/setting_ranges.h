// The valid range of every number a user sets, from whatever source: the
// command line, the console, the window, bindings, preference and tuning
// files. A value outside is refused with the range in the message, never
// moved to the nearest end and saved.
//
//   if (!A4_RANGE.contains(hz)) refuse(range_text(A4_RANGE));
#pragma once

#include <cmath>
#include <string>
#include <string_view>

namespace talm {

struct SettingRange {
  double min;
  double max;
  std::string_view unit;  // "Hz", "ms"
  // False for NaN and the infinities too.
  constexpr bool contains(double value) const {
    return std::isfinite(value) && value >= min && value <= max;
  }
};

// The A4 reference.
inline constexpr SettingRange A4_RANGE{300.0, 500.0, "Hz"};
// The glide time (0: notes jump to their new pitch).
inline constexpr SettingRange FLUX_TIME_RANGE{0.0, 10000.0, "ms"};
// How long a reference note sounds.
inline constexpr SettingRange REFERENCE_NOTE_RANGE{0.0, 3'600'000.0, "ms"};

// "300–500 Hz".
std::string range_text(const SettingRange& range);

}  // namespace talm
