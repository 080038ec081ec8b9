// The pitch of a frame of audio, shared by the live tuner and the audio-file
// analyser, with the level measure and the note conversions they both use.
//
// The estimator is YIN-style: the difference function d(τ) of the frame, its
// cumulative mean normalized form for choosing the period, and a parabola
// through d for the fraction of a sample. d is computed exactly, without a
// window (a window moves the dip), from an FFT cross-correlation and the
// running energy of the two segments; the period is then measured again at
// the furthest multiple of it that the frame holds, which divides the
// interpolation error by that multiple.
//
//   PitchEstimator yin({.sample_rate = 44100, .frame = 2048, .fmin = 55, .fmax = 1760});
//   double hz = yin._yin_pitch(samples);  // 0.0: no pitch
//
// One estimator per thread: it keeps its work buffers between calls.
#pragma once

#include <span>
#include <vector>

namespace talm {

struct PitchParams {
  double sample_rate = 44100.0;
  int frame = 2048;  // even, at least 64
  double fmin = 55.0;
  double fmax = 1760.0;
  double threshold = 0.1;  // of the normalized difference
  // Frames whose chosen dip of the normalized difference stays above this are
  // not periodic enough to measure (chords, overlapping notes, reverberant
  // tails) and have no pitch; the default measures every frame.
  double voicing_limit = 1e9;
};

class PitchEstimator {
 public:
  // Throws std::invalid_argument for a frame or a range it cannot measure.
  explicit PitchEstimator(const PitchParams& params);
  ~PitchEstimator();
  PitchEstimator(const PitchEstimator&) = delete;
  PitchEstimator& operator=(const PitchEstimator&) = delete;

  const PitchParams& params() const { return params_; }

  // The frequency in Hz of a frame of exactly `frame` samples, or 0.0 when it
  // has none in fmin..fmax (or the frame has another length).
  double _yin_pitch(std::span<const float> x);

  // The smallest and largest lags searched: the range's periods with a
  // semitone to spare, so that a tone at fmin or fmax keeps its whole dip.
  int min_lag() const { return min_lag_; }
  // The normalized difference at the dip the last frame's period came from,
  // between samples: near 0 for a clean tone, towards 1 for noise.
  double last_periodicity() const { return periodicity_; }
  int max_lag() const { return max_lag_; }

 private:
  void difference(std::span<const float> x);
  double exact_difference(std::span<const float> x, int lag) const;
  double refine(std::span<const float> x, int lag) const;
  int bottom_of_dip(int lag, int lo, int hi) const;
  double dip_value(int lag) const;
  int choose_lag() const;

  PitchParams params_;
  int window_;  // W = frame / 2: the compared segment's length and the largest lag
  int min_lag_;
  int max_lag_;
  double periodicity_ = 1.0;

  float* signal_ = nullptr;   // the frame
  float* head_ = nullptr;     // its first W samples, zero-padded
  float* product_ = nullptr;  // the cross-correlation, unnormalized
  void* signal_spectrum_ = nullptr;
  void* head_spectrum_ = nullptr;
  void* plan_signal_ = nullptr;
  void* plan_head_ = nullptr;
  void* plan_inverse_ = nullptr;

  std::vector<double> energy_;  // prefix sums of x²
  std::vector<float> d_;        // d(τ), τ = 0..W
  std::vector<float> cmnd_;     // normalized d(τ)
};

// A fractional index by a parabola through y[i-1], y[i], y[i+1]; i itself at
// either end or on a flat stretch.
double _parabolic_min(std::span<const float> y, int i);

// The level of a frame: 20 log10 of its RMS; a frame of zeros gives -120 dB.
double _rms_db(std::span<const float> x);

// Fractional MIDI note number of a frequency (f below 1e-9 Hz counts as 1e-9).
double _freq_to_midi(double f, double a4_hz);
// The equal-tempered frequency of a MIDI note (m truncated to a whole note).
double _midi_to_equal_freq(double m, double a4_hz);

// 1200 log2(f / ref), both at least 1e-9 Hz.
double cents_between(double f, double ref);

}  // namespace talm
