// Constants of the flux engine.
#pragma once

namespace talm {

inline constexpr int FLUX_TICK_MS = 10;
inline constexpr double FLUX_DEFAULT_TIME_MS = 1500.0;

}  // namespace talm
