// Constants of the live tuner and the audio-file analyser.
#pragma once

namespace talm {

// The tuner's input and estimator.
inline constexpr double AUDIO_DEFAULT_SR = 44100.0;
inline constexpr int AUDIO_FRAME_SIZE = 2048;
inline constexpr int AUDIO_HOP_SIZE = 256;
inline constexpr double AUDIO_FMIN_HZ = 55.0;
inline constexpr double AUDIO_FMAX_HZ = 1760.0;
inline constexpr double AUDIO_HP_CUTOFF_HZ = 40.0;
inline constexpr double TUNER_YIN_THRESHOLD = 0.1;
inline constexpr double TUNER_LEVEL_DB_THRESHOLD = -45.0;
inline constexpr double TUNER_SILENCE_HOLD_SEC = 0.12;
inline constexpr double TUNER_AVG_WINDOW_MS_DEFAULT = 500.0;
inline constexpr double TUNER_SMOOTH_ALPHA_MIN = 0.03;
inline constexpr double TUNER_SMOOTH_ALPHA_MAX = 0.3;
inline constexpr double TUNER_SMOOTH_ALPHA_INITIAL = 0.12;
inline constexpr double TUNER_LISTENER_INTERVAL_MS_INITIAL = 15.0;
inline constexpr int TUNER_QUEUE_BLOCKS = 8;
// Frames less periodic than this have no pitch for the tuner.
inline constexpr double TUNER_VOICING_LIMIT = 0.35;
// A rise of the level this steep is a new note.
inline constexpr double TUNER_ONSET_RISE_DB = 6.0;
// Measurements within this of each other are the same note; hops in a row
// that make a pitch hold, or a change of note.
inline constexpr double TUNER_SAME_NOTE_CENTS = 40.0;
inline constexpr int TUNER_STABLE_HOPS = 2;

// The audio-file analyser.
inline constexpr double ANALYZER_SR = 44100.0;
inline constexpr int ANALYZER_FRAME_SIZE = 4096;
inline constexpr int ANALYZER_HOP_SIZE = 512;
inline constexpr double ANALYZER_FMIN_HZ = 40.0;
inline constexpr double ANALYZER_FMAX_HZ = 2000.0;
inline constexpr double ANALYZER_LEVEL_DB_THRESHOLD = -45.0;
inline constexpr double ANALYZER_YIN_THRESHOLD = 0.1;

}  // namespace talm
