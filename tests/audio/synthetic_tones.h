// Test tones made in memory: sines and harmonic tones with a little noise,
// at a known frequency.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace talm::testing {

struct Tone {
  double hz = 440.0;
  int harmonics = 1;         // partials with amplitudes 1, 1/2, 1/3 ... (below Nyquist)
  double amplitude = 0.5;    // of the whole tone's peak, roughly
  double noise_db = -200.0;  // white noise RMS relative to full scale
  double phase = 0.3;
};

inline std::vector<float> make_tone(const Tone& tone, double sample_rate, std::size_t count,
                                    std::uint32_t seed = 7) {
  std::vector<float> out(count);
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, std::pow(10.0, tone.noise_db / 20.0));
  double norm = 0.0;
  for (int k = 1; k <= tone.harmonics; ++k) norm += 1.0 / k;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    double v = 0.0;
    for (int k = 1; k <= tone.harmonics && k * tone.hz < sample_rate / 2; ++k) {
      v += std::sin(2.0 * std::numbers::pi * k * tone.hz * t + tone.phase * k) / k;
    }
    out[i] = static_cast<float>(tone.amplitude * v / norm + gauss(random));
  }
  return out;
}

inline double cents_error(double measured, double truth) {
  return 1200.0 * std::log2(measured / truth);
}

}  // namespace talm::testing
