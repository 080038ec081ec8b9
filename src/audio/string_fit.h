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
    too_close,         // partials nearer than the frame tells apart: a low note
    not_one_tone,      // the lowest partials are missing: a chord's common period
    off_estimate,      // the fit lands more than a quarter-tone from the estimate
    below_estimate,    // partials stand at a half or thirds of it: the tone is lower
  };
  Outcome outcome = Outcome::fitted;
  double f0_hz = 0.0;          // the estimate itself unless fitted
  double inharmonicity = 0.0;  // B; about 0 for a harmonic tone
  int partials = 0;            // partials the fit stands on

  // Fitted with an inharmonicity that moves the partials measurably. A
  // harmonic tone's period, measured in the time domain, is the better
  // estimate of the two; a stiff string's is not.
  bool stiff() const { return outcome == Outcome::fitted && inharmonicity > 2e-5; }
};

class StringFitter {
 public:
  // Partials closer than `resolved_bins` bins of the frame's own resolution
  // (sample_rate / frame) overlap in the window's main lobes and pull each
  // other's peaks by a fraction of a cent either way: a user that takes the
  // median of many frames can fit closer partials than one that shows a
  // single frame. Throws std::invalid_argument for a frame shorter than 64
  // samples.
  StringFitter(double sample_rate, int frame, double resolved_bins = 4.0);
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
  double lowest_hz_;  // the lowest estimate fitted
  int length_;        // the FFT's, four times the frame: the peaks are read between bins
  std::vector<float> window_;
  float* buffer_ = nullptr;
  void* spectrum_ = nullptr;
  void* plan_ = nullptr;
  std::vector<float> power_;  // of each bin
};

}  // namespace talm
