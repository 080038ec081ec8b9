// Which temperament a recording is in: the catalogue's temperaments on
// every tonic, nearest first, by the RMS distance of their class offsets
// from the measured ones after the best common shift (the mean difference,
// so that the recording's pitch standard does not count).
//
//   auto nearest = rank_temperaments(offsets, heard, 3);
//   nearest[0].name, nearest[0].tonic, nearest[0].rms_cents
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace talm {

struct TemperamentMatch {
  std::string name;
  int tonic = 0;  // pitch class the temperament stands on
  double rms_cents = 0.0;
};

// `offsets` in cents from equal temperament per class (C = 0); classes not
// `heard` do not count. Each temperament appears once, on its nearest tonic.
std::vector<TemperamentMatch> rank_temperaments(const std::array<double, 12>& offsets,
                                                const std::array<bool, 12>& heard,
                                                std::size_t how_many);

// A match's offsets per class (C = 0), moved by the common shift that puts
// them nearest the measured ones: what the measured offsets are drawn
// beside. Zeros for a name the catalogue does not hold.
std::array<double, 12> matched_offsets(const TemperamentMatch& match,
                                       const std::array<double, 12>& offsets,
                                       const std::array<bool, 12>& heard);

// The smallest distance of any temperament standing on C.
double nearest_distance_on_c(const std::array<double, 12>& offsets,
                             const std::array<bool, 12>& heard);

}  // namespace talm
