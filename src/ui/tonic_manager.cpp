/*
 * Carries a tonic choice from the menu to the engine, and the engine's tonic back to the menu, the
 * step labels and the highlighted steps. A change goes to the engine first, because
 * update_trinn_notes reads the tonic back from there rather than from an argument. If the engine
 * throws, the display keeps its former state.
 */
#include "ui/tonic_manager.h"

#include <exception>

#include <QMessageBox>

#include "base/log.h"
#include "engine/event.h"
#include "engine/gui.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"
#include "ui/tuning_control.h"
#include "ui/window_parts.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";
constexpr const char* NO_TONIC = "-";

}  // namespace

std::optional<std::string> TonicManager::engine_tonic() const {
  auto tonic = tuning_.current_tonic();
  if (tonic && !note_index(*tonic)) return std::nullopt;  // "-" from a binding
  return tonic;
}

void TonicManager::set_tonic(const std::string& name) {
  const auto index = note_index(name);
  if (!index) {
    // An unknown name clears the tonic. This cannot loop, since without a name the other method
    // does not call set_tonic.
    set_tonic_from_menu(std::nullopt);
    return;
  }
  try {
    // The engine stores the tonic, locks the relay system, picks the pitch
    // field and retunes; the labels follow the new tonic.
    tuning_.set_tonic(name);
    tonic_pitch_class_ = *index;
    update_trinn_notes();
    recalculate_active_slider_indices();
    tonic_menu_var_.set(name);
    events_.post(Event::plain(EventKind::tonic));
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
    tuning_.set_tonic(std::nullopt);
    // 0 is also the index of a real note, so tonic_pitch_class() alone cannot tell that there is
    // no tonic.
    tonic_pitch_class_ = 0;
    tonic_menu_var_.set(NO_TONIC);
    update_trinn_notes();
    recalculate_active_slider_indices();
    events_.post(Event::plain(EventKind::tonic));
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Tonic not cleared", &e);
  }
}

void TonicManager::sync_tonic_display() {
  const auto tonic = engine_tonic();
  tonic_menu_var_.set(tonic.value_or(NO_TONIC));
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
  // With nothing sounding the sliders keep whatever highlight they had.
  if (sounding_.empty()) return;
  std::set<int> steps;
  // The set merges sounding notes that share a step.
  for (const auto& [note, record] : sounding_) steps.insert(sliders_.scale_step(note));
  sliders_.highlight_steps(std::move(steps), true);
}

void TonicManager::update_tonic_visuals() {
  update_trinn_notes();
  recalculate_active_slider_indices();
}

void TonicManager::recalculate_tonal_center(const std::string& tonic) {
  try {
    tuning_.recalculate_tonal_center(tonic);
    // The tonic and A4 are read back from the engine after the move, so the window shows what the
    // engine settled on.
    sync_tonic_display();
    if (show_a4_) show_a4_(tuning_.a4_hz());
  } catch (const std::exception& e) {
    log_error(COMPONENT, "Tonal centre not moved", &e);
    QMessageBox::critical(dialog_parent_, QString::fromStdString(_("error")),
                          QString::fromStdString(_("recalc_tonic_failed") + "\n" + e.what()));
  }
}

}  // namespace talm
