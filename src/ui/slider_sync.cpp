/*
 * Carries the engine's targets into the panel's entries first and its sliders second, because the
 * sliders take their values from the entries.
 */
#include "ui/slider_sync.h"

#include <exception>

#include "ui/slider_panel.h"

namespace talm {

bool SliderSync::automatic_mode() const {
  const auto& cb = panel_.callbacks;
  return cb.get_auto_mode_offsets && cb.get_auto_mode_offsets().has_value();
}

void SliderSync::sync_eq_from_targets() {
  try {
    const auto& cb = panel_.callbacks;
    if (!cb.get_current_targets) return;
    const StepTargets targets = cb.get_current_targets();
    // A list of any other length, an empty one included, leaves entries and sliders as they were.
    if (targets.size() != STEP_COUNT) return;
    panel_.set_entry_targets(targets);
    panel_.sync_sliders_from_entries();
  } catch (const std::exception&) {
    // The panel keeps what it showed.
  }
}

void SliderSync::update_cent_entries() {
  try {
    const auto& cb = panel_.callbacks;
    if (automatic_mode() && cb.flux_on && cb.flux_on()) return;
    if (!cb.get_current_targets) return;
    const StepTargets targets = cb.get_current_targets();
    if (targets.size() != STEP_COUNT) return;
    panel_.set_entry_targets(targets);
    // In an automatic mode without glides the entries are already new here, but the sliders stay,
    // as this call returns early.
    sync_eq_from_entries();
  } catch (const std::exception&) {
    // The panel keeps what it showed.
  }
}

void SliderSync::sync_eq_from_entries() {
  if (automatic_mode()) return;
  panel_.sync_sliders_from_entries();
}

}  // namespace talm
