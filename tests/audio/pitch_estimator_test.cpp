/*
 * Feeds synthetic tones of known frequency to the pitch estimator and bounds its error in cents,
 * then pins down its range limits, its sample rates and the small level, note and parabola
 * helpers. A sweep builds one estimator, reads each tone once and folds the readings into a
 * SweepResult, which the first test holds against the limits of its case. A reading of exactly 0.0
 * means no pitch.
 */
#include "audio/pitch_estimator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "synthetic_tones.h"

namespace talm {
namespace {

using testing::cents_error;
using testing::make_tone;
using testing::Tone;

constexpr double SR = 44100.0;

struct SweepResult {
  double mean_abs_cents = 0.0;
  double max_abs_cents = 0.0;
  int rejected = 0;
  int wrong_note = 0;
  int tones = 0;
};

// Eighth-semitone steps from 55 Hz to 1760 Hz.
SweepResult sweep(int frame, int harmonics, double noise_db) {
  PitchEstimator yin({.sample_rate = SR, .frame = frame, .fmin = 55.0, .fmax = 1760.0});
  SweepResult r;
  double sum = 0.0;
  // Both ends count, so there are 481 tones: step 96 is an octave up at 110 Hz and step 480 lands
  // on 1760 Hz.
  for (int step = 0; step <= 5 * 12 * 8; ++step) {
    const double hz = 55.0 * std::exp2(step / 96.0);
    const auto x =
        make_tone({.hz = hz, .harmonics = harmonics, .noise_db = noise_db, .phase = 0.1 * step}, SR,
                  static_cast<std::size_t>(frame), static_cast<std::uint32_t>(step));
    const double f = yin._yin_pitch(x);
    ++r.tones;
    // A zero must not reach cents_error, whose logarithm would turn the sum and the maximum
    // infinite.
    if (f == 0.0) {
      ++r.rejected;
      continue;
    }
    const double err = std::abs(cents_error(f, hz));
    if (err > 50.0) ++r.wrong_note;
    sum += err;
    r.max_abs_cents = std::max(r.max_abs_cents, err);
  }
  r.mean_abs_cents = sum / std::max(1, r.tones - r.rejected);
  return r;
}

TEST(PitchEstimator, ReadsEveryToneFrom55To1760HzWithinATenthOfACentOnAverage) {
  struct Case {
    const char* what;
    int frame;
    int harmonics;
    double noise_db;
    double mean_limit;
    double max_limit;
  };
  const Case cases[] = {
      {"sine, 2048", 2048, 1, -200.0, 0.1, 0.5},
      {"harmonic, 2048", 2048, 8, -200.0, 0.1, 0.5},
      {"sine with noise at -50 dB, 2048", 2048, 1, -50.0, 0.1, 1.0},
      {"harmonic with noise at -50 dB, 2048", 2048, 8, -50.0, 0.1, 1.0},
      {"harmonic, 4096", 4096, 8, -200.0, 0.1, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SweepResult r = sweep(c.frame, c.harmonics, c.noise_db);
    std::printf("%-40s mean %.4f max %.4f cents, %d rejected, %d wrong of %d\n", c.what,
                r.mean_abs_cents, r.max_abs_cents, r.rejected, r.wrong_note, r.tones);
    // A sweep that rejected everything would show errors of 0 and pass both limits, so the count
    // is checked too.
    EXPECT_EQ(r.rejected, 0);
    EXPECT_EQ(r.wrong_note, 0);
    EXPECT_LE(r.mean_abs_cents, c.mean_limit);
    EXPECT_LE(r.max_abs_cents, c.max_limit);
  }
}

TEST(PitchEstimator, ReportsNoPitchOutsideItsRangeOrForAFrameOfAnotherLength) {
  PitchEstimator yin({.sample_rate = SR, .frame = 2048, .fmin = 55.0, .fmax = 1760.0});
  EXPECT_EQ(yin._yin_pitch(make_tone({.hz = 40.0}, SR, 2048)), 0.0);
  EXPECT_EQ(yin._yin_pitch(make_tone({.hz = 440.0}, SR, 1024)), 0.0);
  EXPECT_GT(yin._yin_pitch(make_tone({.hz = 1760.0, .harmonics = 4}, SR, 2048)), 0.0);
  EXPECT_GT(yin._yin_pitch(make_tone({.hz = 55.0, .harmonics = 4}, SR, 2048)), 0.0);
}

TEST(PitchEstimator, WorksAtTheRateOfTheInput) {
  for (const double rate : {22050.0, 48000.0}) {
    PitchEstimator yin({.sample_rate = rate, .frame = 2048, .fmin = 55.0, .fmax = 1760.0});
    const double f = yin._yin_pitch(make_tone({.hz = 441.0, .harmonics = 5}, rate, 2048));
    // Taking 48000 Hz samples for 44100 Hz ones would read about 147 cents flat, far beyond this
    // tolerance.
    EXPECT_NEAR(cents_error(f, 441.0), 0.0, 0.05) << rate;
  }
}

TEST(PitchHelpers, LevelConversionsAndParabola) {
  EXPECT_NEAR(_rms_db(std::vector<float>(256, 0.0f)), -120.0, 1e-4);
  EXPECT_NEAR(_rms_db(std::vector<float>(256, 1.0f)), 0.0, 1e-6);
  EXPECT_NEAR(_freq_to_midi(440.0, 440.0), 69.0, 1e-12);
  EXPECT_NEAR(_freq_to_midi(261.6255653, 440.0), 60.0, 1e-6);
  EXPECT_LT(_freq_to_midi(0.0, 440.0), -300.0);
  // The fraction is dropped, not rounded: 60.9 gives note 60, where 61 would be about 277 Hz.
  EXPECT_NEAR(_midi_to_equal_freq(60.9, 440.0), 261.6255653, 1e-6);
  EXPECT_NEAR(_midi_to_equal_freq(69, 442.0), 442.0, 1e-12);

  const std::vector<float> dip = {4.0f, 1.0f, 0.0f, 1.0f, 4.0f};
  EXPECT_DOUBLE_EQ(_parabolic_min(dip, 2), 2.0);
  const std::vector<float> skew = {3.0f, 1.0f, 2.0f};
  // The vertex leans towards the lower neighbour: 1 + 0.5 * 1 / 3, about 1.167.
  EXPECT_DOUBLE_EQ(_parabolic_min(skew, 1), 1.0 + 0.5 * (3.0 - 2.0) / (3.0 - 2.0 + 2.0));
  // At either end a neighbour is missing, so the index comes back unchanged.
  EXPECT_DOUBLE_EQ(_parabolic_min(skew, 0), 0.0);
  EXPECT_DOUBLE_EQ(_parabolic_min(skew, 2), 2.0);
  const std::vector<float> flat = {1.0f, 1.0f, 1.0f};
  // Three equal values make the curvature 0, which must not become a division by zero.
  EXPECT_DOUBLE_EQ(_parabolic_min(flat, 1), 1.0);
}

}  // namespace
}  // namespace talm
