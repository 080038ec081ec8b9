/*
 * Draws a board of three by twelve lamp labels from state that outlives its window. The setters
 * store what they are given and call redraw(), which does nothing while the window is closed;
 * show() builds the window if needed and then redraws, so reports received in between appear at
 * once. A per-lamp colour cache keeps redraw() from restyling lamps that have not changed. The
 * inactive notice lies outside the layout and is placed by an event filter.
 */
#include "ui/groven_relay_panel.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "i18n/messages.h"
#include "tuning/note_names.h"
#include "ui/companion_window.h"
#include "ui/icon_button.h"
#include "ui/text_contrast.h"
#include "ui/theme.h"
#include "ui/window_places.h"

namespace talm {
namespace {

constexpr int SIDE_MARGIN = 10;
constexpr int TOP_MARGIN = 15;
constexpr int NOTICE_WRAP = 400;
constexpr double NOTICE_SHARE = 0.85;

// Rows top to bottom: the highest variant first.
struct LampRow {
  const char* label;
  int variant;
};
// The variant is the first index into lamps_ and lamp_colours_, while the position here is the
// grid row, so grid row 0 holds variant 2.
constexpr LampRow LAMP_ROWS[] = {{"V2-Shift", 2}, {"V1-Z", 1}, {"V0-Sm", 0}};

QString text_of(const std::string& text) {
  return QString::fromStdString(text);
}

QFont sized_font(const QFont& base, int points, bool bold, bool italic = false) {
  QFont font = base;
  font.setPointSize(points);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

QString lamp_style(const char* colour) {
  return QStringLiteral("QLabel { background-color: %1; color: %2; border: 2px outset %1; }")
      .arg(QString::fromLatin1(colour), readable_text_on(QColor(colour)).name());
}

// Keeps the notice over the upper part of the window's content, above the
// close icon, which stays in reach.
class NoticePlacer : public QObject {
 public:
  // As a child of the window the filter is destroyed along with it, and so are the notice and the
  // close button it points to.
  NoticePlacer(QWidget* window, QLabel* notice, QWidget* close)
      : QObject(window), notice_(notice), close_(close) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // LayoutRequest matters as well as the size: new contents can move the close button without
    // resizing the window.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
        event->type() == QEvent::LayoutRequest) {
      const auto* window = static_cast<QWidget*>(watched);
      int height = static_cast<int>(window->height() * NOTICE_SHARE);
      // A y of 0 means the button has not been laid out yet. At a window height of 260 the share
      // gives 221; with the button at y 215 the notice ends at 213 instead.
      if (close_->y() > 0) height = std::min(height, close_->y() - 2);
      notice_->setGeometry(0, 0, window->width(), height);
      notice_->raise();
    }
    // False lets the window handle the event itself as usual.
    return false;
  }

 private:
  QLabel* notice_;
  QWidget* close_;
};

}  // namespace

GrovenRelayPanel::GrovenRelayPanel(QWidget* parent) : parent_(parent) {}

// The window's callbacks capture this panel, so the window must not outlive it. If the window has
// already been destroyed, the pointer is null and the delete does nothing.
GrovenRelayPanel::~GrovenRelayPanel() {
  delete window_.data();
}

// The redraw comes last because a freshly built board is all grey and does not yet show the stored
// state.
void GrovenRelayPanel::show() {
  if (!is_open()) build_window();
  window_->show();
  window_->raise();
  redraw();
}

void GrovenRelayPanel::hide() {
  // A key press or a button of the window itself may be what closes it.
  close_companion_window(window_);
}

void GrovenRelayPanel::toggle() {
  if (is_open()) {
    hide();
  } else {
    show();
  }
}

void GrovenRelayPanel::build_window() {
  // The Qt::Window flag makes this a top-level window although it has a parent; without it the
  // panel would be drawn inside the parent.
  auto* window = new QWidget(parent_, Qt::Window);
  window->setObjectName(QStringLiteral("groven_relay_window"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->resize(RELAY_PANEL_WIDTH, RELAY_PANEL_HEIGHT);
  window_places().manage(window, "groven_relay_panel", [this] { hide(); });
  // The selector names the object, so the background applies to this window and is not inherited
  // by the labels. It must match the object name set above.
  window->setStyleSheet(
      QStringLiteral("QWidget#groven_relay_window { background-color: %1; }").arg(QUILL_BG_DARK));
  window_ = window;
  window->setWindowTitle(text_of(_("groven_panel_title")));

  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(SIDE_MARGIN, TOP_MARGIN, SIDE_MARGIN, TOP_MARGIN);
  layout->setSpacing(8);

  auto* top = new QHBoxLayout;
  heading_ = new QLabel(text_of(_("active_field") + ":"), window);
  heading_->setFont(sized_font(heading_->font(), 12, true));
  heading_->setStyleSheet(QStringLiteral("color: %1;").arg(QUILL_TEXT_DARKBG));
  field_label_ = new QLabel(window);
  field_label_->setObjectName(QStringLiteral("relay_field_label"));
  field_label_->setFont(sized_font(field_label_->font(), 12, true));
  field_label_->setStyleSheet(
      QStringLiteral("QLabel { background-color: %1; color: %2; border: 2px outset %1; "
                     "padding: 5px 10px; }")
          .arg(QUILL_ACCENT, QUILL_TEXT_LIGHTBG));
  top->addWidget(heading_);
  top->addWidget(field_label_);
  top->addStretch(1);
  layout->addLayout(top);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(3);
  grid->setVerticalSpacing(6);
  const QFont row_font = sized_font(window->font(), 10, true);
  const QFont lamp_font = sized_font(window->font(), 11, true);
  const QFontMetrics lamp_metrics(lamp_font);
  int row_index = 0;
  for (const LampRow& row : LAMP_ROWS) {
    auto* label = new QLabel(QString::fromLatin1(row.label), window);
    label->setFont(row_font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QUILL_TEXT_DARKBG));
    // Reserves a width of eight zeros for the row names.
    label->setMinimumWidth(QFontMetrics(row_font).horizontalAdvance(QString(8, QLatin1Char('0'))));
    grid->addWidget(label, row_index, 0);
    for (int pitch_class = 0; pitch_class < 12; ++pitch_class) {
      auto* lamp = new QLabel(text_of(std::string(note_names[pitch_class])), window);
      lamp->setFont(lamp_font);
      lamp->setAlignment(Qt::AlignCenter);
      // About four characters wide, narrow enough for twelve in the window.
      lamp->setMinimumSize(lamp_metrics.horizontalAdvance(QStringLiteral("C#")) + 12,
                           lamp_metrics.lineSpacing() * 2);
      grid->addWidget(lamp, row_index, pitch_class + 1);
      lamps_[row.variant][pitch_class] = lamp;
      // The cache still holds the colours of the previous window's lamps. Without clearing it,
      // set_lamp() could find grey already recorded and leave the new label without a style.
      lamp_colours_[row.variant][pitch_class].clear();
      set_lamp(row.variant, pitch_class, LAMP_GREY);
    }
    ++row_index;
  }
  layout->addLayout(grid);
  layout->addStretch(1);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  QAbstractButton* close = make_icon_button(
      "lukk", text_of(_("close_button")), [this] { hide(); }, window);
  bottom->addWidget(close);
  layout->addLayout(bottom);

  notice_ = new QLabel(text_of(_("groven_panel_inactive")), window);
  notice_->setObjectName(QStringLiteral("relay_notice"));
  notice_->setFont(sized_font(window->font(), 12, false, true));
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  // At the default width this leaves (600 - 400) / 2 = 100 pixels on each side and 400 for the
  // text.
  notice_->setContentsMargins((RELAY_PANEL_WIDTH - NOTICE_WRAP) / 2, 0,
                              (RELAY_PANEL_WIDTH - NOTICE_WRAP) / 2, 0);
  notice_->setStyleSheet(
      QStringLiteral("QLabel { color: #888888; background-color: %1; }").arg(QUILL_BG_DARK));
  new NoticePlacer(window, notice_, close);
}

void GrovenRelayPanel::set_groven_mode_active(bool active) {
  groven_mode_active_ = active;
  redraw();
}

void GrovenRelayPanel::update_active_field(std::optional<int> field_number) {
  active_field_ = field_number;
  redraw();
}

// The sets are taken by value and moved into place, and the board is drawn once after all of them
// are stored.
void GrovenRelayPanel::update_relay_notes(std::set<std::string> sm_notes,
                                          std::set<std::string> z_notes,
                                          std::set<std::string> sh_notes,
                                          std::set<std::string> active_notes,
                                          std::map<std::string, int> active_notes_with_variants) {
  sm_notes_ = std::move(sm_notes);
  z_notes_ = std::move(z_notes);
  sh_notes_ = std::move(sh_notes);
  active_notes_ = std::move(active_notes);
  sounding_variants_ = std::move(active_notes_with_variants);
  redraw();
}

// Field and notes change together before the single redraw, so the board does not show a new field
// with the notes of the old one.
void GrovenRelayPanel::update_status(const RelayStatus& status) {
  active_field_ = status.active_field;
  sm_notes_ = status.sm_notes;
  z_notes_ = status.z_notes;
  sh_notes_ = status.sh_notes;
  active_notes_ = status.active_notes;
  sounding_variants_ = status.active_notes_with_variants;
  redraw();
}

QString GrovenRelayPanel::field_label_text() const {
  // Outside Groven mode a stored field is kept but not named. Field 7 looks up the key "rf7"; 0 or
  // 13 falls through to the text for no field.
  if (groven_mode_active_ && active_field_ && *active_field_ >= 1 && *active_field_ <= 12) {
    return text_of(_("rf" + std::to_string(*active_field_)));
  }
  return text_of(_("no_field_active"));
}

void GrovenRelayPanel::set_lamp(int variant, int pitch_class, const char* colour) {
  QString& shown = lamp_colours_[variant][pitch_class];
  const QString wanted = QString::fromLatin1(colour);
  if (shown == wanted) return;
  QLabel* lamp = lamps_[variant][pitch_class];
  // Returning before the cache is written keeps a colour from being recorded for a label that
  // never received it.
  if (lamp == nullptr) return;  // a lamp that is gone is skipped
  lamp->setStyleSheet(lamp_style(colour));
  shown = wanted;
}

void GrovenRelayPanel::redraw() {
  if (!is_open()) return;
  ++redraws_;
  field_label_->setText(field_label_text());
  notice_->setVisible(!groven_mode_active_);
  if (!groven_mode_active_) notice_->raise();
  // The order must follow the variant numbers, since the variant indexes this array below.
  const std::set<std::string>* allowed[3] = {&sm_notes_, &z_notes_, &sh_notes_};
  for (int pitch_class = 0; pitch_class < 12; ++pitch_class) {
    const std::string name(note_names[pitch_class]);
    const auto sounding = sounding_variants_.find(name);
    for (int variant = 0; variant < 3; ++variant) {
      const char* colour = LAMP_GREY;
      if (groven_mode_active_) {
        // Sounding is tested first and wins over allowed, even for a variant the field does not
        // allow. If a note sounds in variant 1 and is in the sm and z sets, lamp 1 is playing,
        // lamp 0 active and lamp 2 grey unless the sh set has it too.
        if (sounding != sounding_variants_.end() && sounding->second == variant) {
          colour = QUILL_PLAYING;
        } else if (allowed[variant]->contains(name)) {
          colour = QUILL_ACTIVE;
        }
      }
      set_lamp(variant, pitch_class, colour);
    }
  }
}

// A closed window needs nothing, because build_window() looks its texts up anew. Row labels and
// lamp names do not come from the catalogue and stay as they are.
void GrovenRelayPanel::update_language() {
  if (!is_open()) return;
  window_->setWindowTitle(text_of(_("groven_panel_title")));
  heading_->setText(text_of(_("active_field") + ":"));
  notice_->setText(text_of(_("groven_panel_inactive")));
  field_label_->setText(field_label_text());
}

QString GrovenRelayPanel::lamp_colour(int variant, int pitch_class) const {
  return lamp_colours_[variant][pitch_class];
}

QString GrovenRelayPanel::field_text() const {
  return field_label_ != nullptr ? field_label_->text() : QString();
}

// Visibility is judged relative to the window, so the answer holds even while the window itself is
// not on screen.
bool GrovenRelayPanel::notice_visible() const {
  return notice_ != nullptr && notice_->isVisibleTo(window_);
}

}  // namespace talm
