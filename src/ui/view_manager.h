// The mini view: a compact layout of the main window, always on top, with
// only the keyboard and the sliders, for a player who keeps Talm small beside
// another program. Z switches between it and the full view.
#pragma once

#include <functional>

#include <QRect>
#include <QSize>

#include "ui/window_parts.h"

class QMainWindow;

namespace talm {

inline constexpr int MINI_KEYBOARD_HEIGHT = 80;
inline constexpr int MINI_SLIDER_COLUMN_HEIGHT = 150;
inline constexpr int MINI_WINDOW_WIDTH = 650;
inline constexpr int MINI_WINDOW_HEIGHT = 280;
inline constexpr int MINI_WINDOW_MIN_WIDTH = 600;
inline constexpr int MINI_WINDOW_MIN_HEIGHT = 260;
inline constexpr int MINI_TINT_DELAY_MS = 100;

// What the mini view asks of the keyboard view and the slider panel.
struct MiniViewSink {
  // The slider panel's compact sizes (true) or its normal ones (false):
  // sliders 100 pixels long and 9 wide, columns 32 x 150, value labels and
  // entries in a 6-point monospaced font 5 characters wide, side margin 6.
  std::function<void(bool mini)> slider_panel_layout;
  // The keyboard's temperament tint, run 100 ms after each switch.
  std::function<void()> tint_keyboard;
  // A redraw of the keyboard at its new height.
  std::function<void()> redraw_keyboard;
};

class ViewManager {
 public:
  // The window and its parts outlive the manager.
  ViewManager(QMainWindow& window, MainWindowParts parts) : window_(window), parts_(parts) {}

  void toggle_mini_view();
  // The title of the layout in force.
  void update_language();
  bool mini_view_active() const { return mini_; }

  MiniViewSink sink;

 private:
  void enter();
  void leave();

  QMainWindow& window_;
  MainWindowParts parts_;
  bool mini_ = false;
  QRect saved_geometry_;
  QSize saved_minimum_;
  int saved_keyboard_height_ = 0;
  int saved_slider_height_ = 0;
};

}  // namespace talm
