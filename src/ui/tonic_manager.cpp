#include "ui/tonic_manager.h"

#include <exception>

#include "base/log.h"
#include "engine/event.h"
#include "tuning/note_names.h"
#include "ui/keyboard_gui.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";
constexpr const char* NO_TONIC = "-";

}  // namespace

std::optional<std::string> TonicManager::engine_tonic() const {
  if (!window_.cb.get_current_tonic) return std::nullopt;
  auto tonic = window_.cb.get_current_tonic();
  if (tonic && !note_index(*tonic)) return std::nullopt;  // "-" from a binding
  return tonic;
}

void TonicManager::set_tonic(const std::string& name) {
  const auto index = note_index(name);
  if (!index) {
    set_tonic_from_menu(std::nullopt);
    return;
  }
  try {
    // The engine stores the tonic, locks the relay system, picks the pitch
    // field and retunes; the labels follow the new tonic.
    if (window_.cb.on_tonic_changed) window_.cb.on_tonic_changed(name);
    tonic_pitch_class_ = *index;
    update_trinn_notes();
    recalculate_active_slider_indices();
    window_.tonic_menu_var.set(name);
    window_.post(Event::plain(EventKind::tonic));
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Tonic not set", &e);
  }
}

void TonicManager::set_tonic_from_menu(const std::optional<std::string>& name) {
  if (name && note_index(*name)) {
    set_tonic(*name);
    return;
  }
  try {
    if (window_.cb.on_tonic_changed) window_.cb.on_tonic_changed(std::nullopt);
    tonic_pitch_class_ = 0;
    window_.tonic_menu_var.set(NO_TONIC);
    update_trinn_notes();
    recalculate_active_slider_indices();
    window_.post(Event::plain(EventKind::tonic));
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Tonic not cleared", &e);
  }
}

void TonicManager::sync_tonic_display() {
  const auto tonic = engine_tonic();
  window_.tonic_menu_var.set(tonic.value_or(NO_TONIC));
  tonic_pitch_class_ = tonic ? *note_index(*tonic) : 0;
  update_trinn_notes();
}

void TonicManager::update_trinn_notes() {
  try {
    const auto tonic = engine_tonic();
    labels_ = step_labels(tonic ? note_index(*tonic) : std::nullopt);
    if (show_step_labels) show_step_labels(labels_);
  } catch (const std::exception&) {
    // The labels stay as they were; nothing else depends on them.
  }
}

void TonicManager::recalculate_active_slider_indices() {
  if (window_.active_info.empty()) return;
  std::set<int> steps;
  for (const auto& [note, record] : window_.active_info) steps.insert(window_.scale_step(note));
  window_.active_scale_indices = std::move(steps);
  if (window_.slider_highlight) window_.slider_highlight(window_.active_scale_indices, true);
}

void TonicManager::update_tonic_visuals() {
  update_trinn_notes();
  recalculate_active_slider_indices();
}

}  // namespace talm
