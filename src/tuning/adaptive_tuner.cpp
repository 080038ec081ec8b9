#include "tuning/adaptive_tuner.h"

#include <algorithm>

#include <Eigen/Dense>

#include "base/numbers.h"
#include "base/pitch.h"

namespace talm {
namespace {

int step_between(int lower_note, int upper_note) {
  return pitch_class(upper_note - lower_note);
}

double raw_target(int step) {
  return AdaptiveTuner::JUST[static_cast<std::size_t>(step)] - 100.0 * step;
}

// The weighted pair equations x_j - x_i = target_ij in normal form: a
// weighted graph Laplacian and its right-hand side. `target` gives the
// target of a pair from its indexes and step.
template <class Target>
void add_pair_equations(const std::vector<int>& notes, Target target, Eigen::MatrixXd& normal,
                        Eigen::VectorXd& rhs) {
  const Eigen::Index k = static_cast<Eigen::Index>(notes.size());
  for (Eigen::Index i = 0; i < k; ++i) {
    for (Eigen::Index j = i + 1; j < k; ++j) {
      const int s =
          step_between(notes[static_cast<std::size_t>(i)], notes[static_cast<std::size_t>(j)]);
      const double w = AdaptiveTuner::_weight(s);
      const double t = target(i, j, s);
      normal(i, i) += w;
      normal(j, j) += w;
      normal(i, j) -= w;
      normal(j, i) -= w;
      rhs(i) -= w * t;
      rhs(j) += w * t;
    }
  }
}

// The notes in rising pitch: the target of each pair is then the just
// interval above its lower note, the same whichever key came first (steps 2
// and 10 are not each other's inverse, so the order matters).
std::vector<int> by_pitch(std::vector<int> notes) {
  std::sort(notes.begin(), notes.end());
  return notes;
}

// Where the fixed note sits among the notes, if it is one of them.
std::optional<Eigen::Index> index_of(const std::vector<int>& notes,
                                     const std::optional<AdaptiveTuner::FixedNote>& fixed) {
  if (!fixed) return std::nullopt;
  const auto it = std::find(notes.begin(), notes.end(), fixed->note);
  if (it == notes.end()) return std::nullopt;
  return static_cast<Eigen::Index>(it - notes.begin());
}

// normal * x = rhs with x(f) held at `value`: the other rows, the fixed
// column moved to the right-hand side. Every pair has a positive weight, so
// the remaining matrix is positive definite.
Eigen::VectorXd solve_around(const Eigen::MatrixXd& normal, const Eigen::VectorXd& rhs,
                             Eigen::Index f, double value) {
  const Eigen::Index k = normal.rows();
  Eigen::MatrixXd reduced(k - 1, k - 1);
  Eigen::VectorXd reduced_rhs(k - 1);
  auto full = [f](Eigen::Index i) { return i < f ? i : i + 1; };
  for (Eigen::Index i = 0; i < k - 1; ++i) {
    reduced_rhs(i) = rhs(full(i)) - normal(full(i), f) * value;
    for (Eigen::Index j = 0; j < k - 1; ++j) reduced(i, j) = normal(full(i), full(j));
  }
  const Eigen::VectorXd y = reduced.llt().solve(reduced_rhs);
  Eigen::VectorXd x(k);
  for (Eigen::Index i = 0; i < k - 1; ++i) x(full(i)) = y(i);
  x(f) = value;
  return x;
}

}  // namespace

AdaptiveTuner::AdaptiveTuner(int pb_range_semitones, double lam, double mu)
    : pb_range_(pb_range_semitones), lam_(lam), mu_(mu) {}

double AdaptiveTuner::_weight(int step) {
  static constexpr std::array<double, 12> WEIGHTS = {20, 2, 4, 8, 8, 10, 1, 12, 6, 5, 4, 2};
  return WEIGHTS[static_cast<std::size_t>(pitch_class(step))];
}

AdaptiveTuner::Solution AdaptiveTuner::solve(const std::vector<int>& struck,
                                             std::optional<FixedNote> fixed) {
  Solution result;
  const std::vector<int> notes = by_pitch(struck);
  const auto fixed_index = index_of(notes, fixed);
  std::lock_guard lock(mutex_);
  if (notes.size() <= 1) {
    for (int n : notes) {
      const double cents = fixed_index ? fixed->cents : 0.0;
      delta_prev_[n] = cents;
      result[n] = {n, cents};
    }
    return result;
  }

  const Eigen::Index k = static_cast<Eigen::Index>(notes.size());
  Eigen::VectorXd prev(k);
  for (Eigen::Index i = 0; i < k; ++i) {
    const auto it = delta_prev_.find(notes[static_cast<std::size_t>(i)]);
    prev(i) = it == delta_prev_.end() ? 0.0 : it->second;
  }

  Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(k, k);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(k);
  add_pair_equations(
      notes,
      [&](Eigen::Index i, Eigen::Index j, int s) {
        // The target in the octave nearest to the previous difference.
        const double raw = raw_target(s);
        const double m = round_half_even((prev(j) - prev(i) - raw) / 1200.0);
        return raw + 1200.0 * m;
      },
      normal, rhs);
  // Pulls towards 0 (lam) and towards the previous offset (mu) make the
  // system regular.
  normal.diagonal().array() += lam_ + mu_;
  rhs += mu_ * prev;
  const Eigen::VectorXd x = fixed_index ? solve_around(normal, rhs, *fixed_index, fixed->cents)
                                        : Eigen::VectorXd(normal.llt().solve(rhs));

  for (Eigen::Index i = 0; i < k; ++i) {
    const int n = notes[static_cast<std::size_t>(i)];
    const double smoothed = i == fixed_index ? fixed->cents : (1.0 - mu_) * prev(i) + mu_ * x(i);
    delta_prev_[n] = smoothed;
    result[n] = {n, smoothed};
  }
  return result;
}

AdaptiveTuner::Solution AdaptiveTuner::solve_total(const std::vector<int>& struck,
                                                   std::optional<FixedNote> fixed) const {
  Solution result;
  const std::vector<int> notes = by_pitch(struck);
  const auto fixed_index = index_of(notes, fixed);
  if (notes.size() <= 1) {
    for (int n : notes) result[n] = {n, fixed_index ? fixed->cents : 0.0};
    return result;
  }

  const Eigen::Index k = static_cast<Eigen::Index>(notes.size());
  Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(k, k);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(k);
  add_pair_equations(
      notes,
      [](Eigen::Index, Eigen::Index, int s) {
        const double raw = raw_target(s);
        return raw - 1200.0 * round_half_even(raw / 1200.0);
      },
      normal, rhs);
  Eigen::VectorXd x;
  if (fixed_index) {
    x = solve_around(normal, rhs, *fixed_index, fixed->cents);
  } else {
    // Every pair has a positive weight, so the Laplacian's null space is
    // exactly the constant vector and the right-hand side is orthogonal to
    // it. Adding the projector onto that vector gives a positive definite
    // matrix whose solution is the minimum-norm least-squares one (offsets
    // sum to 0).
    normal.array() += 1.0 / static_cast<double>(k);
    x = normal.llt().solve(rhs);
  }

  for (Eigen::Index i = 0; i < k; ++i) {
    const int n = notes[static_cast<std::size_t>(i)];
    result[n] = {n, x(i)};
  }
  return result;
}

void AdaptiveTuner::clear_history() {
  std::lock_guard lock(mutex_);
  delta_prev_.clear();
}

std::optional<double> AdaptiveTuner::previous_offset(int note) const {
  std::lock_guard lock(mutex_);
  const auto it = delta_prev_.find(note);
  if (it == delta_prev_.end()) return std::nullopt;
  return it->second;
}

}  // namespace talm
