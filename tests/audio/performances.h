// Recordings whose truth is known, made at test time: a temperament on C at
// any A4, played as keys or chords by a harmonic tone, a piano (stiff strings
// with decay and a hammer's thump), a violin with vibrato or a voice with a
// weak fundamental, with noise at a given SNR, a reverberant room or the
// sustain pedal held.
//
//   Performance p = piano_scale(werckmeister, 442.0);
//   p.snr_db = 20.0;
//   std::vector<float> x = perform(p);
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace talm::testing {

enum class Timbre { harmonic, piano, violin, voice };

struct Performance {
  std::array<double, 12> targets{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100};
  double a4_hz = 440.0;
  std::vector<std::vector<int>> events;  // MIDI notes struck together, in turn
  double seconds_per_event = 0.4;
  double sample_rate = 44100.0;
  Timbre timbre = Timbre::harmonic;
  // B of the piano's strings: b_c3 at C3 rising log-linearly to b_b4 at B4,
  // and on beyond.
  double b_c3 = 2e-4;
  double b_b4 = 1.2e-3;
  double vibrato_cents = 15.0;  // violin
  double snr_db = 200.0;        // white noise against the signal's RMS
  double reverb_s = 0.0;        // time for the room to fall by 60 dB
  bool pedal = false;           // strings ring on under the next keys
  std::uint32_t seed = 1;
};

// The deviation of a class from equal temperament on the recording's A.
inline double class_truth(const Performance& p, int pc) {
  return p.targets[static_cast<std::size_t>(pc)] - 100.0 * pc - (p.targets[9] - 900.0);
}

inline double performed_hz(const Performance& p, int note) {
  return p.a4_hz * std::exp2((note - 69) / 12.0 + class_truth(p, note % 12) / 1200.0);
}

inline double string_b(const Performance& p, int note) {
  return p.b_c3 * std::pow(p.b_b4 / p.b_c3, (note - 48) / 23.0);
}

// Keys first_note..last_note in turn.
inline std::vector<std::vector<int>> scale(int first_note, int last_note) {
  std::vector<std::vector<int>> events;
  for (int n = first_note; n <= last_note; ++n) events.push_back({n});
  return events;
}

inline std::vector<float> perform(const Performance& p) {
  const double sr = p.sample_rate;
  const auto per_event = static_cast<std::size_t>(p.seconds_per_event * sr);
  // With the pedal down a string rings to the end.
  const std::size_t total = per_event * p.events.size() + (p.pedal ? per_event : 0);
  std::vector<double> out(total, 0.0);
  std::mt19937 random(p.seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double two_pi = 2.0 * std::numbers::pi;
  for (std::size_t e = 0; e < p.events.size(); ++e) {
    const std::size_t start = e * per_event;
    const std::size_t length = p.pedal ? total - start : per_event;
    for (const int note : p.events[e]) {
      const double f0 = performed_hz(p, note);
      const double b = p.timbre == Timbre::piano ? string_b(p, note) : 0.0;
      std::vector<double> freq, amp, decay, phase;
      for (int n = 1; n <= 40; ++n) {
        const double f = n * f0 * std::sqrt(1.0 + b * n * n);
        if (f > 0.45 * sr) break;
        double a = 1.0 / n;
        if (p.timbre == Timbre::voice) a = n == 1 ? 0.05 : (n <= 4 ? 0.8 : 1.5 / n);
        freq.push_back(f);
        amp.push_back(a);
        // Higher partials die sooner on a piano.
        decay.push_back(p.timbre == Timbre::piano ? 1.5 + 0.4 * n * f0 / 440.0 : 0.0);
        phase.push_back(two_pi * std::uniform_real_distribution<double>(0.0, 1.0)(random));
      }
      const double vib = p.timbre == Timbre::violin ? p.vibrato_cents : 0.0;
      for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / sr;
        const double end = p.pedal ? 1e9 : p.seconds_per_event - t;
        const double fade = std::min({1.0, t / 0.005, end / 0.01});
        // Vibrato at 5.5 Hz: the phase of partial n is n times the
        // fundamental's, whose frequency swings by ±vib cents.
        const double swing = vib == 0.0 ? 0.0
                                        : (std::exp2(vib / 1200.0) - 1.0) / (two_pi * 5.5) *
                                              (1.0 - std::cos(two_pi * 5.5 * t));
        double v = 0.0;
        for (std::size_t k = 0; k < freq.size(); ++k) {
          const double envelope = decay[k] > 0.0 ? std::exp(-decay[k] * t) : 1.0;
          v += amp[k] * envelope * std::sin(two_pi * freq[k] * (t + swing) + phase[k]);
        }
        out[start + i] += 0.15 * fade * v;
      }
      if (p.timbre == Timbre::piano) {  // the hammer: 8 ms of decaying noise
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.008 * sr) && i < length; ++i) {
          out[start + i] += 0.05 * std::exp(-static_cast<double>(i) / (0.002 * sr)) * gauss(random);
        }
      }
    }
  }
  if (p.reverb_s > 0.0) {
    // Four feedback combs in parallel, as a simple room.
    const double delays_ms[] = {29.7, 37.1, 41.1, 43.7};
    std::vector<double> wet(total, 0.0);
    for (const double ms : delays_ms) {
      const auto d = static_cast<std::size_t>(ms * sr / 1000.0);
      const double g = std::pow(10.0, -3.0 * ms / 1000.0 / p.reverb_s);
      std::vector<double> comb(total, 0.0);
      for (std::size_t i = 0; i < total; ++i) {
        comb[i] = out[i] + (i >= d ? g * comb[i - d] : 0.0);
        wet[i] += 0.25 * comb[i];
      }
    }
    for (std::size_t i = 0; i < total; ++i) out[i] = 0.5 * out[i] + 0.5 * wet[i];
  }
  double energy = 0.0;
  for (const double v : out) energy += v * v;
  const double noise = std::sqrt(energy / static_cast<double>(std::max<std::size_t>(1, total))) *
                       std::pow(10.0, -p.snr_db / 20.0);
  double peak = 1e-9;
  for (double& v : out) {
    v += noise * gauss(random);
    peak = std::max(peak, std::abs(v));
  }
  std::vector<float> samples(total);
  const double scale_to = peak > 0.9 ? 0.9 / peak : 1.0;
  for (std::size_t i = 0; i < total; ++i) samples[i] = static_cast<float>(out[i] * scale_to);
  return samples;
}

}  // namespace talm::testing
