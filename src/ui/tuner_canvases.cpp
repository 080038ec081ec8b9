/*
 * Draws the tuner's note dial, the pitch trace over its grid and the piano keys from a
 * TunerViewModel that the widgets only read. The dial and the trace keep ready-made pictures,
 * strip_ and grid_, so that a new reading costs little: refresh and refresh_trace decide whether
 * and where to repaint, and paintEvent renews a picture only when it is marked invalid or no
 * longer fits. User input leaves through callbacks: on_drag for a grid line, on_press and
 * on_release for a key.
 */
#include "ui/tuner_canvases.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "base/pitch.h"
#include "i18n/messages.h"
#include "ui/key_colours.h"
#include "ui/theme.h"

namespace talm {

QColor pitch_colour(PitchColour colour, bool white_trace) {
  if (white_trace) return QColor(TUNER_WHITE_COLOUR);
  switch (colour) {
    case PitchColour::flat:
      return QColor(TUNER_FLAT_COLOUR);
    case PitchColour::sharp:
      return QColor(TUNER_SHARP_COLOUR);
    case PitchColour::hit:
    default:
      return QColor(TUNER_HIT_COLOUR);
  }
}

// ---- Note dial ----

NoteDial::NoteDial(const TunerViewModel& view, QWidget* parent) : QWidget(parent), view_(view) {
  setFixedHeight(TUNER_DIAL_HEIGHT);
  setMinimumWidth(200);
  // Promises Qt that paintEvent covers every pixel, so nothing is erased first; the fill of the
  // whole rect there keeps the promise.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool NoteDial::refresh() {
  // Measured from the position last painted, not the last one asked about, so a slow drift adds up
  // until it makes a whole pixel.
  const double moved_px = std::abs(view_.dial_position() - painted_) * TUNER_DIAL_PX_PER_SEMITONE;
  if (moved_px < 1.0) return false;
  update();
  return true;
}

void NoteDial::render_strip(int first, int last) {
  const double px = TUNER_DIAL_PX_PER_SEMITONE;
  const double h = height();
  const qreal ratio = devicePixelRatioF();
  // One semitone is left free on either side: for notes 60 to 62 the strip is 4 semitones wide,
  // with 60 centred at 1 and 62 at 3. The pixmap is sized in device pixels and then drawn on in
  // logical ones.
  strip_ = QPixmap(QSize(static_cast<int>((last - first + 2) * px), height()) * ratio);
  strip_.setDevicePixelRatio(ratio);
  strip_.fill(TUNER_DIAL_BG);
  strip_first_ = first;
  strip_last_ = last;
  strip_valid_ = true;
  ++strip_renders_;

  QPainter p(&strip_);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(QUILL_ACCENT);
  const QColor accent(QUILL_PLAYING);
  QFont name_font = font();
  name_font.setPointSize(16);
  name_font.setBold(true);
  QFont small_font = font();
  small_font.setPointSize(8);
  for (int note = first; note <= last; ++note) {
    const double x = (note - first + 1) * px;
    p.setPen(ink);
    p.setFont(name_font);
    p.drawText(QRectF(x - 60, 2, 120, 28), Qt::AlignCenter,
               QString::fromStdString(note_with_octave(note)));
    p.setFont(small_font);
    p.drawText(QRectF(x - 60, 30, 120, 16), Qt::AlignCenter,
               QString::number(view_.tuned_frequency(note), 'f', 1) + QStringLiteral(" Hz"));
    for (const int cents : {-50, -25, 0, 25, 50}) {
      const double tx = x + cents / 100.0 * px;
      const double length = cents == 0 ? 22.0 : 10.0;
      p.setPen(QPen(cents == 0 ? accent : ink, cents == 0 ? 2 : 1));
      p.drawLine(QPointF(tx, h - 18 - length), QPointF(tx, h - 18));
    }
    // Neighbours share the +-50 tick: each label keeps to its own note's side.
    p.setPen(ink);
    p.drawText(QRectF(x - 20, h - 17, 40, 14), Qt::AlignCenter, QStringLiteral("0"));
    const double half = 0.5 * px;
    p.drawText(QRectF(x - half + 2, h - 17, 40, 14), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("-50"));
    p.drawText(QRectF(x + half - 42, h - 17, 40, 14), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("+50"));
  }
}

void NoteDial::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor background = TUNER_DIAL_BG;
  const double s = view_.dial_position();
  painted_ = s;
  ++paints_;
  const double w = width();
  const double h = height();
  const double centre = w / 2.0;
  const double px = TUNER_DIAL_PX_PER_SEMITONE;
  // The notes in view and two more on each side, for names that reach in from beyond the edge.
  // With s = 60.3 and 2.5 semitones from centre to edge: floor(57.8) - 2 = 55 and ceil(62.8) + 2 =
  // 65.
  const int first = std::max(TUNER_DIAL_LOWEST, static_cast<int>(std::floor(s - centre / px)) - 2);
  const int last = std::min(TUNER_DIAL_HIGHEST, static_cast<int>(std::ceil(s + centre / px)) + 2);
  // A strip with some notes to spare on either side: a wandering pitch only
  // moves it; a new one is drawn when the pointer nears its end.
  constexpr int SPARE_NOTES = 6;
  if (!strip_valid_ || first < strip_first_ || last > strip_last_ ||
      strip_.height() != static_cast<int>(h * devicePixelRatioF())) {
    // For 55 to 65 this draws 49 to 71, the dial's limits permitting. first and last are clamped
    // to the same limits, so the end of the dial does not count as the end of the strip.
    render_strip(std::max(TUNER_DIAL_LOWEST, first - SPARE_NOTES),
                 std::min(TUNER_DIAL_HIGHEST, last + SPARE_NOTES));
  }
  p.fillRect(rect(), background);
  // The strip's x of note n is (n - strip_first_ + 1) * px; on the dial n
  // sits at centre + (n - s) * px.
  p.drawPixmap(QPointF(std::round(centre - (s - strip_first_ + 1) * px), 0), strip_);

  // The names fade with the distance from the centre (gone at 0.65 of the
  // width, never below a fifth): the background laid over them, thicker
  // towards the edges.
  constexpr double FADE_WIDTH = 0.65;
  constexpr double FAINTEST = 0.2;
  // centre is w / 2, so the edge comes out at 1 - 0.5 / 0.65, about 0.23, at any width, and the
  // veil there has an alpha of about 0.77. FAINTEST would take over with a FADE_WIDTH under 0.625.
  const double edge_opacity = std::max(FAINTEST, 1.0 - centre / (FADE_WIDTH * w));
  QColor veil = background;
  QLinearGradient fade(0.0, 0.0, w, 0.0);
  veil.setAlphaF(static_cast<float>(1.0 - edge_opacity));
  fade.setColorAt(0.0, veil);
  fade.setColorAt(1.0, veil);
  veil.setAlphaF(0.0F);
  fade.setColorAt(0.5, veil);
  p.fillRect(rect(), fade);

  // The fixed pointer.
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath pointer;
  // The tip at h - 40 touches the top of the zero tick, which render_strip draws from h - 18 - 22
  // down to h - 18.
  pointer.moveTo(centre, h - 40);
  pointer.lineTo(centre - 7, h - 52);
  pointer.lineTo(centre + 7, h - 52);
  pointer.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(QUILL_ACTIVE).lighter(150));
  p.drawPath(pointer);
}

// ---- Trace over the grid ----

TraceCanvas::TraceCanvas(const TunerViewModel& view, QWidget* parent)
    : QWidget(parent), view_(view) {
  setMinimumSize(200, 150);
  resize(TUNER_TRACE_WIDTH, TUNER_TRACE_HEIGHT);
  setMouseTracking(false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setToolTip(QString::fromStdString(_("tuner_grid_tooltip")));
}

void TraceCanvas::paint_grid(QPainter& p) {
  const double w = width();
  const double h = height();
  p.fillRect(rect(), QColor(QUILL_BG_DARK));
  for (int note = view_.lowest(); note <= view_.highest(); ++note) {
    const double y = view_.y_of_note(note, h);
    const bool c_line = pitch_class(note) == 0;
    int thickness = c_line ? 2 : 1;
    QColor colour(c_line ? "#666" : "#333");
    // The mark is part of the cached grid picture, so a change of dragged_note must clear
    // grid_valid_.
    if (dragged_note == note) {
      colour = QColor(QUILL_ACTIVE);
      ++thickness;
    }
    p.setPen(QPen(colour, thickness));
    p.drawLine(QPointF(0, y), QPointF(w, y));
  }
}

void TraceCanvas::place_trace() {
  placed_size_ = size();
  points_.clear();
  colours_.clear();
  const auto& trace = view_.trace();
  if (trace.empty()) return;
  const int n = TUNER_TRACE_LENGTH;
  const double step = width() / static_cast<double>(n - 1);
  const double h = height();
  // A trace still filling up is padded on the left with the centre note: with 600 places and 150
  // readings, 450 are padding and reading 0 lands at place 450. The last reading sits at the right
  // edge.
  const int missing = n - static_cast<int>(trace.size());
  const double centre_hz = view_.tuned_frequency(view_.centre());
  points_.reserve(n);
  colours_.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double hz = i < missing ? centre_hz : trace[static_cast<std::size_t>(i - missing)];
    points_.emplace_back(i * step, view_.y_of_frequency(hz, h));
    colours_.push_back(view_.colour_of(hz));
  }
}

QRect TraceCanvas::band_of_placed_trace() const {
  if (points_.empty()) return {};
  const auto [low, high] =
      std::minmax_element(points_.begin(), points_.end(),
                          [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
  constexpr int MARGIN = 3;
  // low is the smallest y, so the top. For y from 40.2 to 61.5 the band runs from 40 - 3 = 37 to
  // 62 + 1 + 3 = 66; the extra 1 is for the second line, drawn a pixel lower.
  const int top = static_cast<int>(std::floor(low->y())) - MARGIN;
  const int bottom = static_cast<int>(std::ceil(high->y())) + 1 + MARGIN;
  return QRect(0, top, width(), bottom - top + 1).intersected(rect());
}

void TraceCanvas::refresh_trace() {
  place_trace();
  // The old trace has to be wiped as well as the new one drawn, so both bands are repainted.
  const QRect band = band_of_placed_trace().united(painted_band_);
  if (!band.isEmpty()) update(band);
}

void TraceCanvas::paintEvent(QPaintEvent* event) {
  // The grid changes with the tuning and the range only: it is drawn once
  // into a picture of its own, and each frame copies back the part it needs.
  const qreal ratio = devicePixelRatioF();
  if (!grid_valid_ || grid_.size() != size() * ratio) {
    grid_ = QPixmap(size() * ratio);
    grid_.setDevicePixelRatio(ratio);
    QPainter grid_painter(&grid_);
    paint_grid(grid_painter);
    grid_valid_ = true;
  }
  QPainter p(this);
  const QRectF dirty = event->rect();
  p.drawPixmap(dirty, grid_, QRectF(dirty.topLeft() * ratio, dirty.size() * ratio));

  // Placed by refresh_trace for this frame; placed again only after a resize
  // (the readings have not changed since).
  if (placed_size_ != size()) place_trace();
  painted_band_ = band_of_placed_trace();
  if (points_.empty()) return;
  p.setRenderHint(QPainter::Antialiasing);
  // Runs of one colour, each ending on the next run's first point. A line
  // two pixels thick is drawn as two one-pixel lines a pixel apart: thin
  // lines take the painter's quick path, where stroking a wide line through
  // 600 points cost the window thread several per cent of a core.
  std::size_t start = 0;
  while (start + 1 < points_.size()) {
    std::size_t end = start + 1;
    while (end < points_.size() && colours_[end] == colours_[start]) ++end;
    // For hit, hit, sharp, sharp, sharp the first run draws points 0 to 2 and the second 2 to 4,
    // so no gap opens at the change of colour. In the final run end is one past the points and is
    // cut back; last stays above start, so the loop moves on.
    const std::size_t last = std::min(end, points_.size() - 1);
    const int count = static_cast<int>(last - start + 1);
    p.setPen(QPen(pitch_colour(colours_[start], white_trace), 1));
    p.drawPolyline(points_.data() + start, count);
    p.translate(1, 1);
    p.drawPolyline(points_.data() + start, count);
    p.translate(-1, -1);
    start = last;
  }
}

void TraceCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const double y = event->position().y();
  const auto note = view_.grid_note_near(y, height());
  if (!note) return;
  dragged_note = note;
  grid_valid_ = false;
  drag_start_y_ = y;
  // on_drag gets this frequency and drag_start_y_ with each move, both fixed at the press, so it
  // can work from the whole distance instead of adding small steps.
  drag_start_hz_ = view_.tuned_frequency(*note);
  drag_.emplace(y, y, 1.0);
  setCursor(Qt::PointingHandCursor);
  update();
}

double TraceCanvas::dragged_y(const QMouseEvent& event) {
  const double y = event.position().y();
  if (!drag_) return y;
  const bool fine = (event.modifiers() & Qt::ShiftModifier) != 0;
  // If the grid has 10 cents to a pixel and the fine step is 1 cent, the rate becomes 0.1. It is
  // worked out for each event, so Shift can be pressed or let go in mid-drag.
  const double rate =
      fine ? TUNER_FINE_DRAG_CENTS_PER_PIXEL / view_.grid_cents_per_pixel(height()) : 1.0;
  return drag_->follow(y, rate);
}

void TraceCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!dragged_note) return;
  const double y = dragged_y(*event);
  if (on_drag) on_drag(*dragged_note, drag_start_hz_, drag_start_y_, y, height(), false);
  grid_valid_ = false;
  update();
}

void TraceCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragged_note) return;
  const int note = *dragged_note;
  // Read before drag_ is reset, since without it dragged_y returns the raw pointer position and a
  // fine drag would jump at the end.
  const double y = dragged_y(*event);
  dragged_note.reset();
  drag_.reset();
  grid_valid_ = false;
  unsetCursor();
  if (on_drag) on_drag(note, drag_start_hz_, drag_start_y_, y, height(), true);
  update();
}

// ---- Piano roll ----

PianoRoll::PianoRoll(const TunerViewModel& view, QWidget* parent) : QWidget(parent), view_(view) {
  setFixedWidth(TUNER_PIANO_WIDTH);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

std::optional<int> PianoRoll::key_at(double x, double y) const {
  const double h = height();
  std::optional<int> white;
  for (int note = view_.lowest(); note <= view_.highest(); ++note) {
    const double top = view_.y_of_note(note + 0.5, h);
    const double bottom = view_.y_of_note(note - 0.5, h);
    if (y < top || y > bottom) continue;
    // A black key takes the left 65 per cent of its band. A white match does not end the loop, for
    // a black key that shares the edge at y still goes first.
    if (is_black(note)) {
      if (x <= 0.65 * width()) return note;
    } else if (!white) {
      white = note;
    }
  }
  if (white) return white;
  // Beside a black key in its right part: the nearer white neighbour.
  for (int note = view_.lowest(); note <= view_.highest(); ++note) {
    if (!is_black(note)) continue;
    const double top = view_.y_of_note(note + 0.5, h);
    const double bottom = view_.y_of_note(note - 0.5, h);
    // Smaller y is higher pitch: for key 61 between y 40 and 60, 45 gives 62 and 55 gives 60. Two
    // black keys are never neighbours, so both results are white.
    if (y >= top && y <= bottom) return y < (top + bottom) / 2.0 ? note + 1 : note - 1;
  }
  return std::nullopt;
}

void PianoRoll::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(QUILL_BG_DARK));
  const double w = width();
  const double h = height();
  const auto highlighted = view_.highlighted();
  const QColor highlight = pitch_colour(view_.highlight_colour(), white_trace);
  QFont label_font = font();
  label_font.setPointSize(9);
  label_font.setBold(true);
  // White keys first, so that the outlines of the black ones lie over the shared edges.
  for (const bool black : {false, true}) {
    for (int note = view_.lowest(); note <= view_.highest(); ++note) {
      if (is_black(note) != black) continue;
      const double top = view_.y_of_note(note + 0.5, h);
      const double bottom = view_.y_of_note(note - 0.5, h);
      const QRectF key(0, top, w, bottom - top);
      QColor fill = black ? QColor("#1a1a1a") : QColor("#f2eadc");
      if (highlighted == note) fill = highlight;
      p.setPen(QPen(QColor("#555"), 1));
      p.setBrush(fill);
      p.drawRect(key);
      if (!black && pitch_class(note) == 0) {
        p.setFont(label_font);
        p.setPen(QColor("#222"));
        p.drawText(key.adjusted(0, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromStdString(note_with_octave(note)));
      }
    }
  }
}

void PianoRoll::mousePressEvent(QMouseEvent* event) {
  pressed_ = key_at(event->position().x(), event->position().y());
  if (pressed_ && on_press) on_press(*pressed_);
}

void PianoRoll::mouseReleaseEvent(QMouseEvent*) {
  // Reports the key that was pressed, even if the pointer has since left it.
  if (pressed_ && on_release) on_release(*pressed_);
  pressed_.reset();
}

}  // namespace talm
