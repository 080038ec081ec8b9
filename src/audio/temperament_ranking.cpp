/*
 * Measures how far each catalogue temperament lies from twelve measured class offsets, by turning
 * it onto a tonic and removing the mean difference over the heard classes. Ranking tries all
 * twelve tonics per temperament and keeps the closest; the C-only query uses tonic 0. A match from
 * the ranking can then be turned back into a curve on the measured scale, with the same rotation
 * and the same shift. No state is kept between calls.
 */
#include "audio/temperament_ranking.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

// The mean difference is the shift with the smallest sum of squares, so what remains is pure
// shape. Two heard classes with differences 3 and 5 give shift 4, residuals -1 and 1, and a
// distance of 1 cent.
double distance(const std::array<double, 12>& offsets, const std::array<bool, 12>& heard,
                const TuningTargets& deviations, int tonic) {
  std::array<double, 12> diff{};
  int count = 0;
  double shift = 0.0;
  for (int pc = 0; pc < 12; ++pc) {
    if (!heard[static_cast<std::size_t>(pc)]) continue;
    diff[static_cast<std::size_t>(pc)] =
        offsets[static_cast<std::size_t>(pc)] -
        deviations[static_cast<std::size_t>((pc - tonic + 12) % 12)];
    shift += diff[static_cast<std::size_t>(pc)];
    ++count;
  }
  // With nothing heard every temperament is at distance 0, and the ranking falls back to catalogue
  // order.
  if (count == 0) return 0.0;
  shift /= count;
  double sum = 0.0;
  for (int pc = 0; pc < 12; ++pc) {
    if (!heard[static_cast<std::size_t>(pc)]) continue;
    const double r = diff[static_cast<std::size_t>(pc)] - shift;
    sum += r * r;
  }
  return std::sqrt(sum / count);
}

}  // namespace

std::vector<TemperamentMatch> rank_temperaments(const std::array<double, 12>& offsets,
                                                const std::array<bool, 12>& heard,
                                                std::size_t how_many) {
  std::vector<TemperamentMatch> all;
  for (const auto& row : TEMPERAMENT_DEVIATIONS()) {
    TemperamentMatch best{row.name, 0, std::numeric_limits<double>::infinity()};
    for (int tonic = 0; tonic < 12; ++tonic) {
      const double d = distance(offsets, heard, row.deviations, tonic);
      // The margin keeps rounding noise from moving a tie to a later tonic.
      if (d < best.rms_cents - 1e-9) {
        best.tonic = tonic;
        best.rms_cents = d;
      }
    }
    all.push_back(std::move(best));
  }
  // Equal distances keep the catalogue's order.
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.rms_cents < b.rms_cents; });
  if (all.size() > how_many) all.resize(how_many);
  return all;
}

std::array<double, 12> matched_offsets(const TemperamentMatch& match,
                                       const std::array<double, 12>& offsets,
                                       const std::array<bool, 12>& heard) {
  std::array<double, 12> out{};
  for (const auto& row : TEMPERAMENT_DEVIATIONS()) {
    if (row.name != match.name) continue;
    double shift = 0.0;
    int count = 0;
    for (int pc = 0; pc < 12; ++pc) {
      const auto i = static_cast<std::size_t>(pc);
      // Entry 0 of a row belongs to its tonic: on tonic 2, class 0 takes entry 10.
      out[i] = row.deviations[static_cast<std::size_t>((pc - match.tonic + 12) % 12)];
      if (!heard[i]) continue;
      shift += offsets[i] - out[i];
      ++count;
    }
    if (count > 0) shift /= count;
    // Unheard classes are moved too, though only heard ones set the shift.
    for (double& v : out) v += shift;
    break;
  }
  return out;
}

double nearest_distance_on_c(const std::array<double, 12>& offsets,
                             const std::array<bool, 12>& heard) {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& row : TEMPERAMENT_DEVIATIONS()) {
    best = std::min(best, distance(offsets, heard, row.deviations, 0));
  }
  return best;
}

}  // namespace talm
