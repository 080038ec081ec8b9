#include "ui/tuning_operations.h"

#include <cmath>
#include <exception>

#include "audio/tuner_view_model.h"
#include "base/log.h"
#include "base/numbers.h"
#include "tuning/note_names.h"
#include "ui/keyboard_gui.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "TuningOperations";

}  // namespace

bool TuningOperations::realtime_apply(const std::vector<double>& targets, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_apply_ < TUNER_APPLY_THROTTLE) return false;
  try {
    if (!window_.cb.apply_custom_intervals_realtime) return false;
    window_.cb.apply_custom_intervals_realtime(targets);
    if (window_.cb.retune_active_notes) window_.cb.retune_active_notes(nullptr);
    if (refresh_tuner_grid) refresh_tuner_grid();
    last_apply_ = now;
    window_.post(Event::plain(EventKind::tonic));
    return true;
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "The tuner's change was not applied", &e);
    return false;
  }
}

void TuningOperations::update_interval_slider(int step, double target, bool force) {
  if (step < 0 || step > 11 || !std::isfinite(target) || !window_.cb.get_current_targets) return;
  try {
    auto targets = window_.cb.get_current_targets();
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
      window_.set_a4_value(*detected_a4);
      if (window_.cb.set_a4_and_shift) {
        if (const auto applied = window_.cb.set_a4_and_shift(*detected_a4)) {
          window_.set_a4_value(*applied);
        }
      }
      log_info(COMPONENT,
               "Updated pitch standard to A4 = " + format_fixed(*detected_a4, 2) + " Hz");
    }
    std::optional<int> tonic;
    if (window_.cb.get_current_tonic) {
      if (const auto name = window_.cb.get_current_tonic()) tonic = note_index(*name);
    }
    if (!window_.cb.get_current_targets) return;
    const auto targets =
        targets_with_learned_offsets(window_.cb.get_current_targets(), offsets_by_class, tonic);
    realtime_apply(targets, /*force=*/true);
    log_info(COMPONENT, "Updated sliders with learned intonation from " +
                            std::to_string(offsets_by_class.size()) + " notes");
  } catch (const std::exception& e) {
    log_error(COMPONENT, "Could not update sliders", &e);
  }
}

}  // namespace talm
