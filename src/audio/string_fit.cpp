#include "audio/string_fit.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "audio/fftw_planner.h"

namespace talm {
namespace {

// Partials weaker than this below the strongest are left alone: their
// peaks are mostly leakage and noise.
constexpr double PARTIAL_FLOOR_DB = 50.0;
constexpr int MOST_PARTIALS = 24;
constexpr int LOW_PARTIALS = 3;
// A partial this close below the strongest, at a half or at a third and two
// thirds of the estimate, is the tone's own: its fundamental lies lower
// than the estimate (below the range of lags searched, or a period
// multiple that slipped through).
constexpr double SUBHARMONIC_FLOOR_DB = 30.0;

// Above this the partials of real instruments are few and noisy.
constexpr double HIGHEST_PARTIAL_HZ = 6000.0;

fftwf_complex* complex_buffer(void* p) {
  return static_cast<fftwf_complex*>(p);
}

struct Line {
  // y = (f_n / n)², x = n²: y = f0² + f0² B x.
  double sw = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  int points = 0;
  void add(double x, double y, double w) {
    sw += w;
    sx += w * x;
    sy += w * y;
    sxx += w * x * x;
    sxy += w * x * y;
    ++points;
  }
  // Intercept and slope; false while the points cannot place a line.
  bool solve(double& intercept, double& slope) const {
    const double det = sw * sxx - sx * sx;
    if (points < 2 || !(std::abs(det) > 1e-12 * sw * sxx)) return false;
    slope = (sw * sxy - sx * sy) / det;
    intercept = (sy - slope * sx) / sw;
    return intercept > 0.0;
  }
};

}  // namespace

StringFitter::StringFitter(double sample_rate, int frame, double resolved_bins)
    : sample_rate_(sample_rate),
      frame_(frame),
      lowest_hz_(resolved_bins * sample_rate / std::max(1, frame)),
      length_(4 * frame) {
  if (frame < 64 || !(sample_rate > 0.0)) {
    throw std::invalid_argument("the frame must hold at least 64 samples");
  }
  window_.resize(static_cast<std::size_t>(frame));
  for (int i = 0; i < frame; ++i) {
    window_[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (frame - 1)));
  }
  buffer_ = fftwf_alloc_real(static_cast<std::size_t>(length_));
  spectrum_ = fftwf_alloc_complex(static_cast<std::size_t>(length_) / 2 + 1);
  {
    std::lock_guard lock(fftw_planner_lock());
    plan_ = fftwf_plan_dft_r2c_1d(length_, buffer_, complex_buffer(spectrum_), FFTW_ESTIMATE);
  }
  power_.resize(static_cast<std::size_t>(length_) / 2 + 1);
}

StringFitter::~StringFitter() {
  {
    std::lock_guard lock(fftw_planner_lock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  }
  fftwf_free(buffer_);
  fftwf_free(spectrum_);
}

// The frequency of the strongest peak within `reach_hz` of `hz`, between
// bins by a parabola through the levels in dB (a Hann window's peak is
// close to a parabola there); 0 when there is none above `floor_db`.
double StringFitter::peak_near(double hz, double reach_hz, float floor, double& level_db) const {
  const double bin_hz = sample_rate_ / length_;
  const int last = length_ / 2 - 1;
  const int lo = std::max(1, static_cast<int>(std::floor((hz - reach_hz) / bin_hz)));
  const int hi = std::min(last, static_cast<int>(std::ceil((hz + reach_hz) / bin_hz)));
  if (lo >= hi) return 0.0;
  int best = lo;
  for (int k = lo + 1; k <= hi; ++k) {
    if (power_[static_cast<std::size_t>(k)] > power_[static_cast<std::size_t>(best)]) best = k;
  }
  // A peak, not the rising edge of one beyond the reach.
  if (best == lo || best == hi) return 0.0;
  if (power_[static_cast<std::size_t>(best)] < floor) return 0.0;
  const auto db = [this](int k) {
    return 10.0 * std::log10(static_cast<double>(power_[static_cast<std::size_t>(k)]) + 1e-30);
  };
  const double a = db(best - 1);
  const double b = db(best);
  const double c = db(best + 1);
  const double denom = a - 2.0 * b + c;
  const double shift = denom < 0.0 ? std::clamp(0.5 * (a - c) / denom, -0.5, 0.5) : 0.0;
  level_db = b;
  return (best + shift) * bin_hz;
}

StringFit StringFitter::fit(std::span<const float> x, double estimate_hz) {
  using Outcome = StringFit::Outcome;
  const auto unfitted = [estimate_hz](Outcome why) { return StringFit{why, estimate_hz, 0.0, 0}; };
  if (static_cast<int>(x.size()) != frame_ || !(estimate_hz > 0.0)) {
    return unfitted(Outcome::too_few_partials);
  }
  double mean = 0.0;
  for (const float v : x) mean += v;
  mean /= frame_;
  for (int i = 0; i < frame_; ++i) {
    buffer_[i] = static_cast<float>((x[static_cast<std::size_t>(i)] - mean)) *
                 window_[static_cast<std::size_t>(i)];
  }
  std::fill(buffer_ + frame_, buffer_ + length_, 0.0f);
  fftwf_execute(static_cast<fftwf_plan>(plan_));
  const auto* spectrum = complex_buffer(spectrum_);
  const double top_hz = std::min(HIGHEST_PARTIAL_HZ, 0.45 * sample_rate_);
  const double bin_hz = sample_rate_ / length_;
  const auto first = static_cast<std::size_t>(0.5 * estimate_hz / bin_hz);
  const auto last = std::min(power_.size(), static_cast<std::size_t>(top_hz / bin_hz));
  float strongest = 0.0f;
  for (std::size_t k = 0; k < power_.size(); ++k) {
    power_[k] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
    if (k > first && k < last) strongest = std::max(strongest, power_[k]);
  }
  if (!(strongest > 0.0f)) return unfitted(Outcome::too_few_partials);
  const double strongest_db = 10.0 * std::log10(static_cast<double>(strongest));
  const auto floor = static_cast<float>(strongest * std::pow(10.0, -PARTIAL_FLOOR_DB / 10.0));

  const auto sub = static_cast<float>(strongest * std::pow(10.0, -SUBHARMONIC_FLOOR_DB / 10.0));
  const double sub_reach = std::max(0.03 * estimate_hz, 2.0 * bin_hz);
  double unused = 0.0;
  const auto stands_at = [&](double hz) { return peak_near(hz, sub_reach, sub, unused) > 0.0; };
  if (stands_at(0.5 * estimate_hz) ||
      (stands_at(estimate_hz / 3.0) && stands_at(2.0 * estimate_hz / 3.0))) {
    return unfitted(Outcome::below_estimate);
  }

  // Partial by partial, each looked for where the fit so far puts it.
  Line line;
  int expected_low = 0;
  int found_low = 0;
  bool found_first = false;
  double f0 = estimate_hz;
  double b = 0.0;
  for (int n = 1; n <= MOST_PARTIALS; ++n) {
    const double predicted = n * f0 * std::sqrt(std::max(0.0, 1.0 + b * n * n));
    if (predicted > top_hz) break;
    double level = 0.0;
    const double found =
        peak_near(predicted, std::max(0.2 * estimate_hz, 3.0 * bin_hz), floor, level);
    if (n <= LOW_PARTIALS) ++expected_low;
    if (found <= 0.0) continue;
    if (n <= LOW_PARTIALS) ++found_low;
    if (n == 1) found_first = true;
    const double per = found / n;
    const double gain = std::pow(10.0, (level - strongest_db) / 10.0);
    line.add(static_cast<double>(n) * n, per * per, static_cast<double>(n) * n * gain);
    double intercept = 0.0, slope = 0.0;
    if (line.points >= 3 && line.solve(intercept, slope)) {
      f0 = std::sqrt(intercept);
      b = slope / intercept;
    }
  }
  double intercept = 0.0, slope = 0.0;
  // A tone may lack its fundamental (a sine has nothing but), not its
  // fundamental and one of the two partials above it as well.
  if (!found_first && found_low < std::min(expected_low, LOW_PARTIALS - 1)) {
    return unfitted(Outcome::not_one_tone);
  }
  if (estimate_hz < lowest_hz_) return unfitted(Outcome::too_close);
  if (line.points < 3 || !line.solve(intercept, slope)) return unfitted(Outcome::too_few_partials);
  const StringFit fit{Outcome::fitted, std::sqrt(intercept), slope / intercept, line.points};
  if (std::abs(1200.0 * std::log2(fit.f0_hz / estimate_hz)) > 50.0) {
    return unfitted(Outcome::off_estimate);
  }
  return fit;
}

}  // namespace talm
