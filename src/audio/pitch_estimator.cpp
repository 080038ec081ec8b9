#include "audio/pitch_estimator.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "audio/fftw_planner.h"

namespace talm {
namespace {

// How far beyond fmin and fmax the lags are searched: one semitone.
const double LAG_MARGIN = std::exp2(1.0 / 12.0);
// A result this close outside fmin..fmax still counts as in range: the limits
// are notes a tuner must read, and the estimate may fall a hair beyond them.
constexpr double RANGE_TOLERANCE_CENTS = 1.0;

fftwf_complex* complex_buffer(void* p) {
  return static_cast<fftwf_complex*>(p);
}

}  // namespace

PitchEstimator::PitchEstimator(const PitchParams& params) : params_(params) {
  const int n = params_.frame;
  if (n < 64 || n % 2 != 0) throw std::invalid_argument("the frame must be even and at least 64");
  if (!(params_.sample_rate > 0.0) || !(params_.fmin > 0.0) || !(params_.fmax > params_.fmin)) {
    throw std::invalid_argument("the sample rate and 0 < fmin < fmax are needed");
  }
  window_ = n / 2;
  min_lag_ =
      std::max(2, static_cast<int>(std::floor(params_.sample_rate / (params_.fmax * LAG_MARGIN))));
  max_lag_ = std::min(window_ - 1,
                      static_cast<int>(std::ceil(params_.sample_rate * LAG_MARGIN / params_.fmin)));
  if (min_lag_ + 2 > max_lag_) {
    throw std::invalid_argument("the frame is too short for the lowest frequency");
  }

  const int bins = n / 2 + 1;
  signal_ = fftwf_alloc_real(static_cast<std::size_t>(n));
  head_ = fftwf_alloc_real(static_cast<std::size_t>(n));
  product_ = fftwf_alloc_real(static_cast<std::size_t>(n));
  signal_spectrum_ = fftwf_alloc_complex(static_cast<std::size_t>(bins));
  head_spectrum_ = fftwf_alloc_complex(static_cast<std::size_t>(bins));
  {
    // Estimated plans: measuring them cost a fixed few hundred milliseconds
    // per estimator and gained nothing measurable at these power-of-two sizes.
    std::lock_guard lock(fftw_planner_lock());
    plan_signal_ =
        fftwf_plan_dft_r2c_1d(n, signal_, complex_buffer(signal_spectrum_), FFTW_ESTIMATE);
    plan_head_ = fftwf_plan_dft_r2c_1d(n, head_, complex_buffer(head_spectrum_), FFTW_ESTIMATE);
    plan_inverse_ =
        fftwf_plan_dft_c2r_1d(n, complex_buffer(signal_spectrum_), product_, FFTW_ESTIMATE);
  }
  std::fill(head_, head_ + n, 0.0f);
  energy_.resize(static_cast<std::size_t>(n) + 1);
  d_.resize(static_cast<std::size_t>(window_) + 1);
  cmnd_.resize(static_cast<std::size_t>(window_) + 1);
}

PitchEstimator::~PitchEstimator() {
  {
    std::lock_guard lock(fftw_planner_lock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_signal_));
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_head_));
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_inverse_));
  }
  fftwf_free(signal_);
  fftwf_free(head_);
  fftwf_free(product_);
  fftwf_free(signal_spectrum_);
  fftwf_free(head_spectrum_);
}

// d(τ) = Σ_{j<W} (x[j] - x[j+τ])² = e(0) + e(τ) - 2 r(τ), with e(τ) the energy
// of x[τ..τ+W) and r the cross-correlation of the first W samples with the
// frame. A circular correlation of length N holds r(τ) without wrapping for
// τ ≤ N - W = W.
void PitchEstimator::difference(std::span<const float> x) {
  const int n = params_.frame;
  std::copy(x.begin(), x.end(), signal_);
  std::copy(x.begin(), x.begin() + window_, head_);
  fftwf_execute(static_cast<fftwf_plan>(plan_signal_));
  fftwf_execute(static_cast<fftwf_plan>(plan_head_));
  auto* spectrum = complex_buffer(signal_spectrum_);
  const auto* head = complex_buffer(head_spectrum_);
  for (int k = 0; k <= n / 2; ++k) {
    // conj(H) · X
    const float re = head[k][0] * spectrum[k][0] + head[k][1] * spectrum[k][1];
    const float im = head[k][0] * spectrum[k][1] - head[k][1] * spectrum[k][0];
    spectrum[k][0] = re;
    spectrum[k][1] = im;
  }
  fftwf_execute(static_cast<fftwf_plan>(plan_inverse_));

  // Prefix sums of x² in four interleaved runs, so that the additions do not
  // wait on each other, then joined.
  const auto quarter = static_cast<std::size_t>(n / 4);
  double run[4] = {0.0, 0.0, 0.0, 0.0};
  energy_[0] = 0.0;
  for (std::size_t j = 0; j < quarter; ++j) {
    for (std::size_t b = 0; b < 4; ++b) {
      const float v = x[b * quarter + j];
      run[b] += static_cast<double>(v) * v;
      energy_[b * quarter + j + 1] = run[b];
    }
  }
  for (std::size_t b = 1; b < 4; ++b) {
    const double before = energy_[b * quarter];
    for (std::size_t j = 1; j <= quarter; ++j) energy_[b * quarter + j] += before;
  }
  const auto window = static_cast<std::size_t>(window_);
  const double head_energy = energy_[window];
  const double scale = 2.0 / n;  // FFTW's inverse is unnormalized
  for (int lag = 0; lag <= window_; ++lag) {
    const double segment =
        energy_[static_cast<std::size_t>(lag) + window] - energy_[static_cast<std::size_t>(lag)];
    const double d = head_energy + segment - scale * product_[lag];
    d_[static_cast<std::size_t>(lag)] = static_cast<float>(std::max(0.0, d));
  }

  cmnd_[0] = 1.0f;
  double running = 0.0;
  for (int lag = 1; lag <= window_; ++lag) {
    running += d_[static_cast<std::size_t>(lag)];
    cmnd_[static_cast<std::size_t>(lag)] = static_cast<float>(
        d_[static_cast<std::size_t>(lag)] * static_cast<float>(lag) / (running + 1e-9));
  }
}

// d(τ) summed directly: the FFT's rounding, relative to the frame's energy,
// is far larger than the curvature of a slow dip.
double PitchEstimator::exact_difference(std::span<const float> x, int lag) const {
  // Sixteen partial sums: the compiler keeps them in vector registers, and
  // each holds few enough terms for single precision.
  constexpr int LANES = 16;
  float partial[LANES] = {};
  const float* a = x.data();
  const float* b = x.data() + lag;
  int j = 0;
  for (; j + LANES <= window_; j += LANES) {
    for (int k = 0; k < LANES; ++k) {
      const float diff = a[j + k] - b[j + k];
      partial[k] += diff * diff;
    }
  }
  double sum = 0.0;
  for (; j < window_; ++j) {
    const double diff = static_cast<double>(a[j]) - b[j];
    sum += diff * diff;
  }
  for (const float p : partial) sum += p;
  return sum;
}

// The integer lag of the bottom of the dip of d that `lag` lies in.
int PitchEstimator::bottom_of_dip(int lag, int lo, int hi) const {
  while (lag + 1 <= hi && d_[static_cast<std::size_t>(lag) + 1] < d_[static_cast<std::size_t>(lag)])
    ++lag;
  while (lag - 1 >= lo && d_[static_cast<std::size_t>(lag) - 1] < d_[static_cast<std::size_t>(lag)])
    --lag;
  return lag;
}

double PitchEstimator::refine(std::span<const float> x, int lag) const {
  if (lag <= 1 || lag >= window_) return lag;
  const double y0 = exact_difference(x, lag - 1);
  const double y1 = exact_difference(x, lag);
  const double y2 = exact_difference(x, lag + 1);
  const double denom = y0 - 2.0 * y1 + y2;
  if (std::abs(denom) < 1e-12 || denom <= 0.0) return lag;
  const double shift = 0.5 * (y0 - y2) / denom;
  return lag + std::clamp(shift, -1.0, 1.0);
}

// The normalized difference at the bottom of a dip, by a parabola through
// the samples around it: a dip between two lags is deeper than either.
double PitchEstimator::dip_value(int lag) const {
  const auto at = [this](int t) { return static_cast<double>(cmnd_[static_cast<std::size_t>(t)]); };
  if (lag <= 1 || lag >= window_) return at(lag);
  const double y0 = at(lag - 1), y1 = at(lag), y2 = at(lag + 1);
  const double denom = y0 - 2.0 * y1 + y2;
  if (denom <= 1e-12) return y1;
  return std::min(y1, y1 - 0.125 * (y0 - y2) * (y0 - y2) / denom);
}

// The first dip that falls below the threshold (tested between samples),
// else the deepest; then the same dip at a half or a third of that lag when
// it is nearly as deep, so that noise that lifts the true period's dip a
// little above the threshold cannot pass an octave or a twelfth low.
int PitchEstimator::choose_lag() const {
  const auto at = [this](int t) { return cmnd_[static_cast<std::size_t>(t)]; };
  const double threshold = params_.threshold;
  int lag = -1;
  for (int t = min_lag_; t <= max_lag_; ++t) {
    const bool bottom = t > 1 && t < max_lag_ && at(t) <= at(t - 1) && at(t) < at(t + 1);
    if (at(t) < threshold || (bottom && dip_value(t) < threshold)) {
      while (t + 1 <= max_lag_ && at(t + 1) < at(t)) ++t;
      lag = t;
      break;
    }
  }
  if (lag < 0) {
    lag = min_lag_;
    for (int t = min_lag_ + 1; t <= max_lag_; ++t) {
      if (at(t) < at(lag)) lag = t;
    }
  }
  // Down by thirds and halves as long as the dip there is nearly as deep.
  for (bool moved = true; moved;) {
    moved = false;
    const double depth = dip_value(lag);
    for (const int part : {3, 2}) {
      const int centre = static_cast<int>(std::lround(static_cast<double>(lag) / part));
      const int reach = std::max(1, lag / (4 * part));
      if (centre - reach < min_lag_) continue;
      int best = centre - reach;
      for (int t = best + 1; t <= centre + reach; ++t) {
        if (at(t) < at(best)) best = t;
      }
      if (best == centre - reach || best == centre + reach) continue;
      // Noise lifts every dip alike; a tone's own half or third period,
      // when it is not its period, lies far higher.
      const double value = dip_value(best);
      if (value < std::min(0.5, std::max(2.0 * threshold, 1.5 * depth))) {
        lag = best;
        moved = true;
        break;
      }
    }
  }
  return lag;
}

double PitchEstimator::_yin_pitch(std::span<const float> x) {
  if (static_cast<int>(x.size()) != params_.frame) return 0.0;
  difference(x);

  int lag = choose_lag();
  lag = bottom_of_dip(lag, std::max(1, min_lag_ - 1), window_ - 1);
  periodicity_ = dip_value(lag);
  if (periodicity_ > params_.voicing_limit) return 0.0;
  double period = refine(x, lag);

  // The same dip at the furthest multiple of the period the frame holds.
  const int multiple = static_cast<int>((window_ - 2) / period);
  if (multiple >= 2) {
    const int centre = static_cast<int>(std::lround(multiple * period));
    const int reach = std::max(1, static_cast<int>(period / 4.0));
    const int lo = std::max(1, centre - reach);
    const int hi = std::min(window_ - 1, centre + reach);
    int best = lo;
    for (int t = lo + 1; t <= hi; ++t) {
      if (d_[static_cast<std::size_t>(t)] < d_[static_cast<std::size_t>(best)]) best = t;
    }
    if (best > lo && best < hi) {
      const double far = refine(x, best) / multiple;
      // The far dip belongs to this period when it lands within a percent of
      // it: a stiff string's partials move the plain estimate by up to a
      // sample at high notes, and the far one is the better of the two.
      if (std::abs(far - period) < std::max(0.5, 0.01 * period)) period = far;
    }
  }

  const double f0 = params_.sample_rate / std::max(1e-9, period);
  const double tolerance = std::exp2(RANGE_TOLERANCE_CENTS / 1200.0);
  if (f0 < params_.fmin / tolerance || f0 > params_.fmax * tolerance) return 0.0;
  return f0;
}

double _parabolic_min(std::span<const float> y, int i) {
  if (i <= 0 || i >= static_cast<int>(y.size()) - 1) return i;
  const double y0 = y[static_cast<std::size_t>(i) - 1];
  const double y1 = y[static_cast<std::size_t>(i)];
  const double y2 = y[static_cast<std::size_t>(i) + 1];
  const double denom = y0 - 2.0 * y1 + y2;
  if (std::abs(denom) < 1e-12) return i;
  return i + 0.5 * (y0 - y2) / denom;
}

double _rms_db(std::span<const float> x) {
  double sum = 0.0;
  for (const float v : x) sum += static_cast<double>(v) * v;
  const double mean = x.empty() ? 0.0 : sum / static_cast<double>(x.size());
  const double rms = std::sqrt(mean + 1e-12);
  return 20.0 * std::log10(rms + 1e-12);
}

double _freq_to_midi(double f, double a4_hz) {
  return 69.0 + 12.0 * std::log2(std::max(1e-9, f) / a4_hz);
}

double _midi_to_equal_freq(double m, double a4_hz) {
  return a4_hz * std::exp2((std::trunc(m) - 69.0) / 12.0);
}

double cents_between(double f, double ref) {
  return 1200.0 * std::log2(std::max(1e-9, f) / std::max(1e-9, ref));
}

}  // namespace talm
