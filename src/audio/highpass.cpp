/*
 * Turns the cutoff into one feedback factor, then filters sample by sample from state that reset()
 * clears.
 */
#include "audio/highpass.h"

#include <cmath>
#include <numbers>

namespace talm {

HighPassFilter::HighPassFilter(double cutoff_hz, double sample_rate)
    : a_(std::exp(-2.0 * std::numbers::pi * cutoff_hz / sample_rate)) {}

void HighPassFilter::_highpass(std::span<const float> in, std::span<float> out) {
  for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) {
    // Copied before out[i] is written, which would overwrite it when filtering in place.
    const double x = in[i];
    last_out_ = x - last_in_ + a_ * last_out_;
    last_in_ = x;
    out[i] = static_cast<float>(last_out_);
  }
}

void HighPassFilter::reset() {
  last_in_ = 0.0;
  last_out_ = 0.0;
}

}  // namespace talm
