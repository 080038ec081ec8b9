// Engine-wide constants of the MPE output and the glide engine.
#pragma once

namespace talm {

inline constexpr int MPE_MASTER_CH = 1;
inline constexpr int MPE_FIRST_MEMBER_CH = 2;
inline constexpr int MPE_LAST_MEMBER_CH = 16;
inline constexpr int MPE_MEMBER_CH_COUNT = MPE_LAST_MEMBER_CH - MPE_FIRST_MEMBER_CH + 1;
inline constexpr int MIDI_PB_RANGE_SEMITONES = 48;
inline constexpr int MIDI_A4_NOTE = 69;
inline constexpr double MIDI_DEFAULT_A4_HZ = 440.0;
inline constexpr int FLUX_TICK_MS = 10;
inline constexpr double FLUX_DEFAULT_TIME_MS = 1500.0;

}  // namespace talm
