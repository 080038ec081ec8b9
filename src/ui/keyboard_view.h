// The piano keyboard across the main window. Sounding keys are filled by
// the colour law from their cents, idle keys tinted by how far the running
// temperament moves them; a note outside the drawn range scrolls the view by
// whole octaves. The view keeps the table of sounding notes (`active_info`)
// that the active-note list reads, and the mouse plays reference notes.
//
// It knows nothing of tuning: colours and deviations come through its
// callbacks. Window thread only. Changes only mark the widget dirty, so a
// burst of note events costs one repaint.
//
//   KeyboardView view(window.active_info, callbacks);
//   view.note_on(60, -13.7, std::nullopt, 100, 60, now);
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include "ui/active_info.h"

namespace talm {

inline constexpr int WHITE_WIDTH = 22;
inline constexpr int WHITE_HEIGHT = 110;
inline constexpr int BLACK_WIDTH = 14;
inline constexpr int BLACK_HEIGHT = 70;
inline constexpr int KEYBOARD_CANVAS_HEIGHT = WHITE_HEIGHT + 30;
// A reference note sounds until released; an hour stands for "until then".
inline constexpr int REFERENCE_NOTE_HOLD_MS = 3600000;
inline constexpr int TOAST_MS = 1500;
// Width changes at or under this many pixels keep the present layout.
inline constexpr int RELAYOUT_SLACK_PX = 4;

struct KeyboardCallbacks {
  // Required: the colour of a sounding key from its record's cents.
  std::function<std::string(double cents)> color_from_cents;
  // The running temperament's deviation of a key from equal temperament;
  // without it idle keys stay plain.
  std::function<double(int note)> get_temperament_cents_for_midi;
  std::function<void(int note, int duration_ms)> play_reference_note;
  std::function<void(int note)> stop_reference_note;
  // The scale steps of the sounding reference notes.
  std::function<void(const std::set<int>& steps)> update_slider_highlights;
  std::function<std::optional<std::string>()> get_current_tonic;
  // False while an automatic mode is active: clicks then play nothing.
  std::function<bool()> is_custom_mode;
};

// How one key is drawn.
struct KeyLook {
  QColor fill;
  QColor outline;
  int outline_width = 1;
};

class KeyboardView : public QWidget {
  Q_OBJECT

 public:
  // Throws std::invalid_argument without `color_from_cents`.
  KeyboardView(ActiveInfo& active_info, KeyboardCallbacks callbacks, int key_min = 36,
               int key_max = 96, int window_octaves = 5, QWidget* parent = nullptr);
  ~KeyboardView() override;

  // Lays every key out again for `dynamic_width` (the present width when absent).
  void layout(std::optional<int> dynamic_width = std::nullopt);

  void note_on(int note, double cents, std::optional<int> variant, int velocity, int out_note,
               double timestamp);
  void note_off(int note);
  void update_note(int note, double cents);
  // Tints every key that neither sounds nor plays a reference note.
  void update_temperament_colors();
  // Scrolls by whole octaves so that `note` is drawn; never scrolls back.
  void follow_to_note(int note);

  QWidget* get_canvas() { return this; }
  int key_min() const { return key_min_; }
  int key_max() const { return key_max_; }
  // One rectangle per drawn key; its right and bottom edges belong to it.
  const std::map<int, QRect>& key_rects() const { return key_rects_; }
  std::optional<KeyLook> key_look(int note) const;
  // The key under `point`: black keys first, then white, each ascending.
  std::optional<int> key_at(QPoint point) const;

  std::optional<int> mouse_held_note() const { return mouse_held_note_; }
  const std::set<int>& shift_locked_notes() const { return shift_locked_notes_; }
  // The auto-mode notice while it shows, else empty.
  QString toast_text() const { return toast_text_; }
  // Paints so far: a burst of changes should add one.
  long paint_count() const { return paint_count_; }

  ActiveInfo& active_info;
  KeyboardCallbacks callbacks;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QColor idle_colour(int note) const;
  void fill_key(int note, const QColor& colour);
  void mark_reference(int note);
  void restore_look(int note);
  void stop_reference(int note);
  void update_slider_highlights();
  void show_toast(const QString& text);

  int key_min_;
  int key_max_;
  int window_octaves_;
  std::map<int, QRect> key_rects_;
  std::vector<int> paint_order_;  // white keys ascending, then black keys ascending
  std::map<int, KeyLook> looks_;
  std::optional<int> last_canvas_width_;
  std::optional<int> mouse_held_note_;
  std::set<int> shift_locked_notes_;
  QString toast_text_;
  int toast_generation_ = 0;
  long paint_count_ = 0;
};

}  // namespace talm
