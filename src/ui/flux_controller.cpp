/*
 * Turns a note's pitch in cents into slider moves for its scale step. An update is range-checked,
 * dropped while an earlier instant jump still locks the step, smoothed unless it is instant, and
 * then passed to the sink. Locks and smoothed values are kept per step, so notes that share a step
 * share both.
 */
#include "ui/flux_controller.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "base/log.h"
#include "base/numbers.h"
#include "base/pitch.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";

double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string signed_cents_label(double cents) {
  const std::string digits = format_fixed(cents, 1);
  return digits.starts_with('-') ? digits : "+" + digits;
}

FluxController::FluxController(std::function<int(int)> scale_step, Clock clock)
    : scale_step_(std::move(scale_step)), clock_(clock ? std::move(clock) : Clock(wall_seconds)) {}

void FluxController::do_flux_slider_update(int midi_note, double cents, bool instant) {
  try {
    update(midi_note, cents, instant);
  } catch (const std::exception& e) {
    log_error(COMPONENT, "Flux slider update error for note " + std::to_string(midi_note), &e);
  }
}

void FluxController::update(int midi_note, double cents, bool instant) {
  if (!sink.move_slider) return;
  // The finite test is needed because NaN would pass the range comparison.
  if (!std::isfinite(cents) || std::abs(cents) > FLUX_MAX_CENTS) return;
  const int step = scale_step_ ? scale_step_(midi_note) : pitch_class(midi_note);
  if (step < 0 || step > 11) return;
  const double now = clock_();

  auto& lock = locked_until_[step];
  if (!instant && lock) {
    if (now < *lock) return;
    lock.reset();
  }

  double shown = cents;
  if (instant) {
    lock = now + FLUX_INSTANT_LOCK_S;
  } else if (const auto previous = smoothed_[step]) {
    // From 10.0 towards 20.0 this gives 10 + 0.3 * 10 = 13.0; a step with no previous value takes
    // the cents unchanged.
    shown = *previous + FLUX_SMOOTHING * (cents - *previous);
  }
  smoothed_[step] = shown;
  sink.move_slider(step, shown, signed_cents_label(shown));

  if (sink.recolour_sliders && now - last_recolour_ > FLUX_RECOLOUR_INTERVAL_S) {
    last_recolour_ = now;
    sink.recolour_sliders();
  }
}

}  // namespace talm
