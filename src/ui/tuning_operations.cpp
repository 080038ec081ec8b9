/*
 * Turns a dragged step or a set of learned offsets into a full list of targets for the engine.
 * Both paths start from the engine's current targets, change what they must and end in
 * realtime_apply, which alone decides whether a call comes too soon after the last one.
 */
#include "ui/tuning_operations.h"

#include <cmath>
#include <exception>

#include "audio/tuner_view_model.h"
#include "base/log.h"
#include "base/numbers.h"
#include "engine/gui.h"
#include "tuning/note_names.h"
#include "ui/playing_control.h"
#include "ui/tuning_control.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "TuningOperations";

}  // namespace

// A call inside the interval is dropped, not kept for later: after an apply at 0 ms, an unforced
// move at 20 ms is lost and one at 35 ms goes through. A drag therefore needs its forced last
// call.
bool TuningOperations::realtime_apply(const std::vector<double>& targets, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_apply_ < TUNER_APPLY_THROTTLE) return false;
  try {
    tuning_.apply_targets_realtime(targets);
    playing_.retune_active_notes(/*show_in_window=*/false);
    if (refresh_tuner_grid) refresh_tuner_grid();
    // Set only after the calls above succeed, so a failed apply does not hold back the next
    // attempt.
    last_apply_ = now;
    window_.post(Event::plain(EventKind::tonic));
    return true;
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "The tuner's change was not applied", &e);
    return false;
  }
}

void TuningOperations::update_interval_slider(int step, double target, bool force) {
  // What came before the drag is a step of its own.
  if (!dragging_ && !force) tuning_.record_tuning_step();
  // Comes before the range check, so a forced call ends the drag even when its step or target is
  // refused.
  dragging_ = !force;
  if (step < 0 || step > 11 || !std::isfinite(target)) return;
  try {
    auto targets = tuning_.current_targets();
    if (targets.size() != 12) return;
    targets[static_cast<std::size_t>(step)] = target;
    realtime_apply(targets, force);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Could not update slider " + std::to_string(step), &e);
  }
}

void TuningOperations::apply_learned_offsets(std::map<int, double>& offsets_by_class,
                                             std::optional<double> detected_a4) {
  try {
    if (detected_a4 && std::isfinite(*detected_a4)) {
      // A measured A4 outside the range is not used; the field keeps the one in force.
      const auto applied = tuning_.set_a4_and_shift(*detected_a4);
      show_a4_(applied.value_or(tuning_.a4_hz()));
      log_info(COMPONENT,
               "Updated pitch standard to A4 = " + format_fixed(*detected_a4, 2) + " Hz");
    }
    std::optional<int> tonic;
    if (const auto name = tuning_.current_tonic()) tonic = note_index(*name);
    // The targets are read after the A4 change, so the offsets work on those then in force.
    const auto targets =
        targets_with_learned_offsets(tuning_.current_targets(), offsets_by_class, tonic);
    realtime_apply(targets, /*force=*/true);
    log_info(COMPONENT, "Updated sliders with learned intonation from " +
                            std::to_string(offsets_by_class.size()) + " notes");
  } catch (const std::exception& e) {
    log_error(COMPONENT, "Could not update sliders", &e);
  }
}

void TuningOperations::natural_harmonic_tuning() {
  tuning_.reset_custom_intervals();
  window_.post(Event::plain(EventKind::tonic));
}

}  // namespace talm
