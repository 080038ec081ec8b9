// Recordings the analyser tests write: every key of a range played in turn
// as a harmonic tone, tuned to a temperament on C at a given A4, stored with
// libsndfile in the format asked for.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "tuning/tuning_catalogue.h"

namespace talm::testing {

struct Recording {
  std::array<double, 12> targets{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100};
  double a4_hz = 440.0;
  int first_note = 48;  // C3
  int last_note = 83;   // B5
  double seconds_per_note = 0.3;
  double sample_rate = 44100.0;
  int harmonics = 6;
};

// The frequency of a key: equal temperament from A4 moved by the target's
// deviation, the targets standing on C.
inline double recording_hz(const Recording& r, int note) {
  const int pc = note % 12;
  return r.a4_hz * std::exp2((note - 69) / 12.0) *
         std::exp2((r.targets[static_cast<std::size_t>(pc)] - 100.0 * pc) / 1200.0);
}

inline std::vector<float> render(const Recording& r, std::uint32_t seed = 1) {
  std::vector<float> out;
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 0.001);
  const auto per_note = static_cast<std::size_t>(r.seconds_per_note * r.sample_rate);
  for (int note = r.first_note; note <= r.last_note; ++note) {
    const double hz = recording_hz(r, note);
    for (std::size_t i = 0; i < per_note; ++i) {
      const double t = static_cast<double>(i) / r.sample_rate;
      // 10 ms fades at both ends, so the keys do not click.
      const double fade = std::min({1.0, t / 0.01, (r.seconds_per_note - t) / 0.01});
      double v = 0.0;
      for (int k = 1; k <= r.harmonics && k * hz < r.sample_rate / 2; ++k) {
        v += std::sin(2.0 * std::numbers::pi * k * hz * t) / k;
      }
      out.push_back(static_cast<float>(0.3 * fade * v + noise(random)));
    }
  }
  return out;
}

// Writes interleaved frames; `format` as libsndfile's, e.g.
// SF_FORMAT_WAV | SF_FORMAT_PCM_16.
inline void write_sound_file(const std::filesystem::path& path, const std::vector<float>& frames,
                             int channels, double sample_rate, int format) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate);
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error(std::string("cannot write ") + sf_strerror(nullptr));
  sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
  sf_close(file);
}

// Werckmeister III from C, played at A4 = 435 Hz.
inline Recording werckmeister_at_435() {
  Recording r;
  const TuningTargets* targets = find_temperament("Werckmeister III");
  if (targets != nullptr) std::copy(targets->begin(), targets->end(), r.targets.begin());
  r.a4_hz = 435.0;
  return r;
}

}  // namespace talm::testing
