// The consonance solver of "Mild Konsonans" and "Streng Konsonans": given the
// sounding input notes it finds one offset per note (cents from that note's
// equal-tempered pitch) so that every interval lies as close to just as the
// interval's weight allows. Strict mode solves the chord afresh and keeps its
// mean pitch at equal temperament; mild mode also pulls each note towards 0
// and towards its previous offset, then smooths, so a held chord converges
// over successive calls.
//
// One instance for the process. solve/solve_total run on the MIDI worker;
// clear_history may come from the window thread: the memory has a lock of
// its own, held only inside one call.
//
//   AdaptiveTuner tuner;
//   auto pitches = tuner.solve_total({60, 64, 67});  // C4 +4, E4 -10, G4 +6
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace talm {

class AdaptiveTuner {
 public:
  // Just interval of each equal-tempered step, in cents.
  static constexpr std::array<double, 12> JUST = {0,   112, 204, 316, 386,  498,
                                                  600, 702, 814, 884, 1018, 1088};

  // The bend range plays no part in the solution; it is kept for callers
  // that describe the solver's set-up.
  explicit AdaptiveTuner(int pb_range_semitones = 48, double lam = 0.001, double mu = 0.7);

  // Input note -> (the same note, offset in cents), for every given note.
  using Solution = std::map<int, std::pair<int, double>>;
  // A note held where it is (the locked bass): the others are solved around it.
  struct FixedNote {
    int note = 0;
    double cents = 0.0;
  };

  // Each pair's target is the just interval above its lower note, whatever
  // order the notes were struck in.
  // [rt] Mild consonance: updates the per-note memory.
  Solution solve(const std::vector<int>& notes, std::optional<FixedNote> fixed = std::nullopt);
  // [rt] Strict consonance: the minimum-norm least-squares offsets (they sum to 0);
  // with a fixed note, the least-squares offsets of the others around it. The
  // memory is not touched.
  Solution solve_total(const std::vector<int>& notes,
                       std::optional<FixedNote> fixed = std::nullopt) const;
  // [any] Forgets every note's previous offset.
  void clear_history();

  // Weight of an interval of `step` semitones (0 ... 11).
  static double _weight(int step);

  int pb_range_semitones() const { return pb_range_; }
  // [any] The remembered offset of a note, when it has one (for tests and display).
  std::optional<double> previous_offset(int note) const;

 private:
  int pb_range_;
  double lam_;
  double mu_;
  mutable std::mutex mutex_;
  std::map<int, double> delta_prev_;
};

}  // namespace talm
