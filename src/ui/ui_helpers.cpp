/*
 * Writes a step's new target into the slider panel, then sends the panel's entries on through a
 * throttle. The value itself is not queued: apply() reads the entries when it runs, so several
 * quick changes can go out as one set.
 */
#include "ui/ui_helpers.h"

#include <exception>
#include <string>

#include "base/log.h"
#include "ui/slider_panel.h"

namespace talm {

UIHelpers::UIHelpers(QObject* context, SliderPanel& panel)
    : panel_(panel), throttle_(context, REALTIME_APPLY_INTERVAL, [this] { apply(); }) {}

void UIHelpers::maybe_realtime_apply(bool force) {
  if (force) {
    throttle_.run_now();
  } else {
    throttle_.request();
  }
}

void UIHelpers::apply() {
  try {
    const auto targets = panel_.entry_targets();
    // Without targets from the panel nothing is sent, and the sounding notes are not retuned.
    if (!targets) return;
    const auto& cb = panel_.callbacks;
    if (cb.apply_custom_intervals_realtime) cb.apply_custom_intervals_realtime(*targets);
    if (cb.retune_active_notes) cb.retune_active_notes(false);
    if (cb.refresh_tuner_grid) cb.refresh_tuner_grid();
  } catch (const std::exception&) {
    // The tuner tries again with its next change.
  }
}

void UIHelpers::update_interval_slider(int note_class, double new_target, bool force) {
  if (note_class < 0 || note_class >= STEP_COUNT) return;
  try {
    panel_.set_step_target(note_class, new_target);
    panel_.update_eq_colors();
    maybe_realtime_apply(force);
  } catch (const std::exception& e) {
    log_warning("GUI", "Could not update slider " + std::to_string(note_class) + ": " + e.what());
  }
}

}  // namespace talm
