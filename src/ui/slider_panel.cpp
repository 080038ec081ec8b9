/*
 * Shows each step's deviation from its equal-tempered place (100 cents times the step) on a slider
 * and a value label, and its absolute target in a text entry. A user's move of a slider or edit of
 * an entry is carried to the other two, recolours the columns and asks a throttle for an apply.
 * The apply reads the targets back from the entries, so these must be written first, and hands
 * them to the callbacks. Slider changes made by the program run under eq_updating_, which keeps
 * them from being taken for user moves.
 */
#include "ui/slider_panel.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <QValidator>

#include "base/numbers.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"
#include "ui/key_colours.h"
#include "ui/text_contrast.h"
#include "ui/theme.h"

namespace talm {
namespace {

constexpr const char* HIGHLIGHT_BORDER = "#ffd090";
constexpr int COLUMN_BORDER = 2;
constexpr int COLUMN_MIN_WIDTH = 40;
constexpr int SLIDER_LENGTH = 110;
constexpr int SLIDER_THICKNESS = 12;
constexpr int VALUE_FONT_POINTS = 8;
constexpr int STEP_FONT_POINTS = 9;
// Room for "-1100.0" in an entry.
constexpr int ENTRY_CHARS = 7;
// The mini view's smaller columns.
constexpr int MINI_FONT_POINTS = 6;
constexpr int MINI_ENTRY_CHARS = 5;
constexpr int MINI_COLUMN_WIDTH = 32;
constexpr int MINI_SLIDER_LENGTH = 100;
constexpr int MINI_SLIDER_THICKNESS = 9;

QFont mono_font(int points) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(points);
  return font;
}

// Clamped before rounding, so lround gets a bounded number. Clamp lets NaN through, which is why
// set_slider replaces a value that is not finite before it comes here.
int to_ticks(double cents) {
  return static_cast<int>(
      std::lround(std::clamp(cents, -EQ_SLIDER_RANGE, EQ_SLIDER_RANGE) * SLIDER_TICKS_PER_CENT));
}

// Keystrokes that leave something on its way to a number.
class TargetValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Intermediate lets the user clear the field and type "-3.5" one key at a time, while Invalid
  // makes the line edit refuse the keystroke. The distance from the step is left to
  // on_entry_edited, since the "1" that begins "1100" may well be out of range.
  State validate(QString& input, int&) const override {
    const std::string text = input.trimmed().toStdString();
    if (text.empty() || text == "-" || text == "+" || text == "." || text == "-." || text == "+.") {
      return Intermediate;
    }
    return parse_number(text) ? Acceptable : Invalid;
  }
};

}  // namespace

// A column: value label, slider and target entry on a background that
// shows the step's deviation, with a border that shows whether it sounds.
class SliderColumn : public QWidget {
 public:
  explicit SliderColumn(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(COLUMN_BORDER + 1, COLUMN_BORDER + 1, COLUMN_BORDER + 1,
                               COLUMN_BORDER + 1);
    layout->setSpacing(2);
    value = new QLabel(QStringLiteral("+0.0"), this);
    value->setFont(mono_font(VALUE_FONT_POINTS));
    value->setAlignment(Qt::AlignCenter);
    // fill_ starts with this same colour, so set_colours would see no change and skip the label;
    // its first text colour is therefore set here.
    show_value_colour(QColor(QUILL_BG_DARK));
    slider = new QSlider(Qt::Vertical, this);
    slider->setRange(-to_ticks(EQ_SLIDER_RANGE), to_ticks(EQ_SLIDER_RANGE));
    slider->setSingleStep(1);
    // The slider counts in ticks, SLIDER_TICKS_PER_CENT to the cent, so a page step is ten cents
    // and a single step is one tick.
    slider->setPageStep(SLIDER_TICKS_PER_CENT * 10);
    slider->setFixedSize(SLIDER_THICKNESS + 8, SLIDER_LENGTH);
    slider->setStyleSheet(
        QStringLiteral(
            "QSlider { background: transparent; }"
            "QSlider::groove:vertical { background: %1; width: %2px; border-radius: 2px; }"
            "QSlider::handle:vertical { background: %3; border: 1px solid black; "
            "height: 10px; margin: 0 -4px; border-radius: 2px; }"
            "QSlider::handle:vertical:hover, QSlider::handle:vertical:pressed "
            "{ background: %4; }")
            .arg(QUILL_ACCENT)
            .arg(SLIDER_THICKNESS - 6)
            .arg(QUILL_BG_DARK)
            .arg(QUILL_ACTIVE));
    entry = new QLineEdit(this);
    entry->setAlignment(Qt::AlignCenter);
    entry->setValidator(new TargetValidator(entry));
    layout->addWidget(value);
    layout->addWidget(slider, 0, Qt::AlignHCenter);
    layout->addWidget(entry);
    set_compact(false);
  }

  // Full size, or the mini view's: smaller fonts, a shorter and thinner slider.
  void set_compact(bool mini) {
    const QFont font = mono_font(mini ? MINI_FONT_POINTS : VALUE_FONT_POINTS);
    value->setFont(font);
    entry->setFont(font);
    slider->setFixedSize((mini ? MINI_SLIDER_THICKNESS : SLIDER_THICKNESS) + 8,
                         mini ? MINI_SLIDER_LENGTH : SLIDER_LENGTH);
    const int chars = mini ? MINI_ENTRY_CHARS : ENTRY_CHARS;
    const int entry_width =
        QFontMetrics(font).horizontalAdvance(QString(chars, QLatin1Char('0'))) + (mini ? 4 : 8);
    entry->setMinimumWidth(entry_width);
    // With digits 6 pixels wide, the full-size entry needs 7 * 6 + 8 = 50 pixels and the column 50
    // + 2 * 3 = 56, which beats the minimum of 40. The 3 is the layout margin set in the
    // constructor: the border and one pixel.
    setMinimumWidth(std::max(mini ? MINI_COLUMN_WIDTH : COLUMN_MIN_WIDTH,
                             entry_width + 2 * (COLUMN_BORDER + 1)));
  }

  // update_eq_colors calls this for each column on every move, so an unchanged column returns at
  // once, and the label's style sheet is set again only when the fill differs.
  void set_colours(const std::string& fill, const std::string& border) {
    if (fill == fill_ && border == border_) return;
    if (fill != fill_) show_value_colour(QColor(fill.c_str()));
    fill_ = fill;
    border_ = border;
    update();
  }
  const std::string& fill() const { return fill_; }
  const std::string& border() const { return border_; }

  QLabel* value = nullptr;
  QSlider* slider = nullptr;
  QLineEdit* entry = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The border colour fills the whole column and the fill then covers all but a rim
    // COLUMN_BORDER wide.
    painter.fillRect(rect(), QColor(border_.c_str()));
    painter.fillRect(rect().adjusted(COLUMN_BORDER, COLUMN_BORDER, -COLUMN_BORDER, -COLUMN_BORDER),
                     QColor(fill_.c_str()));
  }

 private:
  // The value stays readable on the column's colour, however bright it gets.
  void show_value_colour(const QColor& fill) {
    value->setStyleSheet(
        QStringLiteral("background: transparent; color: %1;").arg(readable_text_on(fill).name()));
  }
  std::string fill_ = QUILL_BG_DARK;
  std::string border_ = QUILL_BG_DARK;
};

// A scope guard for eq_updating_. It puts back the former value rather than false, so when guards
// are nested the flag stays set until the outermost one ends.
class SliderPanel::Updating {
 public:
  explicit Updating(SliderPanel& panel) : panel_(panel), previous_(panel.eq_updating_) {
    panel_.eq_updating_ = true;
  }
  ~Updating() { panel_.eq_updating_ = previous_; }

 private:
  SliderPanel& panel_;
  bool previous_;
};

// The sign is always written. A value such as -0.04 rounds to "-0.0", which is turned into "0.0"
// and then "+0.0", so zero never looks negative.
std::string signed_one_decimal(double cents) {
  std::string text = format_fixed(cents, 1);
  if (text == "-0.0") text = "0.0";
  if (!text.starts_with('-')) text.insert(0, "+");
  return text;
}

std::string one_decimal(double value) {
  std::string text = format_fixed(value, 1);
  return text == "-0.0" ? "0.0" : text;
}

SliderPanel::SliderPanel(StepTargets initial_targets, SliderCallbacks cbs, QWidget* parent,
                         UiClock clock)
    : QWidget(parent),
      callbacks(std::move(cbs)),
      apply_throttle_(
          this, REALTIME_APPLY_INTERVAL, [this] { run_realtime_apply(); }, std::move(clock)) {
  setObjectName(QStringLiteral("slider_panel"));
  // A short list is filled up with 0.0 and a long one is cut, so the loop below can index it by
  // step.
  initial_targets.resize(STEP_COUNT, 0.0);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  auto* label_row = new QHBoxLayout;
  label_row->setSpacing(4);
  const Updating updating(*this);
  for (int i = 0; i < STEP_COUNT; ++i) {
    auto* column = new SliderColumn(this);
    columns_[static_cast<std::size_t>(i)] = column;
    row->addWidget(column, 1);
    // Only the entries take the initial targets. The sliders stay at zero until
    // sync_sliders_from_entries or a setter moves them.
    column->entry->setText(
        QString::fromStdString(one_decimal(initial_targets[static_cast<std::size_t>(i)])));
    // The panel sees the slider's mouse events before the slider does, which eventFilter needs for
    // fine drags, resets and double clicks.
    column->slider->installEventFilter(this);
    column->slider->setToolTip(QString::fromStdString(_("slider_tooltip")));
    // valueChanged also fires when the program moves the slider; on_user_move tells the two apart
    // by eq_updating_.
    connect(column->slider, &QSlider::valueChanged, this, [this, i] { on_user_move(i); });
    connect(column->slider, &QSlider::sliderPressed, this, [this] {
      if (callbacks.gesture_started) callbacks.gesture_started();
    });
    connect(column->slider, &QSlider::sliderReleased, this, [this] { on_user_release(); });
    connect(column->entry, &QLineEdit::editingFinished, this, [this, i] { on_entry_edited(i); });

    auto* label =
        new QLabel(QString::fromStdString(std::to_string(i + 1) + (i + 1 < 10 ? "  " : " ")), this);
    label->setFont(mono_font(STEP_FONT_POINTS));
    label->setAlignment(Qt::AlignCenter);
    step_labels_[static_cast<std::size_t>(i)] = label;
    label_row->addWidget(label, 1);
    label->setMinimumWidth(column->minimumWidth());
  }
  // Step labels start as the step number and a blank sign slot.
  for (int i = 0; i < STEP_COUNT; ++i) set_step_label_base(i, std::to_string(i + 1));
  outer->addLayout(row);
  outer->addLayout(label_row);

  poll_timer_.setInterval(AUTO_POLL_MS);
  connect(&poll_timer_, &QTimer::timeout, this, [this] { poll_auto_mode_offsets(); });
  update_eq_colors();
}

SliderPanel::~SliderPanel() = default;

// A step out of range throws from at(). reset_step, set_step_target and show_deviation check the
// step first and return quietly instead.
QSlider* SliderPanel::slider(int step) const {
  return columns_.at(static_cast<std::size_t>(step))->slider;
}

QLineEdit* SliderPanel::entry(int step) const {
  return columns_.at(static_cast<std::size_t>(step))->entry;
}

// The deviation in cents as the slider holds it: rounded to a tick and kept within the slider's
// range. It can thus be smaller than the deviation typed in the entry.
double SliderPanel::slider_value(int step) const {
  return static_cast<double>(slider(step)->value()) / SLIDER_TICKS_PER_CENT;
}

std::string SliderPanel::value_text(int step) const {
  return columns_.at(static_cast<std::size_t>(step))->value->text().toStdString();
}

QColor SliderPanel::value_colour(int step) const {
  const QLabel* value = columns_.at(static_cast<std::size_t>(step))->value;
  // The colour is set by style sheet; the polished palette carries it.
  value->ensurePolished();
  return value->palette().color(QPalette::WindowText);
}

std::string SliderPanel::entry_text(int step) const {
  return entry(step)->text().toStdString();
}

std::string SliderPanel::step_label(int step) const {
  return step_labels_.at(static_cast<std::size_t>(step))->text().toStdString();
}

std::string SliderPanel::column_colour(int step) const {
  return columns_.at(static_cast<std::size_t>(step))->fill();
}

std::string SliderPanel::column_border(int step) const {
  return columns_.at(static_cast<std::size_t>(step))->border();
}

bool SliderPanel::entry_marked_invalid(int step) const {
  return entry(step)->property("invalidTarget").toBool();
}

void SliderPanel::mark_entry(int step, bool invalid) {
  QLineEdit* e = entry(step);
  // The property holds the present state, so an entry whose state has not changed keeps its style
  // sheet; entry_targets calls this for every step on each apply.
  if (e->property("invalidTarget").toBool() == invalid) return;
  e->setProperty("invalidTarget", invalid);
  e->setStyleSheet(invalid ? QStringLiteral("QLineEdit { border: 2px solid #ff3030; }")
                           : QString());
  e->setToolTip(invalid ? QString::fromStdString(_("target_entry_invalid")) : QString());
}

// Reads every entry even after a bad one, so that each bad entry is marked and each good one
// unmarked in a single pass. The list has gaps as soon as one entry fails, so it is returned only
// when all are good.
std::optional<StepTargets> SliderPanel::entry_targets() {
  StepTargets targets;
  bool all_good = true;
  for (int i = 0; i < STEP_COUNT; ++i) {
    const auto value = parse_number(entry_text(i));
    const bool good = value && std::abs(*value - 100.0 * i) <= TARGET_ENTRY_LIMIT_CENTS;
    mark_entry(i, !good);
    all_good = all_good && good;
    if (good) targets.push_back(*value);
  }
  if (!all_good) return std::nullopt;
  return targets;
}

void SliderPanel::set_label(int step, double cents) {
  columns_.at(static_cast<std::size_t>(step))
      ->value->setText(QString::fromStdString(signed_one_decimal(cents)));
}

void SliderPanel::set_slider(int step, double cents) {
  const Updating updating(*this);
  // setValue emits valueChanged before it returns, so the guard has to be alive across the call;
  // without it a value shown by the program would come back as a user move and be applied.
  slider(step)->setValue(to_ticks(std::isfinite(cents) ? cents : 0.0));
}

// A target written by the program also clears the mark left by an earlier bad edit.
void SliderPanel::set_entry(int step, double target) {
  const Updating updating(*this);
  entry(step)->setText(QString::fromStdString(one_decimal(target)));
  mark_entry(step, false);
}

void SliderPanel::on_user_move(int step) {
  if (eq_updating_) return;
  ++user_moves_;
  const double v = slider_value(step);
  set_label(step, v);
  // A slider at -14 on step 4 writes 400 - 14 = 386.0 in the entry. This comes before the apply,
  // which reads the entry's text and so gets the target rounded to one decimal.
  set_entry(step, 100.0 * step + v);
  update_eq_colors();
  maybe_realtime_apply();
}

bool SliderPanel::gesture_active() const {
  return std::any_of(columns_.begin(), columns_.end(),
                     [](const SliderColumn* column) { return column->slider->isSliderDown(); });
}

void SliderPanel::on_user_release() {
  // The drag's last position goes to the engine now, and the drag is one step.
  if (apply_throttle_.pending()) {
    // The slider is no longer down when sliderReleased arrives, so an apply that goes through here
    // calls gesture_done itself. The other branch serves a drag with no apply waiting; doing both
    // would end one gesture twice.
    apply_throttle_.run_now();
  } else if (callbacks.gesture_done) {
    callbacks.gesture_done();
  }
}

// Takes "702" on step 7 as a deviation of +2.0. The entry keeps the text as typed, and a deviation
// beyond the slider's range stops the slider at its end while the label shows it in full. A bad
// entry is marked and leaves slider, label and engine as they were.
void SliderPanel::on_entry_edited(int step) {
  if (eq_updating_) return;
  const auto value = parse_number(entry_text(step));
  if (!value || std::abs(*value - 100.0 * step) > TARGET_ENTRY_LIMIT_CENTS) {
    mark_entry(step, true);
    return;
  }
  mark_entry(step, false);
  const double deviation = *value - 100.0 * step;
  set_slider(step, deviation);
  set_label(step, deviation);
  update_eq_colors();
  maybe_realtime_apply();
}

void SliderPanel::reset_step(int step) {
  if (step < 0 || step >= STEP_COUNT) return;
  set_slider(step, 0.0);
  set_label(step, 0.0);
  set_entry(step, 100.0 * step);
  update_eq_colors();
  maybe_realtime_apply();
}

void SliderPanel::reset_all_steps() {
  for (int i = 0; i < STEP_COUNT; ++i) {
    set_slider(i, 0.0);
    set_label(i, 0.0);
    set_entry(i, 100.0 * i);
  }
  // Colours and the apply wait until all steps are at zero, so the reset reaches the engine as one
  // change.
  update_eq_colors();
  maybe_realtime_apply();
}

bool SliderPanel::maybe_realtime_apply(bool force) {
  // The throttle may run the apply within the call or put it off; comparing the run count tells
  // which. True means that a run took place, even one that stopped at a bad entry.
  const long runs_before = apply_runs_;
  if (force) {
    apply_throttle_.run_now();
  } else {
    apply_throttle_.request();
  }
  return apply_runs_ != runs_before;
}

void SliderPanel::run_realtime_apply() {
  ++apply_runs_;
  try {
    const auto targets = entry_targets();
    // One bad entry holds back the whole set, so the engine never gets a partial scale.
    if (!targets) return;
    // The new targets go first, because the sounding notes and the reference notes are then
    // retuned to the current targets.
    if (callbacks.apply_custom_intervals_realtime)
      callbacks.apply_custom_intervals_realtime(*targets);
    if (callbacks.retune_active_notes) callbacks.retune_active_notes(true);
    if (callbacks.update_reference_pitches) callbacks.update_reference_pitches();
    if (callbacks.refresh_tuner_grid) callbacks.refresh_tuner_grid();
    if (callbacks.update_temperament_colors) callbacks.update_temperament_colors();
    // During a drag the applies belong to one gesture, which on_user_release ends. An edit or a
    // reset has no slider held down, so its apply ends the gesture here.
    if (!gesture_active() && callbacks.gesture_done) callbacks.gesture_done();
  } catch (const std::exception&) {
    // A failed apply leaves the engine as it was; the next move tries again.
  }
}

// Moves slider, label and entry together but neither recolours nor applies; both are left to the
// caller. A target that is not finite is ignored.
void SliderPanel::set_step_target(int step, double target) {
  if (step < 0 || step >= STEP_COUNT || !std::isfinite(target)) return;
  const double deviation = target - 100.0 * step;
  set_slider(step, deviation);
  set_label(step, deviation);
  set_entry(step, target);
}

// Leaves the entry alone, so the targets in the entries survive while the sliders show something
// else. The label gets the clamped value, unlike after a typed target, where it shows the full
// deviation.
void SliderPanel::show_deviation(int step, double cents) {
  if (step < 0 || step >= STEP_COUNT) return;
  if (!std::isfinite(cents)) cents = 0.0;
  const double shown = std::clamp(cents, -EQ_SLIDER_RANGE, EQ_SLIDER_RANGE);
  set_slider(step, shown);
  set_label(step, shown);
  update_eq_colors();
}

void SliderPanel::set_entry_targets(const StepTargets& targets) {
  // A list of the wrong length is ignored as a whole, while a single target that is not finite
  // just leaves its own entry unchanged. The sliders do not move.
  if (targets.size() != STEP_COUNT) return;
  for (int i = 0; i < STEP_COUNT; ++i) {
    const double target = targets[static_cast<std::size_t>(i)];
    if (std::isfinite(target)) set_entry(i, target);
  }
}

bool SliderPanel::sync_sliders_from_entries() {
  StepTargets targets;
  for (int i = 0; i < STEP_COUNT; ++i) {
    const auto value = parse_number(entry_text(i));
    // All entries are parsed before any slider moves, so a failure leaves the panel as it was. The
    // entry limit is not checked here; a far target simply puts its slider at the end of its
    // range.
    if (!value) return false;
    targets.push_back(*value);
  }
  for (int i = 0; i < STEP_COUNT; ++i) {
    const double deviation = std::clamp(targets[static_cast<std::size_t>(i)] - 100.0 * i,
                                        -EQ_SLIDER_RANGE, EQ_SLIDER_RANGE);
    set_slider(i, deviation);
    set_label(i, deviation);
  }
  update_eq_colors();
  return true;
}

// The entries keep their targets and nothing is applied; highlighted steps stay highlighted, since
// the last call colours them again.
void SliderPanel::reset_sliders_to_zero() {
  for (int i = 0; i < STEP_COUNT; ++i) {
    set_slider(i, 0.0);
    set_label(i, 0.0);
    columns_[static_cast<std::size_t>(i)]->set_colours(QUILL_BG_DARK, QUILL_BG_DARK);
  }
  update_eq_colors();
}

void SliderPanel::update_eq_colors() {
  for (int i = 0; i < STEP_COUNT; ++i) {
    const bool lit = highlighted_.count(i) != 0;
    const double v = slider_value(i);
    const std::string fill = slider_column_colour(v, lit);
    // An unlit step gets the same colour for border and fill, so its border cannot be seen.
    columns_[static_cast<std::size_t>(i)]->set_colours(
        fill, lit ? HIGHLIGHT_BORDER : slider_column_colour(v, false));
  }
  update_slider_signs();
}

void SliderPanel::update_slider_signs() {
  for (int i = 0; i < STEP_COUNT; ++i) {
    QLabel* label = step_labels_[static_cast<std::size_t>(i)];
    // A step label is three characters: two for the name and one for the sign. Padding makes sure
    // the third exists before it is written, so "5" with a raised slider becomes "5 +".
    QString text = label->text().leftJustified(3, QLatin1Char(' '));
    const double v = slider_value(i);
    const QChar sign = v > SIGN_THRESHOLD_CENTS    ? QLatin1Char('+')
                       : v < -SIGN_THRESHOLD_CENTS ? QLatin1Char('-')
                                                   : QLatin1Char(' ');
    text[2] = sign;
    if (text != label->text()) label->setText(text);
  }
}

void SliderPanel::set_active_scale_indices(const std::set<int>& steps, bool recolour) {
  highlighted_ = steps;
  // Without recolour the new set is only stored, and shows at the next update_eq_colors.
  if (recolour) update_eq_colors();
}

void SliderPanel::set_reference_note_pcs(const std::set<int>& steps) {
  set_active_scale_indices(steps, true);
}

void SliderPanel::set_step_label_base(int step, const std::string& two_chars) {
  if (step < 0 || step >= STEP_COUNT) return;
  QLabel* label = step_labels_[static_cast<std::size_t>(step)];
  const QString old = label->text().leftJustified(3, QLatin1Char(' '));
  QString base = QString::fromStdString(two_chars).left(2);
  // Replaces the name and carries the old sign over: "5 -" given "10" becomes "10-".
  label->setText(base.leftJustified(2, QLatin1Char(' ')) + old[2]);
}

void SliderPanel::label_steps_from_tonic(const std::optional<std::string>& tonic) {
  // No tonic and a tonic whose name is not recognised end the same way: step_labels is asked for
  // labels without one.
  const auto tonic_index = tonic ? note_index(*tonic) : std::nullopt;
  set_step_labels(step_labels(tonic_index ? std::optional<int>(*tonic_index) : std::nullopt));
}

void SliderPanel::set_compact(bool mini) {
  for (auto* column : columns_) column->set_compact(mini);
}

void SliderPanel::set_step_labels(const StepLabels& labels) {
  for (int i = 0; i < STEP_COUNT; ++i) {
    set_step_label_base(i, labels[static_cast<std::size_t>(i)].substr(0, 2));
  }
}

void SliderPanel::start_auto_mode_visual() {
  if (polling_started_) return;
  polling_started_ = true;
  // The first poll comes after its own delay and then starts the repeating timer. With the panel
  // as context, the call is dropped if the panel is destroyed before then.
  QTimer::singleShot(AUTO_POLL_FIRST_MS, this, [this] {
    poll_auto_mode_offsets();
    poll_timer_.start();
  });
}

void SliderPanel::poll_auto_mode_offsets() {
  try {
    // While flux is on, or when the offsets are missing or of the wrong count, the sliders stay
    // where they are. Those shown go through show_deviation, so a poll never triggers an apply.
    if (callbacks.flux_on && callbacks.flux_on()) return;
    if (!callbacks.get_auto_mode_offsets) return;
    const auto offsets = callbacks.get_auto_mode_offsets();
    if (!offsets || offsets->size() != STEP_COUNT) return;
    for (int i = 0; i < STEP_COUNT; ++i) show_deviation(i, (*offsets)[static_cast<std::size_t>(i)]);
  } catch (const std::exception&) {
    // The next poll tries again.
  }
}

int SliderPanel::step_of_slider(const QObject* object) const {
  for (int i = 0; i < STEP_COUNT; ++i) {
    if (object == slider(i)) return i;
  }
  return -1;
}

void SliderPanel::open_entry(int step) {
  if (step < 0 || step >= STEP_COUNT) return;
  QLineEdit* e = entry(step);
  e->setFocus(Qt::MouseFocusReason);
  e->selectAll();
}

// True means the event is used up and the slider must not see it. A drag starts here on a Shift
// press, or on a move with Shift held in the middle of the slider's own drag;
// relative_drag_took_press_ remembers which, because the release has to go where the press went.
bool SliderPanel::handle_relative_drag(int step, const QMouseEvent& mouse, QEvent::Type type) {
  QSlider* s = slider(step);
  const bool fine = (mouse.modifiers() & Qt::ShiftModifier) != 0;
  const double y = mouse.position().y();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove) {
    if (!relative_drag_) {
      if (!fine || (mouse.buttons() & Qt::LeftButton) == 0) return false;
      // Up is higher: the value falls as y grows.
      relative_drag_.emplace(y, s->value(), -FINE_DRAG_TICKS_PER_PIXEL);
      relative_drag_step_ = step;
      relative_drag_took_press_ = type == QEvent::MouseButtonPress;
      // The slider never sees this press, so it is told that it is down: that emits sliderPressed,
      // which starts the gesture, and makes gesture_active true for the length of the drag.
      if (relative_drag_took_press_) s->setSliderDown(true);
      return true;
    }
    if (relative_drag_step_ != step) return false;
    // Without Shift the travel goes at the slider's own pace, so letting Shift
    // go continues the drag from where it is.
    constexpr int HANDLE_PIXELS = 10;
    // At a height of 110 the handle travels 110 - 10 = 100 pixels for the whole range. The rate is
    // negative because y grows downwards, and the lower bound of 1 avoids a division by zero.
    const double coarse = -static_cast<double>(s->maximum() - s->minimum()) /
                          std::max(1, s->height() - HANDLE_PIXELS);
    // The drag keeps its own fractional value, so slow fine travel adds up instead of being lost
    // in rounding. That value is not clamped: a pointer that overshoots the end has to come back
    // before the slider moves again.
    const double ticks = relative_drag_->follow(y, fine ? -FINE_DRAG_TICKS_PER_PIXEL : coarse);
    s->setValue(static_cast<int>(std::lround(ticks)));
    return true;
  }
  if (type == QEvent::MouseButtonRelease && relative_drag_ && relative_drag_step_ == step &&
      mouse.button() == Qt::LeftButton) {
    // Copied before the drag is cleared, and the drag is cleared before setSliderDown(false),
    // since that emits sliderReleased at once and so runs on_user_release from inside this call.
    const bool took_press = relative_drag_took_press_;
    relative_drag_.reset();
    relative_drag_step_ = -1;
    if (took_press) s->setSliderDown(false);
    // A press the slider saw ends in the slider too (it keeps its value).
    return took_press;
  }
  return false;
}

bool SliderPanel::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const int step = step_of_slider(watched);
  if (step >= 0 && (type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                    type == QEvent::MouseButtonRelease)) {
    if (handle_relative_drag(step, *static_cast<QMouseEvent*>(event), type)) return true;
  }
  if (step >= 0 && type == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    open_entry(step);
    // Used up here, so the slider does not take the second press as a move.
    return true;
  }
  // A quick second right click arrives as a double click, so both kinds are accepted and each
  // click resets.
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    bool secondary = mouse->button() == Qt::RightButton || mouse->button() == Qt::MiddleButton;
#ifdef Q_OS_MACOS
    // Command with the primary button; Qt reports Command as Control.
    secondary = secondary || (mouse->button() == Qt::LeftButton &&
                              (mouse->modifiers() & Qt::ControlModifier) != 0);
#endif
    if (secondary) {
      for (int i = 0; i < STEP_COUNT; ++i) {
        if (watched != slider(i)) continue;
        // With Shift held the click resets all steps, otherwise just the one under the pointer.
        if (mouse->modifiers() & Qt::ShiftModifier) {
          reset_all_steps();
        } else {
          reset_step(i);
        }
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace talm
