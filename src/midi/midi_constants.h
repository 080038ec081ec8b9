// The MPE lower zone Talm plays: master and member channels, voices and the
// bend range every member channel is set to.
#pragma once

namespace talm {

inline constexpr int MPE_MASTER_CH = 1;
inline constexpr int MPE_FIRST_MEMBER_CH = 2;
inline constexpr int MPE_LAST_MEMBER_CH = 16;
inline constexpr int MPE_MEMBER_CH_COUNT = MPE_LAST_MEMBER_CH - MPE_FIRST_MEMBER_CH + 1;
// A voice is a sounding note's slot in the engine's per-note tables. Voices
// 2..16 are the member channels. An output that addresses notes by key (MTS)
// can play more notes than there are channels: for it, voices go on past 16,
// enough for every key to sound at once beside every member channel.
inline constexpr int FIRST_EXTRA_VOICE = MPE_LAST_MEMBER_CH + 1;
inline constexpr int LAST_VOICE = MPE_LAST_MEMBER_CH + 128;
inline constexpr int VOICE_SLOTS = LAST_VOICE + 1;  // tables indexed by voice number
constexpr bool is_voice(int voice) {
  return voice >= 1 && voice <= LAST_VOICE;
}
constexpr bool is_extra_voice(int voice) {
  return voice >= FIRST_EXTRA_VOICE && voice <= LAST_VOICE;
}
inline constexpr int MIDI_PB_RANGE_SEMITONES = 48;

}  // namespace talm
