// The temperament of a recording: the pitch of every voiced frame, the note it
// belongs to, and per pitch class the weighted median deviation from equal
// temperament; from them the recording's A4 and twelve targets that play it
// back.
//
//   TemperamentProfile p = analyze_file("organ.wav");
//   p.a4_hz_est, p.offsets_by_class["E"], *p.custom_targets
//
// A4 and the class offsets are measured against the reference class (the
// tonic asked for, else C, else the class with most frames when C was never
// heard): the reference class has
// offset 0 and sounds at its equal-tempered pitch from a4_hz_est, so that A4
// and the offsets together give back every class's measured pitch. (The
// median deviation of all frames, `global_offset_cents`, is kept too; in an
// unequal temperament it lies some cents away from the A4 the tuning is built
// on.)
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/temperament_ranking.h"

namespace talm {

struct TemperamentProfile {
  double a4_hz_est = 440.0;
  double global_offset_cents = 0.0;
  std::map<std::string, double> offsets_by_class;  // all twelve names
  std::map<std::string, int> counts_by_class;      // all twelve names
  double coverage = 0.0;
  int frames_used = 0;
  int frames_total = 1;
  std::string most_used_tone;
  std::optional<std::vector<double>> custom_targets;
  std::string reference_tone;          // the class A4 and the offsets are measured from
  double measured_a4_hz = 440.0;       // the pitch A sounds at in the recording
  double nearest_standard_hz = 440.0;  // the pitch standard A4 is nearest
  int frames_left_out = 0;             // loud enough, but not periodic: chords, overlaps
  std::vector<TemperamentMatch> nearest_temperaments;  // three, nearest first
  double sample_rate = 0.0;                            // of the file
  double duration_s = 0.0;
};

// The analysis stopped because it was asked to.
class AnalysisCancelled : public std::runtime_error {
 public:
  AnalysisCancelled() : std::runtime_error("the analysis was cancelled") {}
};

struct AnalyzerParams {
  int frame = 4096;  // at 44.1 or 48 kHz; twice or four times that at higher rates
  int hop = 512;
  double fmin = 40.0;
  double fmax = 2000.0;
  double level_db_threshold = -45.0;
  double threshold = 0.1;
  // Frames less periodic than this are left out (see PitchParams).
  double voicing_limit = 0.25;
  // Refine each frame's pitch from its partials (stiff strings).
  bool fit_partials = true;
};

class AudioTemperAnalyzer {
 public:
  explicit AudioTemperAnalyzer(AnalyzerParams params = {}) : params_(params) {}

  // Throws AudioFileError when the file cannot be read, std::runtime_error
  // "Fann ingen pålitelege f0 i lydfila (for lågt nivå eller for polyfon
  // lyd?)" without a voiced frame, AnalysisCancelled when `cancel` turns true.
  TemperamentProfile analyze_file(const std::filesystem::path& path,
                                  std::optional<std::string> tonic = std::nullopt,
                                  const std::atomic<bool>* cancel = nullptr) const;
  // The same for samples already in memory (one channel).
  TemperamentProfile analyze_samples(std::span<const float> samples, double sample_rate,
                                     std::optional<std::string> tonic = std::nullopt,
                                     const std::atomic<bool>* cancel = nullptr) const;

 private:
  AnalyzerParams params_;
};

// With the default parameters.
TemperamentProfile analyze_file(const std::filesystem::path& path,
                                std::optional<std::string> tonic = std::nullopt,
                                const std::atomic<bool>* cancel = nullptr);

// One voiced frame of a recording.
struct FramePitch {
  double hz;
  double level_db;
};

// The profile of a recording from the pitches of its voiced frames, of
// `frames_total` frames examined and `frames_loud` above the level gate.
// Throws as analyze_samples does without a voiced frame.
TemperamentProfile profile_from_pitches(std::span<const FramePitch> voiced, int frames_total,
                                        int frames_loud,
                                        std::optional<std::string> tonic = std::nullopt);

// The nearest note of equal temperament at A4 = 440 Hz as the analysis counts
// it: a pitch up to 60 cents sharp keeps its lower note.
int analysis_note_of(double hz);

// Pitch standards a recording's A4 is named by, in Hz.
inline constexpr std::array<double, 8> PITCH_STANDARDS = {415.0, 430.0, 432.0, 435.0,
                                                          440.0, 442.0, 443.0, 466.0};
double nearest_pitch_standard(double a4_hz);

// The plain median of the list in which each value occurs max(1, ⌊4w⌋) times.
double weighted_median(std::span<const double> values, std::span<const double> weights);

}  // namespace talm
