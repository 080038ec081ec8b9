// The fundamental of a stiff string from its partials. A piano string's
// partials stand sharp of the harmonic series, f_n = n f0 √(1 + B n²), by
// more the higher they go; a period measured in the time domain lands
// somewhere among them. Fitting f0 and B to the partial series instead gives
// the f0 a piano tuner tunes by, and B, the string's inharmonicity.
//
//   StringFitter fitter(44100.0, 4096);
//   StringFit fit = fitter.fit(frame, yin_hz);
//   if (fit.outcome == StringFit::Outcome::fitted) use(fit.f0_hz, fit.inharmonicity);
//
// One fitter per thread: it keeps its FFT buffers between calls.
#pragma once

#include <span>
#include <vector>

namespace talm {

struct StringFit {
  enum class Outcome {
    fitted,
    too_few_partials,  // a sine, or a high note with few partials below 6 kHz
    not_one_tone,      // the lowest partials are missing: a chord's common period
    off_estimate,      // the fit lands more than a quarter-tone from the estimate
  };
  Outcome outcome = Outcome::fitted;
  double f0_hz = 0.0;          // the estimate itself unless fitted
  double inharmonicity = 0.0;  // B; about 0 for a harmonic tone
  int partials = 0;            // partials the fit stands on
};

class StringFitter {
 public:
  // Throws std::invalid_argument for a frame shorter than 64 samples.
  StringFitter(double sample_rate, int frame);
  ~StringFitter();
  StringFitter(const StringFitter&) = delete;
  StringFitter& operator=(const StringFitter&) = delete;

  // f0 and B of a frame of exactly `frame` samples whose pitch is roughly
  // `estimate_hz`, fitted on the partials that stand out; a frame of
  // another length is too_few_partials.
  StringFit fit(std::span<const float> x, double estimate_hz);

 private:
  double peak_near(double hz, double reach_hz, float floor, double& level_db) const;

  double sample_rate_;
  int frame_;
  int length_;  // the FFT's, four times the frame: the peaks are read between bins
  std::vector<float> window_;
  float* buffer_ = nullptr;
  void* spectrum_ = nullptr;
  void* plan_ = nullptr;
  std::vector<float> power_;  // of each bin
};

}  // namespace talm
