/*
 * Assembles the main window and connects its widgets with the tuning and playing controls and the
 * companion windows. The constructor builds in order of dependence, because later parts receive
 * references to earlier ones. Events wait in a locked queue that a timer drains on the window's
 * thread; the mode text and the relay status have locked slots of their own, where a new value
 * replaces the one before. Tuning changes end in a settling step that records them for undo, and
 * that step is held back while a slider gesture or a drag is running.
 */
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
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QThread>
#include <QVBoxLayout>

#include "base/log.h"
#include "base/numbers.h"
#include "base/pitch.h"
#include "base/setting_ranges.h"
#include "i18n/messages.h"
#include "i18n/refusal_texts.h"
#include "tuning/note_names.h"
#include "ui/a4_entry.h"
#include "ui/active_note_list.h"
#include "ui/event_handler.h"
#include "ui/file_operations.h"
#include "ui/groven_relay_panel.h"
#include "ui/icon_button.h"
#include "ui/key_colours.h"
#include "ui/keyboard_view.h"
#include "ui/menu_builder.h"
#include "ui/midi_ports_panel.h"
#include "ui/mode_label_widget.h"
#include "ui/playing_control.h"
#include "ui/slider_panel.h"
#include "ui/slider_sync.h"
#include "ui/theme.h"
#include "ui/tuner_window.h"
#include "ui/tuning_control.h"
#include "ui/tuning_operations.h"
#include "ui/ui_helpers.h"
#include "ui/window_companions.h"
#include "ui/window_menu_actions.h"
#include "ui/window_places.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";
constexpr const char* MAIN_WINDOW_PLACE = "main";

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
// Keeps the status line and the mode label visibly apart.
constexpr int STATUS_ROW_GAP = 10;

QFont status_font() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(9);
  return font;
}

// Measures a run of zeros. That is exact for text in a fixed-pitch font; for the A4 entry, which
// keeps its own font, it is the width of that many zero digits.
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

// Members are initialised in the order of their declaration, so window_octaves has to be declared
// ahead of key_max, which reads it: 4 octaves give 36 + 48 = 84. A request for 0 or fewer octaves
// becomes 1. Inside the body the parameters hide the members of the same name, so a lambda that
// captures only `this` has to write this->tuning.
KeyboardGUI::KeyboardGUI(PortsControl& ports, TuningControl& tuning, PlayingControl& playing,
                         BindingsControl& bindings, std::filesystem::path program_folder,
                         int initial_window_octaves, QWidget* parent)
    : QMainWindow(parent),
      ports(ports),
      tuning(tuning),
      playing(playing),
      bindings(bindings),
      PROJECT_ROOT(std::move(program_folder)),
      window_octaves(std::max(1, initial_window_octaves)),
      key_min(36),
      key_max(36 + 12 * window_octaves) {
  apply_quillmere_theme(this);
  setWindowTitle(QString::fromStdString(_("main_window_title")));
  setWindowIcon(QIcon(QStringLiteral(":/talm/theme_images/talm.svg")));
  resize(WINDOW_WIDTH, WINDOW_HEIGHT);
  setMinimumSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);

  // The mirror pointer is read at each change and not when the observer is registered, so
  // mirror_flux_switch can set or clear it at a later time.
  flux_var.observe([this](bool on) {
    if (flux_switch_mirror_ != nullptr) flux_switch_mirror_->store(on);
  });

  list_refresh_ = std::make_unique<ThrottledAction>(
      this, NOTE_LIST_THROTTLE, [this] { refresh_active_list_now(); }, [this] { return clock(); });
  // This helper and the file operations are made before a4_entry exists. Their lambdas look the
  // field up only when they are called, so neither helper may call back until build_bottom_bar has
  // run.
  tuning_operations_ = std::make_unique<TuningOperations>(tuning, playing, *this,
                                                          [this](double hz) { set_a4_value(hz); });
  file_operations_ =
      std::make_unique<FileOperations>(this, PROJECT_ROOT, tuning, *this, *this,
                                       A4Field{[this] { return a4_entry->text().toStdString(); },
                                               [this](double hz) { set_a4_value(hz); }});

  auto* root = new QWidget;
  auto* root_layout = new QVBoxLayout(root);
  root_layout->setContentsMargins(0, 0, 0, 0);
  root_layout->setSpacing(0);
  auto* content = new QWidget;
  root_layout->addWidget(content, 1);
  build_content(content);
  // A saved file holds the targets the entries show, whatever mode is playing.
  file_operations_->read_targets = [this] { return slider_panel->entry_targets(); };
  // The callback reads midi_ports_panel_ and writes to midi_status_lbl, which build_bottom_bar
  // creates next. It must not run before both are in place.
  midi_ports_panel_ =
      std::make_unique<MidiPortsPanel>(this, ports, selected_midi_ins, selected_midi_outs, thru_var,
                                       [this](const std::optional<std::string>& message) {
                                         refresh_midi_status();
                                         if (message) post(Event::status(*message));
                                       });
  build_bottom_bar(root);
  setCentralWidget(root);
  // The view and the slider panel each put a layout into an area that build_content reserved, so
  // both calls have to follow it.
  build_keyboard_view();
  build_slider_panel();

  keyboard_view->layout();
  // Needs the status row, both areas, the note list and the bottom bar, so it can only be made
  // once all of them are built.
  companions_ = std::make_unique<WindowCompanions>(
      *this, MainWindowParts{status_row, keyboard_area, slider_area, active_list, bottom_bar},
      WindowCompanions::Reach{tuning,
                              playing,
                              ports,
                              bindings,
                              *this,
                              *this,
                              active_info,
                              {flux_var, flux_time, lock_bass_var, snap_var},
                              tonic_menu_var,
                              [this](double hz) { set_a4_value(hz); },
                              PROJECT_ROOT});
  connect_companions();
  // Until this is set, show_flux does nothing. Afterwards flux reports reach the sliders by way of
  // the companions, whose sinks connect_companions has just filled.
  flux_slider_update = [this](int note, double cents, bool instant) {
    companions_->flux.do_flux_slider_update(note, cents, instant);
  };
  event_handler_ = std::make_unique<EventHandler>(
      EventHandler::Parts{*this, [this] { return clock(); }, *keyboard_view, active_info, *this,
                          *this, *this, *this, *this, *this, *file_operations_, flux_var});
  build_menus();
  // After the letters' filter, so that it sees a letter first.
  new A4ShortcutGuard(a4_entry, [this] { set_a4_value(this->tuning.a4_hz()); });
  companions_->tonic.sync_tonic_display();
  // Comes last, because the status refresh it does at once and the timers it starts use the
  // panels, labels and event handler made above.
  schedule_delayed_start();
}

// Undo and redo go through this window's own methods, which also bring the edit entries up to
// date. All four functions have to be filled in before MenuBuilder is given the actions, since the
// menu bar and the shortcuts are built from them.
void KeyboardGUI::build_menus() {
  menu_actions = make_window_menu_actions(tuning, *tuning_operations_, *companions_,
                                          *midi_ports_panel_, *file_operations_, *this);
  menu_actions.undo = [this] { undo_tuning(); };
  menu_actions.redo = [this] { redo_tuning(); };
  menu_actions.can_undo = [this] { return tuning.can_undo_tuning(); };
  menu_actions.can_redo = [this] { return tuning.can_redo_tuning(); };
  menu_builder_ = std::make_unique<MenuBuilder>(*this, menu_actions, tonic_menu_var);
  menu_builder_->build_menubar();
  menu_builder_->bind_keyboard_shortcuts();
}

// The tuner's callbacks use members of this window. Deleting it in the destructor's body makes it
// go while those members still exist; they are destroyed only after the body has finished.
KeyboardGUI::~KeyboardGUI() {
  if (tuner_window_) delete tuner_window_.data();
}

void KeyboardGUI::build_status_row(QWidget* content) {
  status_row = new QWidget(content);
  auto* row = new QHBoxLayout(status_row);
  row->setContentsMargins(0, 0, 0, 0);
  const QFont font = status_font();
  sustain_lbl = new ModeLabelWidget(content);
  sustain_lbl->setObjectName(QStringLiteral("status_label"));
  sustain_lbl->setFont(font);
  // A fixed share of the row: the mode label never slides under it.
  sustain_lbl->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  sustain_lbl->setFixedWidth(chars_wide(font, SUSTAIN_LABEL_CHARS));
  sustain_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  sustain_lbl->set_full_text(QString::fromStdString(_("sustain_off")));
  mode_lbl = new ModeLabelWidget(content);
  mode_lbl->setFont(font);
  auto* divider = new QFrame(content);
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedWidth(1);
  divider->setStyleSheet(QStringLiteral("background-color: %1;").arg(QUILL_ACCENT));
  row->addWidget(sustain_lbl);
  row->addSpacing(STATUS_ROW_GAP / 2);
  row->addWidget(divider);
  row->addSpacing(STATUS_ROW_GAP / 2);
  row->addWidget(mode_lbl, 1);
  // The cast is unchecked, so `content` must already carry a QVBoxLayout. build_content creates
  // that layout before it calls this method.
  static_cast<QVBoxLayout*>(content->layout())->addWidget(status_row);
}

// The order of the calls is the order on screen from top to bottom: status row, keyboard, sliders,
// note list.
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
  // Room for six lines of text plus the frame above and below. The list is the one item here with
  // a stretch factor, so extra window height goes to it.
  active_list->setMinimumHeight(QFontMetrics(active_list->font()).lineSpacing() * NOTE_LIST_LINES +
                                frame);
  layout->addWidget(active_list, 1);
}

void KeyboardGUI::build_bottom_bar(QWidget* root) {
  auto* bar = new QWidget(root);
  bottom_bar = bar;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 4, 6, 4);
  const QFont font = status_font();
  midi_status_lbl = new QLabel(bar);
  midi_status_lbl->setFont(font);
  midi_status_lbl->setFixedWidth(chars_wide(font, MIDI_STATUS_CHARS));
  row->addWidget(midi_status_lbl);
  // Takes up the free width, which leaves the MIDI status at the left edge and moves the A4 field
  // and the tuner button to the right.
  row->addStretch(1);

  a4_lbl = new QLabel(QStringLiteral("A4 (Hz):"), bar);
  row->addWidget(a4_lbl);
  a4_entry = new QLineEdit(bar);
  a4_entry->setValidator(new A4Validator(a4_entry));
  a4_entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Six digits plus the entry's padding and border.
  a4_entry->setFixedWidth(chars_wide(a4_entry->font(), A4_ENTRY_CHARS) + 12);
  set_a4_value(tuning.a4_hz());
  connect(a4_entry, &QLineEdit::editingFinished, this, [this] { apply_a4_entry(); });
  row->addWidget(a4_entry);

  tuner_button = make_icon_button(
      "tuner", QStringLiteral("Tuner (O)"), [this] { toggle_tuner(); }, bar, 40);
  row->addWidget(tuner_button);
  static_cast<QVBoxLayout*>(root->layout())->addWidget(bar);
}

// The view gets its data and actions through callbacks that look up the controls at each call, so
// it shows the tuning in force without being told of a new one. It shares active_info with this
// window and needs keyboard_area to exist.
void KeyboardGUI::build_keyboard_view() {
  KeyboardCallbacks kc;
  kc.color_from_cents = [](double cents) { return color_from_cents(cents); };
  kc.get_temperament_cents_for_midi = [this](int note) { return tuning.temperament_cents(note); };
  kc.play_reference_note = [this](int note, int ms) { playing.play_reference_note(note, ms); };
  kc.stop_reference_note = [this](int note) { playing.stop_reference_note(note); };
  // The view is built before the slider panel, so a highlight request can come while there is no
  // panel yet. The test turns such a request into nothing.
  kc.update_slider_highlights = [this](const std::set<int>& steps) {
    if (slider_panel != nullptr) slider_panel->set_reference_note_pcs(steps);
  };
  kc.get_current_tonic = [this] { return tuning.current_tonic(); };
  kc.is_custom_mode = [this] { return tuning.is_custom_mode(); };
  keyboard_view =
      new KeyboardView(active_info, std::move(kc), key_min, key_max, window_octaves, keyboard_area);
  auto* layout = new QVBoxLayout(keyboard_area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(keyboard_view);
}

void KeyboardGUI::build_slider_panel() {
  SliderCallbacks sc;
  sc.get_current_targets = [this] { return tuning.current_targets(); };
  sc.get_auto_mode_offsets = [this] { return tuning.auto_mode_offsets(); };
  sc.apply_custom_intervals_realtime = [this](const StepTargets& targets) {
    tuning.apply_targets_realtime(targets);
  };
  sc.retune_active_notes = [this](bool with_window) { playing.retune_active_notes(with_window); };
  sc.update_reference_pitches = [this] { playing.update_reference_pitches(); };
  sc.update_temperament_colors = [this] { keyboard_view->update_temperament_colors(); };
  sc.flux_on = [this] { return flux_var.get(); };
  // The state is recorded when a gesture starts and again when it is done. tuning_step_settled
  // returns early while gesture_active() is true, so the panel has to clear that state before it
  // reports gesture_done, or the result would not be recorded.
  sc.gesture_started = [this] { record_before_gesture(); };
  sc.gesture_done = [this] { tuning_step_settled(); };
  // The sliders start in equal temperament, with step i at 100 * i cents: step 3 stands at 300.
  std::vector<double> equal;
  equal.reserve(STEP_COUNT);
  for (int i = 0; i < STEP_COUNT; ++i) equal.push_back(100.0 * i);
  slider_panel =
      new SliderPanel(std::move(equal), std::move(sc), slider_area, [this] { return clock(); });
  auto* layout = new QVBoxLayout(slider_area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(slider_panel);
  // Both helpers are given the panel itself, so they can only be made after it.
  slider_sync = std::make_unique<SliderSync>(*slider_panel);
  ui_helpers = std::make_unique<UIHelpers>(this, *slider_panel);
  slider_highlight = [this](const std::set<int>& steps, bool recolour) {
    slider_panel->set_active_scale_indices(steps, recolour);
  };
}

void KeyboardGUI::start_auto_mode_visual() {
  slider_panel->start_auto_mode_visual();
}

// repaint() draws the zeroed sliders at once, where update() would wait for the event loop.
void KeyboardGUI::reset_sliders_to_zero() {
  slider_panel->reset_sliders_to_zero();
  slider_panel->repaint();
}

void KeyboardGUI::update_interval_slider(int note_class, double new_target, bool force) {
  ui_helpers->update_interval_slider(note_class, new_target, force);
}

// The rows of the note list show frequencies worked out from A4, so the list is rebuilt right away
// and not through the throttle. Recording the step comes last.
void KeyboardGUI::refresh_after_a4_change() {
  set_a4_value(tuning.a4_hz());
  refresh_active_list_now();
  tuning_step_settled();
}

// Brings everything that shows the tuning up to date and then records the step. The label refresh
// is guarded on its own, so if it fails the keys are still recoloured and the step is still
// settled.
void KeyboardGUI::refresh_after_tuning_change() {
  update_step_labels();
  slider_sync->update_cent_entries();
  try {
    tuning.refresh_mode_label();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Mode label refresh failed", &e);
  }
  keyboard_view->update_temperament_colors();
  tuning_step_settled();
}

// Ends a tuning change by recording it for undo. During a gesture or a drag it does nothing, so
// the intermediate positions passing through here are not recorded one by one; the end of the
// movement has to call it again. A failed recording is logged and the edit entries are updated all
// the same. The menu builder is tested because it is made late in the constructor.
void KeyboardGUI::tuning_step_settled() {
  if (slider_panel->gesture_active() || tuning_operations_->drag_active()) return;
  try {
    tuning.record_tuning_step();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "The tuning step was not recorded", &e);
  }
  if (menu_builder_) menu_builder_->update_edit_entries();
}

// Has no test for a running gesture, unlike tuning_step_settled: it is called as one starts, when
// that test could already skip the recording.
void KeyboardGUI::record_before_gesture() {
  try {
    tuning.record_tuning_step();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "The tuning step was not recorded", &e);
  }
}

// Slider positions not yet applied are forced into the tuning first. Undo then steps back from
// what the sliders show and not from an older state.
void KeyboardGUI::undo_tuning() {
  // What is still being dragged counts as done.
  if (slider_panel->apply_pending()) slider_panel->maybe_realtime_apply(/*force=*/true);
  tuning.undo_tuning();
  if (menu_builder_) menu_builder_->update_edit_entries();
}

void KeyboardGUI::redo_tuning() {
  tuning.redo_tuning();
  if (menu_builder_) menu_builder_->update_edit_entries();
}

// Nothing with a delay runs before the event loop starts. `this` is the context of every timer, so
// one that is still waiting when the window is destroyed does not fire. The port displays are
// refreshed twice, 200 and 400 ms after this call, while the status text is filled at once and
// then at a steady interval.
void KeyboardGUI::schedule_delayed_start() {
  QTimer::singleShot(AUTO_MODE_VISUAL_DELAY_MS, this, [this] { start_auto_mode_visual(); });
  QTimer::singleShot(EVENT_PUMP_MS, this, [this] { run_event_pump(); });
  QTimer::singleShot(FIRST_PORT_REFRESH_MS, this, [this] { refresh_midi_port_displays(); });
  QTimer::singleShot(SECOND_PORT_REFRESH_MS, this, [this] { refresh_midi_port_displays(); });
  refresh_midi_status();
  midi_status_timer_.setInterval(MIDI_STATUS_REFRESH_MS);
  connect(&midi_status_timer_, &QTimer::timeout, this, [this] { refresh_midi_status(); });
  midi_status_timer_.start();
}

// Touches nothing but the queue, and that under its lock, so it can be called from any thread. The
// event is handled later, in pump_events.
void KeyboardGUI::post(Event event) {
  std::lock_guard lock(queue_mutex_);
  event_q_.push_back(std::move(event));
}

std::size_t KeyboardGUI::queued_events() const {
  std::lock_guard lock(queue_mutex_);
  return event_q_.size();
}

// Takes events in the order they were posted, at most EVENTS_PER_PUMP in one run, so a flood of
// them cannot hold up the window; the rest waits for the next run. The count returned includes
// events whose handling failed. It must run on the window's thread, since the relay status and the
// handlers reach widgets.
int KeyboardGUI::pump_events() {
  apply_pending_relay_status();
  int handled = 0;
  while (handled < EVENTS_PER_PUMP) {
    Event event;
    {
      // Held just long enough to take one event out. Other threads can post while the handler
      // works, and so can the handler itself.
      std::lock_guard lock(queue_mutex_);
      if (event_q_.empty()) break;
      event = std::move(event_q_.front());
      event_q_.pop_front();
    }
    ++handled;
    try {
      // A failure costs this one event. The loop goes on with the next, and no exception gets out
      // to the timer callback.
      event_handler_->handle(event);
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "Event dropped after a failure", &e);
    } catch (...) {
      log_warning(COMPONENT, "Event dropped after a failure");
    }
  }
  return handled;
}

// The next run is scheduled after this one has finished, so slow handling delays the pump and does
// not stack up runs. An exception leaving pump_events would skip the last line and end the chain
// for good.
void KeyboardGUI::run_event_pump() {
  pump_events();
  QTimer::singleShot(EVENT_PUMP_MS, this, [this] { run_event_pump(); });
}

// Can be called from any thread, as the text is only stored here and the label is changed by a
// queued call. Two quick calls with "A" and "B" queue two updates, and both may show "B": the
// latest text wins.
void KeyboardGUI::set_mode_label(const std::string& text) {
  {
    std::lock_guard lock(mode_text_mutex_);
    pending_mode_text_ = text;
  }
  const bool scheduled = QMetaObject::invokeMethod(
      this, [this] { apply_pending_mode_label(); }, Qt::QueuedConnection);
  // When the call could not be queued, the label is changed directly, but only on the window's own
  // thread. From another thread the text stays pending until the next update.
  if (!scheduled && QThread::currentThread() == thread()) apply_pending_mode_label();
}

// The text is copied under the lock and shown after its release, so a thread setting a new one
// does not wait for the widget. The pending text is kept, which makes a repeated call harmless.
void KeyboardGUI::apply_pending_mode_label() {
  std::string text;
  {
    std::lock_guard lock(mode_text_mutex_);
    text = pending_mode_text_;
  }
  mode_lbl->set_full_text(QString::fromStdString(text));
}

// Reports are dropped until the relay panel has been made. The atomic flag answers that question
// for other threads, which must not look at the panel pointer itself. Of several reports between
// two pumps only the last is kept.
void KeyboardGUI::update_groven_relay_status(const RelayStatus& status) {
  if (!relay_panel_exists_.load()) return;
  std::lock_guard lock(relay_status_mutex_);
  pending_relay_status_ = status;
}

// Stored even while there is no relay panel, because a panel made later starts with the field
// remembered from here.
void KeyboardGUI::show_groven_field(std::optional<int> field) {
  std::lock_guard lock(relay_status_mutex_);
  pending_groven_field_ = field;
}

void KeyboardGUI::apply_pending_relay_status() {
  std::optional<RelayStatus> status;
  // The outer optional tells whether a field was reported since the last call, the inner one
  // whether that report names a field. "Nothing new" and "no field now" must stay apart, as the
  // second has to clear the display.
  std::optional<std::optional<int>> field;
  {
    std::lock_guard lock(relay_status_mutex_);
    // Swapping with the empty locals takes both values and clears both slots under one lock, so no
    // report is shown twice or lost in between.
    status.swap(pending_relay_status_);
    field.swap(pending_groven_field_);
  }
  // Remembered before the test for a panel, so that toggle_groven_automat_settings finds it when
  // it creates one.
  if (field) groven_field_ = *field;
  if (!groven_relay_panel_) return;
  // The status goes first and a differing field after it: if the status names field 3 and the
  // label 5, the panel ends on 5. When both name 5, the second update is left out.
  if (status) groven_relay_panel_->update_status(*status);
  // The field of the latest label refresh, which follows every change of field.
  if (field && (!status || status->active_field != *field)) {
    groven_relay_panel_->update_active_field(*field);
  }
}

// The window is put in its place before it is shown, so it does not appear elsewhere and then
// move. The call blocks until the application quits and returns its exit code.
int KeyboardGUI::mainloop() {
  window_places().place(this, MAIN_WINDOW_PLACE);
  show();
  QTimer::singleShot(RAISE_DELAY_MS, this, [this] {
    raise();
    activateWindow();
    setFocus();
  });
  return QApplication::exec();
}

// Changes the display only; the tuning is left alone. setText does not emit editingFinished, so
// this cannot lead back into apply_a4_entry. A value that is not finite leaves the text as it was.
void KeyboardGUI::set_a4_value(double hz) {
  if (!std::isfinite(hz)) return;
  a4_entry->setText(QString::fromStdString(format_fixed(hz, 2)));
}

// Text that is not a number is ignored and stays in the field. The comparison uses the two
// decimals shown: with 441.004 running, the field reads 441.00, and confirming it does not cut the
// tuning down to 441.
void KeyboardGUI::apply_a4_entry() {
  const auto hz = parse_number(a4_entry->text().toStdString());
  if (!hz) return;
  // The running value again (put back after a shortcut letter): nothing to apply.
  if (format_fixed(*hz, 2) == format_fixed(tuning.a4_hz(), 2)) return;
  // Shows the value the tuning returned and not the one typed, so the field agrees with what is in
  // force.
  if (const auto applied = tuning.set_a4_and_shift(*hz)) {
    set_a4_value(*applied);
    return;
  }
  // Refused: the field shows the A4 in force again, the status row why.
  show_status(out_of_range_text("A4", a4_entry->text().toStdString(), A4_RANGE));
  // Has to follow show_status, whose message quotes the refused text that is still in the field.
  set_a4_value(tuning.a4_hz());
}

// Notices and the pedal state share one label, and each replaces the other.
void KeyboardGUI::show_status(const std::string& text) {
  sustain_lbl->set_full_text(QString::fromStdString(text));
  sustain_lbl->setToolTip(QString());
}

// A pedal that has not been reported yet counts as released.
void KeyboardGUI::show_pedal_state() {
  show_status(_(event_handler_->sustain_state().value_or(false) ? "sustain_on" : "sustain_off"));
}

std::string KeyboardGUI::status_text() const {
  return sustain_lbl->full_text().toStdString();
}

std::string KeyboardGUI::midi_status_text() const {
  return midi_ports_panel_->get_status_text();
}

void KeyboardGUI::refresh_midi_status() {
  midi_status_lbl->setText(QString::fromStdString(midi_status_text()));
}

void KeyboardGUI::refresh_midi_port_displays() {
  midi_ports_panel_->refresh();
  refresh_midi_status();
}

// Returns true only if the name was not yet selected; a second call with the same name and
// direction returns false and changes nothing.
bool KeyboardGUI::mark_selected(bool input, const std::string& name) {
  return (input ? selected_midi_ins : selected_midi_outs).insert(name).second;
}

// The earlier entry is removed first, so a note stands in the list once and a new strike moves it
// to the end: 60, 64, 67 with 60 struck again becomes 64, 67, 60.
void KeyboardGUI::note_started(int note) {
  order.erase(std::remove(order.begin(), order.end(), note), order.end());
  order.push_back(note);
}

void KeyboardGUI::note_ended(int note) {
  order.erase(std::remove(order.begin(), order.end(), note), order.end());
}

// The steps are kept even when no slider callback is set.
void KeyboardGUI::highlight_steps(std::set<int> steps, bool recolour) {
  active_scale_indices = std::move(steps);
  if (slider_highlight) slider_highlight(active_scale_indices, recolour);
}

void KeyboardGUI::show_flux(int note, double cents, bool instant) {
  if (flux_slider_update) flux_slider_update(note, cents, instant);
}

void KeyboardGUI::step_fell_silent(int note) {
  // In a fixed mode the sliders show the targets, which a release leaves alone.
  if (!tuning.auto_mode_offsets()) return;
  // Instant: a glide report of the released note that is still on its way
  // cannot move the slider back.
  show_flux(note, 0.0, /*instant=*/true);
}

void KeyboardGUI::request_active_list_refresh() {
  list_refresh_->request();
}

// Rebuilds the list from scratch in the order the notes were struck, with one A4 value for all
// rows. A note without a record is skipped and uses up no number: if 64 is missing from 60, 64,
// 67, the rows are numbered 1 and 2. Scrolling to the end keeps the newest note in view.
void KeyboardGUI::refresh_active_list_now() {
  const double a4 = tuning.a4_hz();
  active_list->clear();
  int position = 0;
  for (const int note : order) {
    const auto it = active_info.find(note);
    if (it == active_info.end()) continue;
    const NoteRecord& record = it->second;
    active_list->addItem(QString::fromStdString(
        active_note_line(++position, record.name, record.cents,
                         sounding_frequency(note, record.cents, a4), record.velocity)));
  }
  active_list->scrollToBottom();
}

// Counts the step from the tonic, or from C when there is no tonic or its name is not recognised.
// With tonic index 2, note 60 gives 0 - 2 = -2, so pitch_class has to wrap negative values, here
// to 10.
int KeyboardGUI::scale_step(int note) const {
  const int pc = pitch_class(note);
  const std::optional<std::string> tonic = tuning.current_tonic();
  const auto tonic_index = tonic ? note_index(*tonic) : std::nullopt;
  if (!tonic_index) return pc;
  return pitch_class(pc - *tonic_index);
}

// Stores the present state at once, since the observer set up in the constructor reports only
// later changes. The target must stay alive until it is replaced or cleared with null.
void KeyboardGUI::mirror_flux_switch(std::atomic<bool>* target) {
  flux_switch_mirror_ = target;
  if (target != nullptr) target->store(flux_var.get());
}

void KeyboardGUI::refresh_language() {
  // Runs each part on its own, so one that throws is logged by name and the others still change
  // their language.
  auto step = [](const char* what, const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      log_warning(COMPONENT, std::string("Language refresh failed: ") + what, &e);
    }
  };
  // The title and the open companion windows.
  step("companions", [this] { companions_->update_language(); });
  step("relay panel", [this] {
    if (groven_relay_panel_) groven_relay_panel_->update_language();
  });
  step("MIDI ports panel", [this] { midi_ports_panel_->update_language(); });
  step("tuner window", [this] {
    if (tuner_window_) tuner_window_->update_language();
  });
  step("MIDI status", [this] { refresh_midi_status(); });
  // The pedal state as last reported, rather than guessed from the text
  // shown, which may be a notice such as "Tuning loaded: Meantone".
  step("status line", [this] { show_pedal_state(); });
  step("mode label", [this] { tuning.refresh_mode_label(); });
}

void KeyboardGUI::toggle_groven_automat_settings() {
  // Runs on every call, ahead of the toggle. The panel itself is made on first use and then kept.
  tuning.activate_groven_auto();
  if (!groven_relay_panel_) {
    groven_relay_panel_ = std::make_unique<GrovenRelayPanel>(this);
    // From now on the worker reports after note events; until the next one
    // the panel shows the field the mode label names.
    relay_panel_exists_ = true;
    groven_relay_panel_->update_active_field(groven_field_);
  }
  // Groven mode was just activated, whatever the queued mode reports say.
  groven_relay_panel_->set_groven_mode_active(true);
  groven_relay_panel_->toggle();
}

void KeyboardGUI::set_groven_mode_active(bool active) {
  if (groven_relay_panel_) groven_relay_panel_->set_groven_mode_active(active);
}

void KeyboardGUI::natural_harmonic_tuning() {
  tuning_operations_->natural_harmonic_tuning();
}

void KeyboardGUI::toggle_tuner_settings() {
  // The settings belong to the tuner window; T opens it when it is closed,
  // and T again then closes both, so two presses leave the screen as it was.
  if (!tuner_window_) {
    TunerWindow* tuner = open_tuner_window();
    if (tuner == nullptr) return;
    // Remembers which window was opened for the settings. A tuner opened in another way does not
    // match, and stays open when its settings are closed.
    tuner_opened_for_its_settings_ = tuner;
    tuner->toggle_audio_settings_window();
    return;
  }
  tuner_window_->toggle_audio_settings_window();
  // After the toggle, no settings window means that this call has just closed it. tuner_window_ is
  // still set here, so toggle_tuner takes its closing branch.
  if (tuner_window_->settings_window() == nullptr &&
      tuner_opened_for_its_settings_ == tuner_window_) {
    toggle_tuner();
  }
}

// Fills the sinks through which the companions reach the widgets, so the slider panel and the
// keyboard view have to exist before any of them is used.
void KeyboardGUI::connect_companions() {
  auto& c = *companions_;
  c.flux.sink.move_slider = [this](int step, double cents, const std::string&) {
    slider_panel->show_deviation(step, cents);
  };
  c.flux.sink.recolour_sliders = [this] { slider_panel->update_eq_colors(); };
  c.tonic.show_step_labels = [this](const StepLabels& labels) {
    slider_panel->set_step_labels(labels);
    slider_panel->update_slider_signs();
  };
  c.view.sink.slider_panel_layout = [this](bool mini) { slider_panel->set_compact(mini); };
  c.view.sink.tint_keyboard = [this] { keyboard_view->update_temperament_colors(); };
  c.view.sink.redraw_keyboard = [this] { keyboard_view->layout(); };
}

void KeyboardGUI::toggle_settings_window() {
  companions_->settings.toggle();
}

void KeyboardGUI::open_bind_dialog() {
  companions_->bind_dialog.show([] {});
}

void KeyboardGUI::toggle_help(HelpKind which) {
  companions_->help_window(which).toggle();
}

void KeyboardGUI::toggle_mini_view() {
  companions_->view.toggle_mini_view();
}

void KeyboardGUI::set_tonic_from_menu(const std::optional<std::string>& tonic) {
  companions_->tonic.set_tonic_from_menu(tonic);
}

void KeyboardGUI::recalculate_tonal_center(const std::string& tonic) {
  companions_->tonic.recalculate_tonal_center(tonic);
}

void KeyboardGUI::sync_tonic_display() {
  companions_->tonic.sync_tonic_display();
}

void KeyboardGUI::update_step_labels() {
  companions_->tonic.update_trinn_notes();
}

void KeyboardGUI::toggle_tuner() {
  if (tuner_window_) {
    // Deleted later (it may hold the focus of this very key press); a
    // press that follows at once opens a new one.
    TunerWindow* closing = tuner_window_.data();
    // Cleared before close(), so whatever runs during the closing already finds no open tuner.
    tuner_window_ = nullptr;
    closing->close();
    return;
  }
  open_tuner_window();
}

TunerWindow* KeyboardGUI::tuner_window() const {
  return tuner_window_.data();
}

// Returns the window that is open, raised to the front, or a new one. Null means that building it
// failed; the failure has been logged by then, and callers have to test for it.
TunerWindow* KeyboardGUI::open_tuner_window() {
  if (tuner_window_) {
    tuner_window_->raise();
    return tuner_window_;
  }
  try {
    auto* tuner = new TunerWindow(
        this, [this](int note) { return tuning.frequency_of(note); },
        [this] { return tuning.a4_hz(); }, tuner_options ? tuner_options() : TunerWindowOptions{});
    tuner->play_reference_note = [this](int note, int ms) {
      playing.play_reference_note(note, ms);
    };
    tuner->stop_reference_note = [this](int note) { playing.stop_reference_note(note); };
    tuner->get_current_tonic = [this] { return tuning.current_tonic(); };
    tuner->mode_label_text = [this] { return mode_lbl->full_text().toStdString(); };
    tuner->update_interval_slider = [this](int step, double target, bool final) {
      tuning_operations_->update_interval_slider(step, target, final);
    };
    tuner->apply_learned_offsets = [this](std::map<int, double>& offsets,
                                          std::optional<double> a4_hz) {
      apply_learned_offsets(offsets, a4_hz);
    };
    // These callbacks stay with the tuning operations and the slider panel after the tuner is
    // closed. They therefore look up tuner_window_ at each call and do nothing while it is empty;
    // holding the `tuner` pointer would leave it dangling.
    const auto refresh_grid = [this] {
      if (tuner_window_) tuner_window_->refresh_temperament_grid();
    };
    tuning_operations_->refresh_tuner_grid = refresh_grid;
    slider_panel->callbacks.refresh_tuner_grid = refresh_grid;
    tuner->set_temperament_label(mode_lbl->full_text().toStdString());
    // Set only once the callbacks and the label are in place. If something above throws, the
    // pointer stays empty and the next request tries again.
    tuner_window_ = tuner;
    tuner->show();
    return tuner;
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "The tuner window could not open", &e);
    return nullptr;
  }
}

void KeyboardGUI::save_tuning_file() {
  file_operations_->save_custom_intervals();
}

void KeyboardGUI::load_tuning_file() {
  file_operations_->load_custom_intervals();
}

bool KeyboardGUI::load_custom_intervals_from_path(const std::filesystem::path& path, bool quiet) {
  return file_operations_->load_custom_intervals_from_path(path, quiet);
}

void KeyboardGUI::export_scala() {
  file_operations_->export_scala();
}

void KeyboardGUI::start_analysis() {
  file_operations_->analyze_audio_file();
}

// The offsets travel by non-const reference all the way, so a change made to the map on the way is
// seen by the caller.
void KeyboardGUI::apply_learned_offsets(std::map<int, double>& offsets_by_class,
                                        std::optional<double> detected_a4) {
  tuning_operations_->apply_learned_offsets(offsets_by_class, detected_a4);
}

void KeyboardGUI::closeEvent(QCloseEvent* event) {
  // The mini view's size is not the one to come back to.
  if (!companions_->view.mini_view_active()) window_places().remember(this, MAIN_WINDOW_PLACE);
  // The window's place has been remembered by now, so a failing cleanup does not lose it. A
  // std::exception from the hook is logged, and the window closes all the same.
  if (before_close) {
    try {
      before_close();
    } catch (const std::exception& e) {
      log_error(COMPONENT, "Error during cleanup", &e);
    }
  }
  event->accept();
}

}  // namespace talm
