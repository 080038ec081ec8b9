/*
 * Shows a window with two multi-select port lists, turns row clicks into connect and disconnect
 * requests, and keeps the caller's two sets of selected names up to date. Rows flow one way: port
 * names come from the engine, the lit state comes from the sets, and fill_list draws both. Clicks
 * flow back through on_rows_clicked, which compares the lit rows with the sets and hands each
 * difference to toggle_port. The widgets belong to the Qt window and are held by QPointer, so they
 * read as null once it is gone, while the sets and the thru switch live on without it. A timer
 * compares the engine's port names with the ones last shown and refills a list when they differ.
 */
#include "ui/midi_ports_panel.h"

#include <algorithm>
#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "base/log.h"
#include "i18n/messages.h"
#include "ui/companion_window.h"
#include "ui/icon_button.h"
#include "ui/theme.h"
#include "ui/window_places.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";
constexpr int MARGIN = 20;
constexpr int WHEEL_STEP = 120;

QString text_of(const std::string& text) {
  return QString::fromStdString(text);
}

// A port list: any number of rows selected by clicking, one row per wheel step.
class PortList : public QListWidget {
 public:
  explicit PortList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::MultiSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(QStringLiteral("QListWidget { background-color: %1; color: %2; }"
                                 "QListWidget::item:selected { background-color: %3; color: %2; }"
                                 "QListWidget::item:disabled { color: %4; }")
                      .arg(QUILL_ACCENT, QUILL_TEXT_LIGHTBG, QUILL_ACTIVE, QUILL_DISABLED_TEXT));
    // The height of a single row in pixels, not a count. With a line spacing of 16 it is 18, and
    // the list gets 18 * 12 = 216 pixels plus its frame at top and bottom.
    const int rows = QFontMetrics(font()).lineSpacing() + 2;
    setFixedHeight(rows * MIDI_PORT_LIST_ROWS + 2 * frameWidth());
  }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    // Touchpads and fine wheels send deltas smaller than a full step, so the remainder is carried
    // to the next event. Deltas of 50, 50 and 50 add up to 50, 100 and 150: the third event gives
    // one step and leaves 30. Division truncates towards zero, so -150 gives -1 and leaves -30,
    // which works the same way downwards.
    wheel_rest_ += event->angleDelta().y();
    const int steps = wheel_rest_ / WHEEL_STEP;
    wheel_rest_ -= steps * WHEEL_STEP;
    QScrollBar* bar = verticalScrollBar();
    // Scrolling per item makes one unit of the bar one row. A positive delta means wheel up, hence
    // the minus; the bar itself clamps at both ends.
    bar->setValue(bar->value() - steps);
    // Accepting the event at the ends of the list too keeps it from passing on to the parent
    // widget.
    event->accept();
  }

 private:
  int wheel_rest_ = 0;
};

QLabel* heading(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(text_of(text), parent);
  QFont font = label->font();
  font.setPointSize(12);
  font.setBold(true);
  label->setFont(font);
  set_theme_style(label, ThemeStyle::OnDark);
  return label;
}

std::set<std::string> as_set(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

}  // namespace

MidiPortsPanel::MidiPortsPanel(QWidget* parent, PortsControl& ports, std::set<std::string>& ins,
                               std::set<std::string>& outs, Observable<bool>& thru_var,
                               StatusReport report)
    : parent_(parent),
      ports_(ports),
      selected_midi_ins_(ins),
      selected_midi_outs_(outs),
      thru_var_(thru_var),
      report_(std::move(report)) {
  // Carries a change made elsewhere into the check box. Setting the box emits toggled, which
  // writes thru_var_ again, so the comparison is what ends the circle. With the window closed
  // there is no box, and build_window reads the value when it makes a new one.
  thru_var_.observe([this](bool on) {
    if (thru_box_ != nullptr && thru_box_->isChecked() != on) thru_box_->setChecked(on);
  });
  poll_timer_.setInterval(MIDI_PORTS_POLL_MS);
  QObject::connect(&poll_timer_, &QTimer::timeout, [this] { poll_devices(); });
}

MidiPortsPanel::~MidiPortsPanel() {
  poll_timer_.stop();
  // Deleted here while poll_timer_ still exists, because the window's destroyed signal runs a
  // lambda that stops that timer. Deleting a null pointer is harmless, so a closed window needs no
  // test.
  delete window_.data();
}

void MidiPortsPanel::toggle() {
  if (is_open()) {
    close();
  } else {
    show();
  }
}

void MidiPortsPanel::show() {
  if (is_open()) {
    window_->raise();
    window_->activateWindow();
    return;
  }
  // The order matters: build_window sets window_, which makes is_open() true, and without that the
  // refresh would skip filling the lists. The window is shown after they are filled, and polling
  // starts last.
  build_window();
  read_ports_again();
  window_->show();
  window_->raise();
  poll_timer_.start();
}

void MidiPortsPanel::close() {
  poll_timer_.stop();
  // A key press or a button of the window itself may be what closes it.
  close_companion_window(window_);
}

// Creates the widgets afresh for each opening. Members such as input_list_ are assigned along the
// way, and the signal handlers look them up when they run, not when they are connected.
void MidiPortsPanel::build_window() {
  auto* window = new QWidget(parent_, Qt::Window);
  window->setObjectName(QStringLiteral("midi_ports_window"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->resize(MIDI_PORTS_WIDTH, MIDI_PORTS_HEIGHT);
  window_places().manage(window, "midi_ports", [this] { close(); });
  window->setAutoFillBackground(true);
  window->setStyleSheet(
      QStringLiteral("QWidget#midi_ports_window { background-color: %1; }").arg(QUILL_BG_DARK));
  // Covers a window that goes away without close(), for instance deleted along with its parent.
  // The timer is the context object, so the connection ends with it.
  QObject::connect(window, &QObject::destroyed, &poll_timer_, [this] { poll_timer_.stop(); });
  window_ = window;

  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
  layout->setSpacing(10);

  auto* columns = new QHBoxLayout;
  columns->setSpacing(MARGIN);
  auto column = [&](bool input) {
    auto* box = new QVBoxLayout;
    QLabel* title = heading(_(input ? "midi_input_section" : "midi_output_section"), window);
    auto* list = new PortList(window);
    list->setObjectName(QString::fromLatin1(input ? "midi_input_list" : "midi_output_list"));
    QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                     [this, input] { on_rows_clicked(input); });
    box->addWidget(title);
    box->addWidget(list);
    // One setting for the row that has the focus, under each list.
    auto* setting = new QHBoxLayout;
    if (input) {
      wheel_label_ = new QLabel(text_of(_("midi_input_wheel_range")), window);
      wheel_box_ = new QSpinBox(window);
      wheel_box_->setObjectName(QStringLiteral("midi_input_wheel_range"));
      wheel_box_->setRange(0, MAX_WHEEL_RANGE);
      wheel_label_->setBuddy(wheel_box_);
      wheel_box_->setToolTip(text_of(_("midi_input_wheel_range_tip")));
      setting->addWidget(wheel_label_);
      setting->addWidget(wheel_box_);
      QObject::connect(list, &QListWidget::currentItemChanged, wheel_box_,
                       [this] { show_wheel_of_current_input(); });
      // Runs on the user's edits; show_wheel_of_current_input blocks this signal while it displays
      // a saved value. An empty name means no port row has the focus, so there is nothing to store
      // the range under.
      QObject::connect(wheel_box_, &QSpinBox::valueChanged, wheel_box_, [this](int semitones) {
        const std::string name = current_port(input_list_);
        if (!name.empty()) ports_.set_wheel_range(name, semitones);
      });
    } else {
      format_label_ = new QLabel(text_of(_("midi_output_format")), window);
      format_box_ = new QComboBox(window);
      format_box_->setObjectName(QStringLiteral("midi_output_format"));
      format_label_->setBuddy(format_box_);
      format_box_->setToolTip(text_of(_("midi_output_format_tip")));
      // Needs format_box_ and format_label_ to be set already, since it ends by enabling or
      // disabling both. The output list is not assigned yet, which current_port treats as no port.
      fill_format_choices();
      setting->addWidget(format_label_);
      setting->addWidget(format_box_, 1);
      QObject::connect(list, &QListWidget::currentItemChanged, format_box_,
                       [this] { show_format_of_current_output(); });
      // Qt emits activated for a choice by the user and not for setCurrentIndex, so displaying a
      // saved format does not come back here. Item data 0 selects MTS and leaves bend_range at its
      // default; item data 48, say, would give mts = false and bend_range = 48.
      QObject::connect(format_box_, &QComboBox::activated, format_box_, [this](int index) {
        const std::string name = current_port(output_list_);
        if (name.empty()) return;
        const int range = format_box_->itemData(index).toInt();
        OutputFormat format;
        format.mts = range == 0;
        if (range != 0) format.bend_range = range;
        ports_.set_output_format(name, format);
      });
    }
    // The format box already takes the spare width in its row, so the stretch is given to the
    // input side, where it keeps the spin box next to its label.
    setting->addStretch(input ? 1 : 0);
    box->addLayout(setting);
    columns->addLayout(box, 1);
    (input ? input_heading_ : output_heading_) = title;
    (input ? input_list_ : output_list_) = list;
  };
  column(true);
  column(false);
  layout->addLayout(columns);
  // Both lists exist by now but have no current row, so the two settings start out disabled until
  // a port gets the focus.
  show_wheel_of_current_input();
  show_format_of_current_output();

  auto* line = new QFrame(window);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background-color: %1;").arg(QUILL_ACCENT));
  layout->addWidget(line);

  thru_box_ = new QCheckBox(text_of(_("midi_thru")), window);
  thru_box_->setChecked(thru_var_.get());
  QObject::connect(thru_box_, &QCheckBox::toggled, thru_box_, [this](bool on) {
    thru_var_.set(on);
    ports_.set_thru(on);
  });
  layout->addWidget(thru_box_, 0, Qt::AlignHCenter);
  // The section of an earlier window stays in this member until the next build. It is dropped
  // before the synth is asked for, so without a synth the member ends up null.
  synth_section_.reset();
  if (SynthControl* synth = ports_.synth_control()) {
    synth_section_ = std::make_unique<SynthSettingsSection>(*synth);
    synth_section_->build(window, layout);
  }
  layout->addStretch(1);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(make_icon_button(
      "oppdater", text_of(_("refresh_button")), [this] { read_ports_again(); }, window));
  remove_inputs_ = new QPushButton(text_of(_("disconnect_all_inputs")), window);
  QObject::connect(remove_inputs_, &QPushButton::clicked, remove_inputs_,
                   [this] { disconnect_all_inputs(); });
  remove_outputs_ = new QPushButton(text_of(_("disconnect_all_outputs")), window);
  QObject::connect(remove_outputs_, &QPushButton::clicked, remove_outputs_,
                   [this] { disconnect_all_outputs(); });
  bottom->addWidget(remove_inputs_);
  bottom->addWidget(remove_outputs_);
  bottom->addStretch(1);
  bottom->addWidget(make_icon_button(
      "lukk", text_of(_("close_button")), [this] { close(); }, window));
  layout->addLayout(bottom);

  retitle();
  if (report_) report_(std::nullopt);
}

std::string MidiPortsPanel::current_port(const QListWidget* list) {
  const QListWidgetItem* row = list != nullptr ? list->currentItem() : nullptr;
  // The "no ports" row carries no user data, so it yields the empty name that callers take to mean
  // no port.
  if (row == nullptr || !row->data(Qt::UserRole).isValid()) return {};
  return row->data(Qt::UserRole).toString().toStdString();
}

// MPE at each bend range a synthesiser may expect, then MIDI Tuning Standard
// (item data 0).
void MidiPortsPanel::fill_format_choices() {
  const QSignalBlocker quiet(format_box_);
  format_box_->clear();
  for (const int range : OUTPUT_BEND_RANGES) {
    format_box_->addItem(text_of(tr("midi_format_mpe", {{"range", std::to_string(range)}})), range);
  }
  format_box_->addItem(text_of(_("midi_output_mts")), 0);
  // clear() loses the choice, and Qt selects the first item added to an empty box. The saved
  // format therefore has to be put back after each refill, as when the language changes.
  show_format_of_current_output();
}

void MidiPortsPanel::show_format_of_current_output() {
  if (format_box_ == nullptr) return;
  const std::string name = current_port(output_list_);
  const bool known = !name.empty();
  const QSignalBlocker quiet(format_box_);  // showing the saved state is no change of it
  format_box_->setEnabled(known);
  format_label_->setEnabled(known);
  // Without a chosen output the box shows no format rather than one that
  // belongs to no port.
  if (!known) {
    format_box_->setCurrentIndex(-1);
    return;
  }
  const OutputFormat format = ports_.output_format(name);
  // Looks the format up by item data: 0 for MTS, otherwise the bend range. A range that is not
  // among the choices gives -1 from findData, which leaves the box blank.
  format_box_->setCurrentIndex(format_box_->findData(format.mts ? 0 : format.bend_range));
}

void MidiPortsPanel::show_wheel_of_current_input() {
  if (wheel_box_ == nullptr) return;
  const std::string name = current_port(input_list_);
  const bool known = !name.empty();
  // setValue would emit valueChanged, and moving the focus between rows would then send a
  // set_wheel_range request to the engine. The blocker keeps display apart from editing.
  const QSignalBlocker quiet(wheel_box_);
  wheel_box_->setEnabled(known);
  wheel_label_->setEnabled(known);
  wheel_box_->setValue(known ? ports_.wheel_range(name) : DEFAULT_WHEEL_RANGE);
}

// Requires an open window: build_window calls it after setting window_, and update_language after
// testing is_open().
void MidiPortsPanel::retitle() {
  window_->setWindowTitle(text_of(_("midi_ports_title")));
}

// A failure is logged and becomes an empty list, so callers need no handling of their own and the
// window shows the "no ports" row.
std::vector<std::string> MidiPortsPanel::engine_ports(bool input) const {
  try {
    return input ? ports_.list_inputs() : ports_.list_outputs();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "MIDI ports not listed", &e);
  }
  return {};
}

// An empty result means that no port is open or that the read failed; refresh() empties the
// selected set in both cases.
std::vector<std::string> MidiPortsPanel::engine_open_ports(bool input) const {
  try {
    return input ? ports_.open_inputs() : ports_.open_outputs();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Open MIDI ports not read", &e);
  }
  return {};
}

void MidiPortsPanel::fill_list(bool input, const std::vector<std::string>& ports) {
  QListWidget* list = input ? input_list_ : output_list_;
  if (list == nullptr) return;
  const std::set<std::string>& selected = input ? selected_midi_ins_ : selected_midi_outs_;
  // Copied before clear(), which deletes the row it is read from.
  const std::string focused = current_port(list);  // keeps its focus across the refill
  // clear() and setSelected() emit itemSelectionChanged. Without this flag on_rows_clicked would
  // take a half-filled list for the user's wish: with A and B open, the empty selection after
  // clear() would disconnect both.
  filling_ = true;
  list->clear();
  if (ports.empty()) {
    auto* none = new QListWidgetItem(text_of(_("no_ports")), list);
    none->setFlags(Qt::NoItemFlags);
  }
  for (const std::string& name : ports) {
    std::optional<std::string> unavailable;
    if (!input) unavailable = ports_.unavailable_reason(name);
    if (unavailable) {
      // Listed, so that the player sees why it cannot be chosen.
      auto* row = new QListWidgetItem(
          text_of(name + " (" + tr("synth_unavailable", {{"error", *unavailable}}) + ")"), list);
      row->setData(Qt::UserRole, text_of(name));
      row->setFlags(Qt::NoItemFlags);
      continue;
    }
    auto* row = new QListWidgetItem(text_of(name), list);
    row->setData(Qt::UserRole, text_of(name));
    row->setSelected(selected.contains(name));
    // NoUpdate moves the focus without touching the selection, which the line above took from the
    // set.
    if (name == focused) list->setCurrentItem(row, QItemSelectionModel::NoUpdate);
  }
  // `ports` may be shown_inputs_ or shown_outputs_ itself, as in the refill that toggle_port
  // queues, so the stored list is not written until the loop over it has ended.
  filling_ = false;
  (input ? shown_inputs_ : shown_outputs_) = ports;
  // The focused port may have vanished in the refill, so the setting under the list is read anew
  // and goes disabled if no row is current.
  if (input) {
    show_wheel_of_current_input();
  } else {
    show_format_of_current_output();
  }
}

void MidiPortsPanel::refresh() {
  const auto inputs = engine_ports(true);
  const auto outputs = engine_ports(false);
  // The sets are replaced before the lists are filled, because fill_list lights rows from them.
  // This also happens with the window closed, so the status text stays right.
  selected_midi_ins_ = as_set(engine_open_ports(true));
  selected_midi_outs_ = as_set(engine_open_ports(false));
  if (is_open()) {
    fill_list(true, inputs);
    fill_list(false, outputs);
  }
  if (report_) report_(std::nullopt);
}

void MidiPortsPanel::read_ports_again() {
  // Must come before the refresh, as fill_list asks unavailable_reason for each output while it
  // builds the rows.
  ports_.check_unavailable_outputs();
  refresh();
}

void MidiPortsPanel::poll_devices() {
  if (!is_open()) return;
  for (const bool input : {true, false}) {
    const auto ports = engine_ports(input);
    // Refills on a difference alone, since a refill rebuilds the rows. The selected sets are left
    // as they are, so a port that vanishes keeps its place there and its row is lit again if it
    // comes back before a refresh.
    if (ports != (input ? shown_inputs_ : shown_outputs_)) fill_list(input, ports);
  }
}

// Works out what was clicked by comparison, as the signal does not say which row changed. With A
// in the set and B just clicked, the lit rows are A and B; B alone differs, so toggle_port is
// called for B.
void MidiPortsPanel::on_rows_clicked(bool input) {
  if (filling_) return;
  QListWidget* list = input ? input_list_ : output_list_;
  std::set<std::string> rows_selected;
  for (const QListWidgetItem* row : list->selectedItems()) {
    rows_selected.insert(row->data(Qt::UserRole).toString().toStdString());
  }
  // Compared with the panel's own sets, which include openings the worker
  // has not done yet: a second click must not undo the first one's request.
  const std::set<std::string> selected = input ? selected_midi_ins_ : selected_midi_outs_;
  // Walks the names on show, so a selected port that is not listed at the moment is left alone.
  for (const std::string& name : input ? shown_inputs_ : shown_outputs_) {
    if (selected.contains(name) != rows_selected.contains(name)) toggle_port(input, name);
  }
}

void MidiPortsPanel::toggle_input(const std::string& name) {
  toggle_port(true, name);
}

void MidiPortsPanel::toggle_output(const std::string& name) {
  toggle_port(false, name);
}

// Flips one port. The set is changed before the engine is asked, and erase() doubles as the test
// of which way to go: a name that was present is being closed. An answer holds success and a text
// that is appended to the status message.
void MidiPortsPanel::toggle_port(bool input, const std::string& name) {
  std::set<std::string>& selected = input ? selected_midi_ins_ : selected_midi_outs_;
  std::string message;
  if (selected.erase(name) > 0) {
    const PortAnswer answer = input ? ports_.disconnect_in(name) : ports_.disconnect_out(name);
    message = (answer.first ? _(input ? "midi_input_disconnected" : "midi_output_disconnected")
                            : _("midi_error")) +
              " " + answer.second;
  } else {
    selected.insert(name);
    const PortAnswer answer = input ? ports_.connect_in(name) : ports_.connect_out(name);
    if (!answer.first) {
      // Refused at once: nothing will open, so the row must not stay lit.
      selected.erase(name);
      if (is_open()) {
        // Refilling at once would delete rows while the list is still reporting the click, and
        // while on_rows_clicked may be looping over the shown names. The zero timer waits for the
        // event loop, and with window_ as its context it is dropped if the window is destroyed
        // first.
        QTimer::singleShot(0, window_, [this, input] {
          fill_list(input, input ? shown_inputs_ : shown_outputs_);
        });
      }
    }
    message = (answer.first ? _(input ? "midi_input_connected" : "midi_output_connected")
                            : _("midi_port_not_available")) +
              " " + answer.second;
  }
  if (report_) report_(message);
}

void MidiPortsPanel::disconnect_all_inputs() {
  disconnect_all(true);
}

void MidiPortsPanel::disconnect_all_outputs() {
  disconnect_all(false);
}

void MidiPortsPanel::disconnect_all(bool input) {
  std::set<std::string>& selected = input ? selected_midi_ins_ : selected_midi_outs_;
  // Loops over a copy, so the walk stays valid even if the set changes during a call.
  for (const std::string& name : std::set<std::string>(selected)) {
    // The try stands inside the loop so that one port that fails to close does not keep the rest
    // open.
    try {
      if (input) {
        ports_.disconnect_in(name);
      } else {
        ports_.disconnect_out(name);
      }
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "MIDI port not closed", &e);
    }
  }
  selected.clear();
  // Reads the open ports back from the engine, so one that is still open returns to the set and
  // its row stays lit. The message is reported after this, because refresh() sends a report of its
  // own without one.
  refresh();
  if (report_) report_(_(input ? "midi_all_inputs_disconnected" : "midi_all_outputs_disconnected"));
}

// Reads the sets and no widget, so it works with the window closed too. Outputs are counted first.
std::string MidiPortsPanel::get_status_text() const {
  return "MIDI: " + std::to_string(selected_midi_outs_.size()) + " " + _("midi_output_short") +
         " / " + std::to_string(selected_midi_ins_.size()) + " " + _("midi_input_short");
}

void MidiPortsPanel::update_language() {
  if (!is_open()) return;
  retitle();
  input_heading_->setText(text_of(_("midi_input_section")));
  output_heading_->setText(text_of(_("midi_output_section")));
  remove_inputs_->setText(text_of(_("disconnect_all_inputs")));
  remove_outputs_->setText(text_of(_("disconnect_all_outputs")));
  thru_box_->setText(text_of(_("midi_thru")));
  format_label_->setText(text_of(_("midi_output_format")));
  wheel_label_->setText(text_of(_("midi_input_wheel_range")));
  format_box_->setToolTip(text_of(_("midi_output_format_tip")));
  wheel_box_->setToolTip(text_of(_("midi_input_wheel_range_tip")));
  fill_format_choices();
  if (synth_section_) synth_section_->update_language();
  // Refilled because the "no ports" row and the reason on an unavailable output are translated
  // texts. The selected sets are not read again, so pending openings keep their lit rows.
  fill_list(true, engine_ports(true));
  fill_list(false, engine_ports(false));
}

}  // namespace talm
