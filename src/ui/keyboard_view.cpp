/*
 * Draws a piano keyboard, colours its keys by the tuning deviation of the sounding notes, and
 * turns mouse clicks into reference notes. layout() computes a rectangle and a look per key;
 * painting and hit testing only read those tables, so they must be rebuilt whenever the key range
 * or width changes. Note events write both the look and the shared active-note table, from which a
 * later layout restores the colours. Reference notes, either held by the mouse or locked with
 * Shift, are tracked separately and start and stop through callbacks.
 */
#include "ui/keyboard_view.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "base/log.h"
#include "base/pitch.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"
#include "ui/key_colours.h"
#include "ui/text_contrast.h"
#include "ui/theme.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";
constexpr const char* WHITE_OUTLINE = "#444444";
constexpr const char* BLACK_OUTLINE = "#222222";
constexpr const char* REFERENCE_FILL = "#FFD700";
constexpr const char* REFERENCE_OUTLINE = "#FF8C00";
// The repaint margins in fill_key and draw_key have to cover this pen, which spreads beyond the
// key's rectangle; a wider outline needs wider margins.
constexpr int REFERENCE_OUTLINE_WIDTH = 3;
// With these floors the keys of a very narrow canvas run past its right edge: 36 white keys on 100
// px would get 2 px each, so they take 6 and need 216.
constexpr int MIN_WHITE_WIDTH = 6;
constexpr int MIN_BLACK_WIDTH = 4;
constexpr int LABEL_RISE = 8;
constexpr int TOAST_PADDING = 10;

QFont sans_font(int points, bool bold = false) {
  QFont font(QStringLiteral("Sans Serif"), points);
  font.setStyleHint(QFont::SansSerif);
  font.setBold(bold);
  return font;
}

// Edges count as inside, as on a drawing canvas.
bool on_or_inside(const QRect& r, QPoint p) {
  // QRect::right() is left + width - 1, so the sum is written out to include the last column,
  // where drawRect puts the outline.
  return p.x() >= r.left() && p.x() <= r.left() + r.width() && p.y() >= r.top() &&
         p.y() <= r.top() + r.height();
}

}  // namespace

// Holds a reference to `info`, which must therefore outlive the view. No rectangles exist until
// the first layout, so until then clicks hit nothing and note events change only the table.
KeyboardView::KeyboardView(ActiveInfo& info, KeyboardCallbacks cbs, int key_min, int key_max,
                           int window_octaves, QWidget* parent)
    : QWidget(parent),
      active_info(info),
      callbacks(std::move(cbs)),
      key_min_(key_min),
      key_max_(key_max),
      window_octaves_(std::max(1, window_octaves)) {
  // The other callbacks are tested before use; this one is called unguarded by layout, note_on and
  // update_note.
  if (!callbacks.color_from_cents) {
    throw std::invalid_argument("KeyboardView needs the color_from_cents callback");
  }
  setObjectName(QStringLiteral("keyboard_view"));
  setMinimumHeight(KEYBOARD_CANVAS_HEIGHT);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Qt no longer clears the background with this attribute set, so paintEvent has to fill every
  // dirty pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

KeyboardView::~KeyboardView() = default;

QSize KeyboardView::sizeHint() const {
  // 36 white keys are five octaves and the closing C: 5 * 7 + 1.
  return {36 * WHITE_WIDTH, KEYBOARD_CANVAS_HEIGHT};
}

// Rebuilds all rectangles and looks from the current range, the height and the given width, or the
// widget's own width when none is given. White keys go first because each black key is placed from
// its white neighbours.
void KeyboardView::layout(std::optional<int> dynamic_width) {
  key_rects_.clear();
  paint_order_.clear();
  looks_.clear();

  std::vector<int> whites;
  std::vector<int> blacks;
  for (int n = key_min_; n <= key_max_; ++n) (is_black(n) ? blacks : whites).push_back(n);
  const int white_count = std::max<int>(1, static_cast<int>(whites.size()));

  int canvas_width = dynamic_width.value_or(width());
  // A widget that has no real size yet gets keys of their nominal width.
  if (canvas_width <= 1) canvas_width = white_count * WHITE_WIDTH;
  // Integer division leaves a remainder at the right: 920 px over 36 white keys gives 25 px each
  // and 20 px of bare background.
  const int w = std::max(MIN_WHITE_WIDTH, canvas_width / white_count);
  const int b = std::max(MIN_BLACK_WIDTH, w * BLACK_WIDTH / WHITE_WIDTH);

  int white_h = WHITE_HEIGHT;
  int black_h = BLACK_HEIGHT;
  if (height() > 1) {
    const double scale = static_cast<double>(height()) / KEYBOARD_CANVAS_HEIGHT;
    white_h = static_cast<int>(WHITE_HEIGHT * scale);
    black_h = static_cast<int>(BLACK_HEIGHT * scale);
  }

  std::map<int, int> white_x;
  int x = 0;
  for (const int n : whites) {
    key_rects_[n] = QRect(x, 0, w, white_h);
    paint_order_.push_back(n);
    white_x[n] = x;
    x += w;
  }
  for (const int n : blacks) {
    int left = n - 1;
    while (left >= key_min_ && is_black(left)) --left;
    int right = n + 1;
    while (right <= key_max_ && is_black(right)) ++right;
    const auto lx_it = left >= key_min_ ? white_x.find(left) : white_x.end();
    const int lx = lx_it != white_x.end() ? lx_it->second : 0;
    const auto rx_it = right <= key_max_ ? white_x.find(right) : white_x.end();
    // A black key that ends the range has no white key to its right; assuming one directly after
    // the left neighbour centres it on that neighbour's right edge.
    const int rx = rx_it != white_x.end() ? rx_it->second : lx + w;
    // The middle of the two neighbours' outer edges: with lx = 0, rx = 25 and w = 25 this is 25,
    // the line between them.
    const int cx = (lx + rx + w) / 2;
    // Halving and doubling makes the width even, so the key is symmetrical about cx: b = 15 gives
    // 7 px on each side.
    key_rects_[n] = QRect(cx - b / 2, 0, 2 * (b / 2), black_h);
    paint_order_.push_back(n);
  }

  for (const int n : paint_order_) {
    const bool black = is_black(n);
    looks_[n] = KeyLook{QColor(plain_key_colour(black).c_str()),
                        QColor(black ? BLACK_OUTLINE : WHITE_OUTLINE), 1};
  }
  // The order sets the priority: sounding colours go over the plain ones, and reference marks over
  // both, so a key that is sounding and locked shows the reference look after a layout.
  for (const auto& [note, record] : active_info) {
    if (key_rects_.count(note) != 0)
      fill_key(note, QColor(callbacks.color_from_cents(record.cents).c_str()));
  }
  for (const int note : shift_locked_notes_) {
    if (key_rects_.count(note) != 0) mark_reference(note);
  }
  if (mouse_held_note_ && key_rects_.count(*mouse_held_note_) != 0)
    mark_reference(*mouse_held_note_);
  update_temperament_colors();
  update();
}

std::optional<KeyLook> KeyboardView::key_look(int note) const {
  const auto it = looks_.find(note);
  if (it == looks_.end()) return std::nullopt;
  return it->second;
}

QColor KeyboardView::idle_colour(int note) const {
  std::optional<double> deviation;
  if (callbacks.get_temperament_cents_for_midi) {
    deviation = callbacks.get_temperament_cents_for_midi(note);
  }
  return QColor(temperament_tint(deviation, is_black(note)).c_str());
}

// Changes the fill only, so a reference key keeps its thick outline. An unchanged colour schedules
// no repaint, and otherwise just this key's surroundings are redrawn.
void KeyboardView::fill_key(int note, const QColor& colour) {
  const auto it = looks_.find(note);
  if (it == looks_.end() || it->second.fill == colour) return;
  it->second.fill = colour;
  update(key_rects_.at(note).adjusted(-2, -2, 3, 3));
}

void KeyboardView::note_on(int note, double cents, std::optional<int> variant, int velocity,
                           int out_note, double timestamp) {
  // Has to come before the fill, because moving the range rebuilds the looks. The range can still
  // miss the note, hence the check that follows.
  if (note < key_min_ || note > key_max_) follow_to_note(note);
  if (key_rects_.count(note) != 0)
    fill_key(note, QColor(callbacks.color_from_cents(cents).c_str()));
  active_info[note] = NoteRecord{.name = midi_to_oct_name(note),
                                 .cents = cents,
                                 .variant = variant,
                                 .velocity = velocity,
                                 .started = timestamp,
                                 .out_note = out_note};
}

void KeyboardView::note_off(int note) {
  if (key_rects_.count(note) != 0) fill_key(note, idle_colour(note));
  // The entry goes even when the key is outside the shown range; otherwise a later layout would
  // colour it as sounding.
  active_info.erase(note);
}

void KeyboardView::update_note(int note, double cents) {
  if (key_rects_.count(note) != 0)
    fill_key(note, QColor(callbacks.color_from_cents(cents).c_str()));
  // Stored as well as drawn, so that the next layout repaints the new deviation. A note that is
  // not in the table is not added.
  if (const auto it = active_info.find(note); it != active_info.end()) it->second.cents = cents;
}

void KeyboardView::update_temperament_colors() {
  if (!callbacks.get_temperament_cents_for_midi) return;
  for (const auto& [note, rect] : key_rects_) {
    // Sounding and reference keys keep their own colours.
    if (active_info.count(note) != 0 || shift_locked_notes_.count(note) != 0 ||
        mouse_held_note_ == note) {
      continue;
    }
    fill_key(note, idle_colour(note));
  }
}

// Moves the range so that the note's octave lies near the middle, keeping its span; a note already
// in range changes nothing.
void KeyboardView::follow_to_note(int note) {
  if (note >= key_min_ && note <= key_max_) return;
  const int span = 12 * window_octaves_;
  // Division in C++ truncates toward zero, so negative notes are shifted first to round down: -1
  // gives -12 / 12 = -1, not 0.
  const int octave = note >= 0 ? note / 12 : (note - 11) / 12;
  // With five octaves, note 100 is in octave 8 and asks for 12 * (8 - 2) = 72, which is clamped to
  // 67 so that the range ends at 127. The inner max keeps the upper bound from falling below 0,
  // where std::clamp would be undefined.
  key_min_ = std::clamp(12 * (octave - window_octaves_ / 2), 0, std::max(0, 127 - span));
  key_max_ = key_min_ + span;
  layout();
}

void KeyboardView::paintEvent(QPaintEvent* event) {
  ++paint_count_;
  QPainter painter(this);
  // Note events mark single keys: only what touches them is drawn again.
  const QRect dirty = event->rect();
  painter.fillRect(dirty, QColor(QUILL_BG_DARK));
  auto draw_key = [&](int note) {
    const QRect& r = key_rects_.at(note);
    if (!r.adjusted(-2, -2, 3, 3).intersects(dirty)) return;
    const KeyLook& look = looks_.at(note);
    painter.setPen(QPen(look.outline, look.outline_width));
    painter.setBrush(look.fill);
    painter.drawRect(r);
  };
  QFont label_font = sans_font(8);
  painter.setFont(label_font);
  const QFontMetrics metrics(label_font);
  // White keys and their labels come before the black keys, which overlap them and must end up on
  // top.
  for (const int note : paint_order_) {
    if (is_black(note)) continue;
    draw_key(note);
    if (note % 12 == 0) {
      const QRect& r = key_rects_.at(note);
      const QString name = QString::fromStdString(midi_to_oct_name(note));
      painter.setPen(readable_text_on(looks_.at(note).fill));
      const int text_w = metrics.horizontalAdvance(name);
      // Centred on the point, as a canvas text item is.
      painter.drawText(r.left() + r.width() / 2 - text_w / 2,
                       r.height() - LABEL_RISE + metrics.ascent() / 2 - 1, name);
    }
  }
  for (const int note : paint_order_) {
    if (is_black(note)) draw_key(note);
  }
  if (!toast_text_.isEmpty()) {
    const QFont toast_font = sans_font(12, true);
    painter.setFont(toast_font);
    const QFontMetrics toast_metrics(toast_font);
    QRect text_box = toast_metrics.boundingRect(toast_text_);
    text_box.moveCenter(rect().center());
    painter.setPen(QPen(QColor("#666666"), 1));
    painter.setBrush(QColor("#333333"));
    painter.drawRect(
        text_box.adjusted(-TOAST_PADDING, -TOAST_PADDING, TOAST_PADDING, TOAST_PADDING));
    painter.setPen(QColor("#FFFFFF"));
    painter.drawText(text_box, Qt::AlignCenter, toast_text_);
  }
}

void KeyboardView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  try {
    const int w = width();
    // Compared with the width of the last layout made here, not of the last event, so a slow drag
    // of small steps still triggers one once the steps add up.
    if (!last_canvas_width_ || std::abs(w - *last_canvas_width_) > RELAYOUT_SLACK_PX) {
      last_canvas_width_ = w;
      layout(w);
    }
  } catch (const std::exception&) {
    // A failed re-layout keeps the previous one.
  }
}

std::optional<int> KeyboardView::key_at(QPoint point) const {
  // Black keys are tried first because they lie over the upper part of the white ones.
  for (const bool black : {true, false}) {
    for (const auto& [note, r] : key_rects_) {
      if (is_black(note) == black && on_or_inside(r, point)) return note;
    }
  }
  return std::nullopt;
}

void KeyboardView::mark_reference(int note) {
  const auto it = looks_.find(note);
  if (it == looks_.end()) return;
  it->second = KeyLook{QColor(REFERENCE_FILL), QColor(REFERENCE_OUTLINE), REFERENCE_OUTLINE_WIDTH};
  update();
}

void KeyboardView::restore_look(int note) {
  const auto it = looks_.find(note);
  if (it != looks_.end()) {
    const bool black = is_black(note);
    it->second = KeyLook{idle_colour(note), QColor(black ? BLACK_OUTLINE : WHITE_OUTLINE), 1};
    update();
  }
}

// The callback runs first; if it throws, the key keeps its reference look.
void KeyboardView::stop_reference(int note) {
  if (callbacks.stop_reference_note) callbacks.stop_reference_note(note);
  restore_look(note);
}

void KeyboardView::update_slider_highlights() {
  try {
    if (!callbacks.update_slider_highlights) return;
    int tonic = 0;
    if (callbacks.get_current_tonic) {
      if (const auto name = callbacks.get_current_tonic()) tonic = note_index(*name).value_or(0);
    }
    std::set<int> steps;
    // Steps count from the tonic: with tonic index 2, note 64 becomes pitch_class(62). No tonic,
    // or a name that is not recognised, counts as 0.
    auto add = [&](int note) { steps.insert(pitch_class(note - tonic)); };
    if (mouse_held_note_) add(*mouse_held_note_);
    for (const int note : shift_locked_notes_) add(note);
    // Also called with an empty set, which reports that no reference note is left.
    callbacks.update_slider_highlights(steps);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, std::string("_update_slider_highlights feila: ") + e.what());
  }
}

void KeyboardView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  try {
    // Without this callback clicks are allowed.
    if (callbacks.is_custom_mode && !callbacks.is_custom_mode()) {
      show_toast(QString::fromStdString(_("mouse_click_disabled_auto")));
      return;
    }
    const auto note = key_at(event->position().toPoint());
    // Both callbacks are required, so no note starts that could not be stopped again.
    if (!note || !callbacks.play_reference_note || !callbacks.stop_reference_note) return;
    if (event->modifiers() & Qt::ShiftModifier) {
      // Shift-click toggles a lock: the first click starts the note and keeps it after release,
      // the next one stops it.
      if (shift_locked_notes_.erase(*note) != 0) {
        stop_reference(*note);
      } else {
        callbacks.play_reference_note(*note, REFERENCE_NOTE_HOLD_MS);
        shift_locked_notes_.insert(*note);
        mark_reference(*note);
      }
    } else {
      // At most one note is held by the mouse, so one still recorded from an earlier press is
      // stopped before another starts.
      if (mouse_held_note_) {
        const int held = *mouse_held_note_;
        mouse_held_note_.reset();
        stop_reference(held);
      }
      // A plain click on a locked key only unlocks it; nothing is then held, and the release does
      // nothing.
      if (shift_locked_notes_.erase(*note) != 0) {
        stop_reference(*note);
      } else {
        // Playing comes before the bookkeeping: if it throws, the note is neither recorded as held
        // nor marked.
        callbacks.play_reference_note(*note, REFERENCE_NOTE_HOLD_MS);
        mouse_held_note_ = *note;
        mark_reference(*note);
      }
    }
    update_slider_highlights();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, std::string("Kunne ikkje spele referansetone: ") + e.what());
  }
}

void KeyboardView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !mouse_held_note_) return;
  // Stops the note that was pressed, wherever the pointer is now. The record is cleared first, so
  // a failing callback cannot leave it held.
  const int held = *mouse_held_note_;
  mouse_held_note_.reset();
  try {
    stop_reference(held);
    update_slider_highlights();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, std::string("Kunne ikkje stoppe referansetone: ") + e.what());
  }
}

// Stops every reference note, locked or held. Qt's default handler would treat the second click as
// another press; this override starts nothing, and the release that follows finds no held note.
void KeyboardView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  try {
    // A copy, because the members are emptied before the callbacks run; the set also merges a note
    // found in both.
    std::set<int> notes = shift_locked_notes_;
    if (mouse_held_note_) notes.insert(*mouse_held_note_);
    shift_locked_notes_.clear();
    mouse_held_note_.reset();
    for (const int note : notes) stop_reference(note);
    update_slider_highlights();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, std::string("Kunne ikkje stoppe alle referansetonar: ") + e.what());
  }
}

void KeyboardView::show_toast(const QString& text) {
  toast_text_ = text;
  const int generation = ++toast_generation_;
  update();
  // Passing `this` as context drops the timer if the view is destroyed before it fires.
  QTimer::singleShot(TOAST_MS, this, [this, generation] {
    if (generation != toast_generation_) return;  // a newer toast keeps its own time
    toast_text_.clear();
    update();
  });
}

}  // namespace talm
