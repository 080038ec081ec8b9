// The tuner's hand-overs to the running tuning: one step's new target from a
// dragged grid line, and the offsets the tuner learned from what was played.
// Both go to the engine as realtime targets (the mode stays), retune the
// sounding notes and post "tonic", so that the sliders, the step labels and
// the key tints follow from the engine's targets.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace talm {

class Gui;
class PlayingControl;
class TuningControl;

inline constexpr std::chrono::milliseconds TUNER_APPLY_THROTTLE{30};

class TuningOperations {
 public:
  // `window` receives the "tonic" event; `show_a4` writes the A4 field.
  TuningOperations(TuningControl& tuning, PlayingControl& playing, Gui& window,
                   std::function<void(double hz)> show_a4)
      : tuning_(tuning), playing_(playing), window_(window), show_a4_(std::move(show_a4)) {}

  // Learned offsets by pitch class (0..11), relative to the tonic afterwards
  // (the map is changed as the tonic's offset is taken out); `detected_a4`
  // goes to the A4 entry and the engine first.
  void apply_learned_offsets(std::map<int, double>& offsets_by_class,
                             std::optional<double> detected_a4);

  // Step 0..11 gets `target` (absolute cents above step 0). Applies at most
  // once per 30 ms unless forced; a drag forces its last position.
  void update_interval_slider(int step, double target, bool force = true);
  // A grid line is being dragged: from its first unforced move to the forced last one.
  bool drag_active() const { return dragging_; }

  // "Naturleg harmonisk stemming": the natural targets (the engine names and
  // saves them), and the window refreshed.
  void natural_harmonic_tuning();

  // The tuner grid's redraw while the tuner is open.
  std::function<void()> refresh_tuner_grid;

 private:
  bool realtime_apply(const std::vector<double>& targets, bool force);

  TuningControl& tuning_;
  PlayingControl& playing_;
  Gui& window_;
  std::function<void(double hz)> show_a4_;
  std::chrono::steady_clock::time_point last_apply_{};
  bool dragging_ = false;
};

}  // namespace talm
