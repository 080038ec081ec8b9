// The three drawings of the tuner window: the rolling note dial, the pitch
// trace over the grid of tuned frequencies, and the vertical piano roll.
// Each paints from the window's TunerViewModel; none keeps state of its own
// beyond what a gesture needs.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include "audio/tuner_view_model.h"
#include "ui/relative_drag.h"

namespace talm {

inline constexpr int TUNER_DIAL_HEIGHT = 100;
inline constexpr int TUNER_TRACE_WIDTH = 800;
inline constexpr int TUNER_TRACE_HEIGHT = 450;
inline constexpr int TUNER_PIANO_WIDTH = 80;
inline const QColor TUNER_DIAL_BG{30, 20, 30};
// A Shift-drag of a grid line moves it a tenth of a cent per pixel.
inline constexpr double TUNER_FINE_DRAG_CENTS_PER_PIXEL = 0.1;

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
  // Draws the note names and ticks again at the next paint (the tuning
  // changed, and with it the frequencies under the names).
  void invalidate_strip() { strip_valid_ = false; }
  // How often the note names and ticks were drawn anew (for tests).
  int strip_renders() const { return strip_renders_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Draws notes first..last at full strength into strip_, one semitone of
  // room on either side.
  void render_strip(int first, int last);

  const TunerViewModel& view_;
  double painted_ = -1000.0;
  int paints_ = 0;
  // The note names and ticks around the pointer, drawn once and moved as a
  // picture while the pitch wanders; the fade is laid over each frame.
  QPixmap strip_;
  bool strip_valid_ = false;
  int strip_first_ = 0;
  int strip_last_ = -1;
  int strip_renders_ = 0;
};

class TraceCanvas : public QWidget {
  Q_OBJECT

 public:
  TraceCanvas(const TunerViewModel& view, QWidget* parent = nullptr);
  bool white_trace = false;
  std::optional<int> dragged_note;
  // Draws the grid again at the next paint (the tuning or the range changed).
  void invalidate_grid() {
    grid_valid_ = false;
    placed_size_ = {};
  }
  // Repaints the band the trace covers now together with the band it covered
  // at the last paint: a steady tone touches a strip a few pixels high, and
  // the rest of the grid stays as it is on screen.
  void refresh_trace();
  // The band repainted at the last paint (empty when no trace was drawn).
  QRect painted_band() const { return painted_band_; }
  // A grid line dragged: (note, start hz, start y, current y, canvas height,
  // finished). With Shift held the line moves 0.1 cent per pixel of travel:
  // "current y" is then where an ordinary drag would have had to go.
  std::function<void(int, double, double, double, double, bool)> on_drag;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void paint_grid(QPainter& p);
  // The trace's points at the current size, one per reading (the oldest
  // readings not yet heard sit at the centre note).
  void place_trace();
  // The rows the placed trace covers, with room for its second pixel and
  // the antialiasing.
  QRect band_of_placed_trace() const;

  const TunerViewModel& view_;
  QPixmap grid_;
  bool grid_valid_ = false;
  std::vector<QPointF> points_;
  std::vector<PitchColour> colours_;
  QSize placed_size_;  // the canvas size the points were placed for
  QRect painted_band_;
  // The line's y as the drag has moved it so far.
  double dragged_y(const QMouseEvent& event);

  double drag_start_y_ = 0.0;
  double drag_start_hz_ = 0.0;
  std::optional<RelativeDrag> drag_;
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
