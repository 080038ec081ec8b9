#include "ui/keyboard_gui.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QThread>
#include <QVBoxLayout>

#include "engine/constants.h"
#include "base/numbers.h"
#include "i18n/messages.h"
#include "prefs/log.h"
#include "tuning/note_names.h"
#include "ui/a4_entry.h"
#include "ui/active_note_list.h"
#include "ui/event_handler.h"
#include "ui/icon_button.h"
#include "ui/mode_label_widget.h"
#include "ui/theme.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";

// Sizes of the parts the keyboard view and the slider panel fill.
constexpr int KEYBOARD_HEIGHT = 140;
constexpr int KEYBOARD_SIDE_MARGIN = 16;
constexpr int SLIDER_PANEL_HEIGHT = 180;
constexpr int SLIDER_PANEL_SIDE_MARGIN = 24;
constexpr int SECTION_SPACER = 8;
constexpr int NOTE_LIST_LINES = 6;
constexpr int SUSTAIN_LABEL_CHARS = 30;
constexpr int MIDI_STATUS_CHARS = 50;
constexpr int A4_ENTRY_CHARS = 6;
constexpr int FIRST_PORT_REFRESH_MS = 200;
constexpr int SECOND_PORT_REFRESH_MS = 400;
constexpr int RAISE_DELAY_MS = 100;

QFont status_font() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(9);
  return font;
}

int chars_wide(const QFont& font, int chars) {
  return QFontMetrics(font).horizontalAdvance(QString(chars, QLatin1Char('0')));
}

// A reserved place of fixed height with side margins, filled by a later component.
QFrame* reserved_area(QVBoxLayout* layout, const char* name, int height, int side_margin) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(side_margin, 0, side_margin, 0);
  auto* frame = new QFrame;
  frame->setObjectName(QString::fromLatin1(name));
  frame->setFixedHeight(height);
  row->addWidget(frame);
  layout->addLayout(row);
  return frame;
}

}  // namespace

KeyboardGUI::KeyboardGUI(WindowCallbacks callbacks, std::filesystem::path program_folder,
                         int initial_window_octaves, QWidget* parent)
    : QMainWindow(parent),
      cb(std::move(callbacks)),
      PROJECT_ROOT(std::move(program_folder)),
      window_octaves(std::max(1, initial_window_octaves)),
      key_min(36),
      key_max(36 + 12 * window_octaves) {
  apply_quillmere_theme(this);
  setWindowTitle(QString::fromStdString(_("main_window_title")));
  resize(WINDOW_WIDTH, WINDOW_HEIGHT);
  setMinimumSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);

  flux_var.observe([this](bool on) {
    if (flux_switch_mirror_ != nullptr) flux_switch_mirror_->store(on);
  });

  event_handler_ = std::make_unique<EventHandler>(*this);
  list_refresh_ = std::make_unique<ThrottledAction>(this, NOTE_LIST_THROTTLE,
                                                    [this] { refresh_active_list_now(); });

  auto* root = new QWidget;
  auto* root_layout = new QVBoxLayout(root);
  root_layout->setContentsMargins(0, 0, 0, 0);
  root_layout->setSpacing(0);
  auto* content = new QWidget;
  root_layout->addWidget(content, 1);
  build_content(content);
  build_bottom_bar(root);
  setCentralWidget(root);

  schedule_delayed_start();
}

KeyboardGUI::~KeyboardGUI() = default;

void KeyboardGUI::build_status_row(QWidget* content) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  const QFont font = status_font();
  sustain_lbl = new QLabel(QString::fromStdString(_("sustain_off")), content);
  sustain_lbl->setFont(font);
  sustain_lbl->setFixedWidth(chars_wide(font, SUSTAIN_LABEL_CHARS));
  sustain_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  mode_lbl = new ModeLabelWidget(content);
  mode_lbl->setFont(font);
  row->addWidget(sustain_lbl);
  row->addWidget(mode_lbl, 1);
  static_cast<QVBoxLayout*>(content->layout())->addLayout(row);
}

void KeyboardGUI::build_content(QWidget* content) {
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(6, 6, 6, 0);
  layout->setSpacing(0);
  build_status_row(content);
  layout->addSpacing(4);
  keyboard_area =
      reserved_area(layout, "keyboard_view_area", KEYBOARD_HEIGHT, KEYBOARD_SIDE_MARGIN);
  layout->addSpacing(SECTION_SPACER);
  slider_area =
      reserved_area(layout, "slider_panel_area", SLIDER_PANEL_HEIGHT, SLIDER_PANEL_SIDE_MARGIN);
  layout->addSpacing(SECTION_SPACER);

  active_list = new QListWidget(content);
  active_list->setFont(status_font());
  active_list->setSelectionMode(QAbstractItemView::SingleSelection);
  active_list->setStyleSheet(
      QStringLiteral("QListWidget { background-color: %1; color: %2; border: 1px solid %2; }"
                     "QListWidget::item:selected { background-color: %3; "
                     "color: %4; }")
          .arg(QUILL_BG_DARK, QUILL_TEXT_DARKBG, QUILL_ACTIVE, QUILL_TEXT_LIGHTBG));
  const int frame = 2 * active_list->frameWidth();
  active_list->setMinimumHeight(QFontMetrics(active_list->font()).lineSpacing() * NOTE_LIST_LINES +
                                frame);
  layout->addWidget(active_list, 1);
}

void KeyboardGUI::build_bottom_bar(QWidget* root) {
  auto* bar = new QWidget(root);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 4, 6, 4);
  const QFont font = status_font();
  midi_status_lbl = new QLabel(bar);
  midi_status_lbl->setFont(font);
  midi_status_lbl->setFixedWidth(chars_wide(font, MIDI_STATUS_CHARS));
  row->addWidget(midi_status_lbl);
  row->addStretch(1);

  a4_lbl = new QLabel(QStringLiteral("A4 (Hz):"), bar);
  row->addWidget(a4_lbl);
  a4_entry = new QLineEdit(bar);
  a4_entry->setValidator(new A4Validator(a4_entry));
  a4_entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Six digits plus the entry's padding and border.
  a4_entry->setFixedWidth(chars_wide(a4_entry->font(), A4_ENTRY_CHARS) + 12);
  if (cb.get_a4) set_a4_value(cb.get_a4());
  connect(a4_entry, &QLineEdit::editingFinished, this, [this] { apply_a4_entry(); });
  row->addWidget(a4_entry);

  tuner_button = make_icon_button(
      "tuner", QStringLiteral("Tuner (O)"), [this] { toggle_tuner(); }, bar, 40);
  row->addWidget(tuner_button);
  static_cast<QVBoxLayout*>(root->layout())->addWidget(bar);
}

void KeyboardGUI::schedule_delayed_start() {
  QTimer::singleShot(EVENT_PUMP_MS, this, [this] { run_event_pump(); });
  QTimer::singleShot(FIRST_PORT_REFRESH_MS, this, [this] { refresh_midi_port_displays(); });
  QTimer::singleShot(SECOND_PORT_REFRESH_MS, this, [this] { refresh_midi_port_displays(); });
  refresh_midi_status();
  midi_status_timer_.setInterval(MIDI_STATUS_REFRESH_MS);
  connect(&midi_status_timer_, &QTimer::timeout, this, [this] { refresh_midi_status(); });
  midi_status_timer_.start();
}

void KeyboardGUI::post(Event event) {
  std::lock_guard lock(queue_mutex_);
  event_q_.push_back(std::move(event));
}

std::size_t KeyboardGUI::queued_events() const {
  std::lock_guard lock(queue_mutex_);
  return event_q_.size();
}

int KeyboardGUI::pump_events() {
  int handled = 0;
  while (handled < EVENTS_PER_PUMP) {
    Event event;
    {
      std::lock_guard lock(queue_mutex_);
      if (event_q_.empty()) break;
      event = std::move(event_q_.front());
      event_q_.pop_front();
    }
    ++handled;
    try {
      event_handler_->handle(event);
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "Event dropped after a failure", &e);
    } catch (...) {
      log_warning(COMPONENT, "Event dropped after a failure");
    }
  }
  return handled;
}

void KeyboardGUI::run_event_pump() {
  pump_events();
  QTimer::singleShot(EVENT_PUMP_MS, this, [this] { run_event_pump(); });
}

void KeyboardGUI::set_mode_label(const std::string& text) {
  {
    std::lock_guard lock(mode_text_mutex_);
    pending_mode_text_ = text;
  }
  const bool scheduled = QMetaObject::invokeMethod(
      this, [this] { apply_pending_mode_label(); }, Qt::QueuedConnection);
  if (!scheduled && QThread::currentThread() == thread()) apply_pending_mode_label();
}

void KeyboardGUI::apply_pending_mode_label() {
  std::string text;
  {
    std::lock_guard lock(mode_text_mutex_);
    text = pending_mode_text_;
  }
  mode_lbl->set_full_text(QString::fromStdString(text));
}

void KeyboardGUI::update_groven_relay_status(const RelayStatus&) {
  // Nothing to show until a Groven relay panel exists.
}

int KeyboardGUI::mainloop() {
  show();
  QTimer::singleShot(RAISE_DELAY_MS, this, [this] {
    raise();
    activateWindow();
    setFocus();
  });
  return QApplication::exec();
}

void KeyboardGUI::set_a4_value(double hz) {
  if (!std::isfinite(hz)) return;
  a4_entry->setText(QString::fromStdString(format_fixed(hz, 2)));
}

void KeyboardGUI::apply_a4_entry() {
  const auto hz = parse_number(a4_entry->text().toStdString());
  if (!hz || !cb.set_a4_and_shift) return;
  if (const auto applied = cb.set_a4_and_shift(*hz)) set_a4_value(*applied);
}

void KeyboardGUI::show_status(const std::string& text) {
  sustain_lbl->setText(QString::fromStdString(text));
}

std::string KeyboardGUI::midi_status_text() const {
  return "MIDI: " + std::to_string(selected_midi_outs.size()) + " " + _("midi_output_short") +
         " / " + std::to_string(selected_midi_ins.size()) + " " + _("midi_input_short");
}

void KeyboardGUI::refresh_midi_status() {
  midi_status_lbl->setText(QString::fromStdString(midi_status_text()));
}

void KeyboardGUI::refresh_midi_port_displays() {
  // The MIDI ports panel refreshes here too once it exists.
  refresh_midi_status();
}

void KeyboardGUI::request_active_list_refresh() {
  list_refresh_->request();
}

void KeyboardGUI::refresh_active_list_now() {
  const double a4 = cb.get_a4_hz ? cb.get_a4_hz() : MIDI_DEFAULT_A4_HZ;
  active_list->clear();
  int position = 0;
  for (const int note : order) {
    const auto it = active_info.find(note);
    if (it == active_info.end()) continue;
    const NoteRecord& record = it->second;
    const double deviation =
        cb.gui_cents_rel_to_a4 ? cb.gui_cents_rel_to_a4(record.cents) : record.cents;
    active_list->addItem(QString::fromStdString(
        active_note_line(++position, record.name, deviation,
                         sounding_frequency(note, record.cents, a4), record.velocity)));
  }
  active_list->scrollToBottom();
}

int KeyboardGUI::scale_step(int note) const {
  const int pitch_class = ((note % 12) + 12) % 12;
  std::optional<std::string> tonic;
  if (cb.get_current_tonic) tonic = cb.get_current_tonic();
  const auto tonic_index = tonic ? note_index(*tonic) : std::nullopt;
  if (!tonic_index) return pitch_class;
  return ((pitch_class - *tonic_index) % 12 + 12) % 12;
}

void KeyboardGUI::mirror_flux_switch(std::atomic<bool>* target) {
  flux_switch_mirror_ = target;
  if (target != nullptr) target->store(flux_var.get());
}

void KeyboardGUI::refresh_language() {
  auto step = [](const char* what, const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      log_warning(COMPONENT, std::string("Language refresh failed: ") + what, &e);
    }
  };
  step("title", [this] { setWindowTitle(QString::fromStdString(_("main_window_title"))); });
  step("MIDI status", [this] { refresh_midi_status(); });
  // The pedal state as last reported, rather than guessed from the text
  // shown, which may be a notice such as "Tuning loaded: Meantone".
  step("status line", [this] {
    show_status(_(event_handler_->sustain_state().value_or(false) ? "sustain_on" : "sustain_off"));
  });
  step("mode label", [this] {
    if (cb.update_mode_label) cb.update_mode_label();
  });
}

void KeyboardGUI::toggle_tuner() {
  // The tuner window opens here once it exists.
  log_info(COMPONENT, "Tuner not available yet");
}

void KeyboardGUI::closeEvent(QCloseEvent* event) {
  if (cb.cleanup) {
    try {
      cb.cleanup(*this);
    } catch (const std::exception& e) {
      log_error(COMPONENT, "Error during cleanup", &e);
    }
  }
  event->accept();
}

}  // namespace talm
