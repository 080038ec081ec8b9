#include "ui/tuning_operations.h"

#include <cmath>
#include <exception>

#include "audio/tuner_view_model.h"
#include "engine/numbers.h"
#include "prefs/log.h"
#include "tuning/note_names.h"
#include "ui/keyboard_gui.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "TuningOperations";

}  // namespace

bool TuningOperations::apply_targets(const std::vector<double>& targets) {
  try {
    if (!window_.cb.apply_custom_intervals_realtime) return false;
    window_.cb.apply_custom_intervals_realtime(targets);
    if (window_.cb.retune_active_notes) window_.cb.retune_active_notes(nullptr);
    if (refresh_tuner_grid) refresh_tuner_grid();
    window_.post(Event::plain(EventKind::tonic));
    return true;
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "The tuner's change was not applied", &e);
    return false;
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
    apply_targets(targets);
    log_info(COMPONENT, "Updated sliders with learned intonation from " +
                            std::to_string(offsets_by_class.size()) + " notes");
  } catch (const std::exception& e) {
    log_error(COMPONENT, "Could not update sliders", &e);
  }
}

}  // namespace talm
