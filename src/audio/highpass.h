// A one-pole DC-blocking high-pass for the tuner's input:
// y[i] = x[i] - x[i-1] + a y[i-1], a = exp(-2π fc / sr).
//
// It filters the input stream once, block after block, keeping both x[i-1]
// and y[i-1] across blocks; filtering each overlapping analysis frame afresh
// would restart it with a step at every frame's first sample.
#pragma once

#include <span>

namespace talm {

class HighPassFilter {
 public:
  HighPassFilter(double cutoff_hz, double sample_rate);

  // Filters `in` into `out` (same length; may be the same buffer).
  void _highpass(std::span<const float> in, std::span<float> out);
  void reset();

 private:
  double a_;
  double last_in_ = 0.0;
  double last_out_ = 0.0;
};

}  // namespace talm
