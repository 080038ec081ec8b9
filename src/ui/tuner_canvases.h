// The three drawings of the tuner window: the rolling note dial, the pitch
// trace over the grid of tuned frequencies, and the vertical piano roll.
// Each paints from the window's TunerViewModel; none keeps state of its own
// beyond what a gesture needs.
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include "audio/tuner_view_model.h"

namespace talm {

inline constexpr int TUNER_DIAL_HEIGHT = 100;
inline constexpr int TUNER_TRACE_WIDTH = 800;
inline constexpr int TUNER_TRACE_HEIGHT = 450;
inline constexpr int TUNER_PIANO_WIDTH = 80;
inline const QColor TUNER_DIAL_BG{30, 20, 30};

QColor pitch_colour(PitchColour colour, bool white_trace);

class NoteDial : public QWidget {
  Q_OBJECT

 public:
  NoteDial(const TunerViewModel& view, QWidget* parent = nullptr);
  // Repaints when the strip has moved by a pixel or more since the last paint.
  bool refresh();
  // The position the strip was last painted at (fractional MIDI note).
  double painted_position() const { return painted_; }
  int paints() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TunerViewModel& view_;
  double painted_ = -1000.0;
  int paints_ = 0;
};

class TraceCanvas : public QWidget {
  Q_OBJECT

 public:
  TraceCanvas(const TunerViewModel& view, QWidget* parent = nullptr);
  bool white_trace = false;
  std::optional<int> dragged_note;
  // Draws the grid again at the next paint (the tuning or the range changed).
  void invalidate_grid() { grid_valid_ = false; }
  // A grid line dragged: (note, start hz, start y, current y, canvas height, finished).
  std::function<void(int, double, double, double, double, bool)> on_drag;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void paint_grid(QPainter& p);

  const TunerViewModel& view_;
  QPixmap grid_;
  bool grid_valid_ = false;
  double drag_start_y_ = 0.0;
  double drag_start_hz_ = 0.0;
};

class PianoRoll : public QWidget {
  Q_OBJECT

 public:
  PianoRoll(const TunerViewModel& view, QWidget* parent = nullptr);
  bool white_trace = false;
  std::function<void(int)> on_press;    // a key pressed: play its reference note
  std::function<void(int)> on_release;  // and released
  // The key under a point (a black key only in the left 65 % of the width).
  std::optional<int> key_at(double x, double y) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const TunerViewModel& view_;
  std::optional<int> pressed_;
};

}  // namespace talm
