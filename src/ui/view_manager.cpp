/*
 * Switches the main window between its full and compact layouts. The toggle flips the mode first,
 * because the title set at the end of either switch is chosen from it. enter() saves the sizes
 * before it changes them, and leave() puts those same values back.
 */
#include "ui/view_manager.h"

#include <exception>

#include <QFrame>
#include <QListWidget>
#include <QMainWindow>
#include <QTimer>

#include "base/log.h"
#include "i18n/messages.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";

// A missing part is skipped, and an exception from one is logged here so that leave() still
// restores the rest.
void show_part(QWidget* part, const char* name) {
  try {
    if (part != nullptr) part->show();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, std::string("Could not show ") + name, &e);
  }
}

}  // namespace

void ViewManager::toggle_mini_view() {
  mini_ = !mini_;
  if (mini_) {
    enter();
  } else {
    leave();
  }
  // With the window as context, Qt drops the call if the window is destroyed first. The lambda
  // also uses this manager, which must still exist when the delay ends.
  QTimer::singleShot(MINI_TINT_DELAY_MS, &window_, [this] {
    if (sink.tint_keyboard) sink.tint_keyboard();
  });
  if (sink.redraw_keyboard) sink.redraw_keyboard();
  window_.update();
}

void ViewManager::enter() {
  try {
    saved_geometry_ = window_.geometry();
    saved_minimum_ = window_.minimumSize();
    saved_keyboard_height_ = parts_.keyboard_area->height();
    saved_slider_height_ = parts_.slider_area->height();
    parts_.status_row->hide();
    parts_.note_list->hide();
    parts_.bottom_bar->hide();
    parts_.keyboard_area->setFixedHeight(MINI_KEYBOARD_HEIGHT);
    parts_.slider_area->setFixedHeight(MINI_SLIDER_COLUMN_HEIGHT);
    if (sink.slider_panel_layout) sink.slider_panel_layout(true);
    // The minimum is lowered before the resize, since Qt would otherwise hold the window at the
    // old, larger minimum.
    window_.setMinimumSize(MINI_WINDOW_MIN_WIDTH, MINI_WINDOW_MIN_HEIGHT);
    window_.resize(MINI_WINDOW_WIDTH, MINI_WINDOW_HEIGHT);
    const bool shown = window_.isVisible();
    window_.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (shown) window_.show();  // a change of flags hides the window
    update_language();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Could not activate mini-view", &e);
  }
}

void ViewManager::leave() {
  try {
    // Read before the flag changes, because that change hides the window and isVisible() would
    // then answer false.
    const bool shown = window_.isVisible();
    window_.setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (sink.slider_panel_layout) sink.slider_panel_layout(false);
    // A height of 0 means none was saved, so the area keeps its present one.
    if (saved_keyboard_height_ > 0) parts_.keyboard_area->setFixedHeight(saved_keyboard_height_);
    if (saved_slider_height_ > 0) parts_.slider_area->setFixedHeight(saved_slider_height_);
    show_part(parts_.status_row, "top_frame");
    show_part(parts_.bottom_bar, "bottom_bar");
    show_part(parts_.note_list, "list_frame");
    if (saved_minimum_.isValid()) window_.setMinimumSize(saved_minimum_);
    if (saved_geometry_.isValid()) window_.setGeometry(saved_geometry_);
    if (shown) window_.show();
    update_language();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Could not deactivate mini-view", &e);
  }
}

void ViewManager::update_language() {
  window_.setWindowTitle(
      QString::fromStdString(_(mini_ ? "mini_view_window_title" : "normal_view_window_title")));
}

}  // namespace talm
