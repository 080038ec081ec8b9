// Moves the slider of a sounding note's scale step while the engine glides
// its pitch: flux updates are smoothed, retuning jumps ("update" events) are
// shown at once and hold the slider for a moment against the smoothed ones
// still on their way.
//
//   FluxController flux([&](int note) { return window.scale_step(note); });
//   flux.sink.move_slider = [&](int step, double cents, const std::string& label) {...};
//   flux.do_flux_slider_update(64, 12.0, /*instant=*/true);
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace talm {

inline constexpr double FLUX_SMOOTHING = 0.3;
inline constexpr double FLUX_INSTANT_LOCK_S = 0.2;
inline constexpr double FLUX_RECOLOUR_INTERVAL_S = 0.067;
inline constexpr double FLUX_MAX_CENTS = 100.0;

// What the flux control needs of the slider panel. `move_slider` is a
// programmatic move of slider `step` to `cents` with its value label set to
// `label`; it leaves the target entries alone. Without it there are no
// sliders and updates do nothing.
struct FluxSliderSink {
  std::function<void(int step, double cents, const std::string& label)> move_slider;
  std::function<void()> recolour_sliders;
};

class FluxController {
 public:
  using Clock = std::function<double()>;  // seconds

  // `scale_step` gives the step of a note under the current tonic; `clock`
  // defaults to the wall clock.
  explicit FluxController(std::function<int(int)> scale_step, Clock clock = {});

  // `cents` relative to the note's equal-tempered pitch at the current A4.
  // Failures are logged, never thrown.
  void do_flux_slider_update(int midi_note, double cents, bool instant);

  // The value the step's slider was last moved to by this control.
  std::optional<double> smoothed_value(int step) const { return smoothed_.at(step); }

  FluxSliderSink sink;

 private:
  void update(int midi_note, double cents, bool instant);

  std::function<int(int)> scale_step_;
  Clock clock_;
  std::array<std::optional<double>, 12> smoothed_{};
  std::array<std::optional<double>, 12> locked_until_{};
  double last_recolour_ = 0.0;
};

// "+12.0", "-3.5": sign and one decimal.
std::string signed_cents_label(double cents);

}  // namespace talm
