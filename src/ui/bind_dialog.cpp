/*
 * Creates the widgets anew on each opening and fills them from the ports and tuning controls. A
 * menu choice lands in choice_; listen_and_bind() checks it, connects the selected ports, turns
 * the selection into JSON and starts a learn, whose outcome comes back through a timer that polls
 * the engine's status. Closing by icon, window manager or destructor ends in finish(), where
 * learn_armed_ tells whether there is a learn to cancel. The widget pointers are valid only while
 * dialog_ is non-null, so the button actions test is_open() first. Failures while binding,
 * deleting, saving or loading become status text.
 */
#include "ui/bind_dialog.h"

#include <exception>
#include <map>

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/log.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"
#include "tuning/tuning_catalogue.h"
#include "ui/bindings_control.h"
#include "ui/companion_window.h"
#include "ui/menu_builder.h"
#include "ui/ports_control.h"
#include "ui/theme.h"
#include "ui/tuning_control.h"
#include "ui/window_places.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "BindDialog";
constexpr const char* TUNINGS_FOLDER_NAME = "tunings";
constexpr const char* PRESETS_FOLDER_NAME = "midi_binding_presets";
// Row 0 of the tonic box. build_binding_action() writes the same "-" for an empty tonic, so both
// ways of having no tonic give one value in the action.
constexpr const char* NO_TONIC = "-";
constexpr int MARGIN = 12;
constexpr int LABEL_CHARS = 12;
constexpr int BUTTON_CHARS = 20;
constexpr int TONIC_CHARS = 8;
constexpr int PORT_ROWS = 8;

QString text_of(const std::string& key) {
  return QString::fromStdString(_(key));
}

QString label_text(const char* key) {
  return text_of(key) + QStringLiteral(":");
}

// Measures `count` zeros in the widget's own font, so widths given in characters follow the font
// size instead of being fixed pixels.
int chars(const QWidget* widget, int count) {
  return QFontMetrics(widget->font()).horizontalAdvance(QString(count, QLatin1Char('0')));
}

// The menu label of a temperament category, in the current language.
QString category_label(const std::string& name) {
  return QString::fromStdString(MenuBuilder::get_category_translation(name));
}

// Goes through UTF-32 because a path built from a narrow string is read in the platform's own
// encoding, which on Windows need not be UTF-8 and could garble names with special letters.
std::filesystem::path path_of(const QString& text) {
  return std::filesystem::path(text.toStdU32String());
}

}  // namespace

// A null list gives an empty result, which callers treat like a list with nothing selected.
std::vector<std::string> selected_ports(const QListWidget* list) {
  std::vector<std::string> names;
  if (list == nullptr) return names;
  for (int row = 0; row < list->count(); ++row) {
    const QListWidgetItem* item = list->item(row);
    // The enabled test keeps out the "no ports" placeholder row, whose text is a message and not a
    // port name.
    if (item->isSelected() && (item->flags() & Qt::ItemIsEnabled)) {
      names.push_back(item->text().toStdString());
    }
  }
  return names;
}

BindDialog::BindDialog(QWidget* parent, std::filesystem::path program_folder,
                       BindingsControl& bindings, PortsControl& ports, const TuningControl& tuning)
    : parent_(parent),
      program_folder_(std::move(program_folder)),
      bindings_(bindings),
      ports_(ports),
      tuning_(tuning) {
  // The timer is set up here but started in show() and stopped in finish(), so the engine is
  // polled only while the dialog is open.
  poll_timer_.setInterval(LEARN_POLL_MS);
  QObject::connect(&poll_timer_, &QTimer::timeout, &poll_timer_, [this] { poll_learn_status(); });
  // The three default questions read dialog_ when they are called, not now, so they get the window
  // open at that moment as their parent. Replacing them lets the actions run without a modal Qt
  // dialog.
  ask_yes_no = [this](const QString& title, const QString& question) {
    return QMessageBox::question(dialog_.data(), title, question) == QMessageBox::Yes;
  };
  ask_save_path = [this](const QString& title, const std::filesystem::path& folder,
                         const QString& proposed) -> std::optional<std::filesystem::path> {
    const QString start = QString::fromStdString((folder / proposed.toStdString()).string());
    QString chosen =
        QFileDialog::getSaveFileName(dialog_.data(), title, start, QStringLiteral("JSON (*.json)"));
    // Cancelling the file dialog gives an empty string, passed on as nullopt so that the caller
    // stops without a status message.
    if (chosen.isEmpty()) return std::nullopt;
    // A typed name without the suffix gets it: "live" becomes "live.json", while "live.json" stays
    // as it is.
    if (!chosen.endsWith(QStringLiteral(".json"))) chosen += QStringLiteral(".json");
    return path_of(chosen);
  };
  ask_open_path = [this](
                      const QString& title,
                      const std::filesystem::path& folder) -> std::optional<std::filesystem::path> {
    const QString chosen =
        QFileDialog::getOpenFileName(dialog_.data(), title, QString::fromStdString(folder.string()),
                                     QStringLiteral("JSON (*.json)"));
    if (chosen.isEmpty()) return std::nullopt;
    return path_of(chosen);
  };
}

// Deleting the window emits its destroyed signal, which runs finish() a second time. That works
// because poll_timer_ and the other members still exist during the destructor body, and the first
// call has already cleared learn_armed_. If the parent destroyed the window earlier, dialog_ is
// null and the delete does nothing.
BindDialog::~BindDialog() {
  finish();
  delete dialog_.data();
}

std::filesystem::path BindDialog::presets_folder() const {
  return program_folder_ / PRESETS_FOLDER_NAME;
}

std::filesystem::path BindDialog::tunings_folder() const {
  return program_folder_ / TUNINGS_FOLDER_NAME;
}

// A call on an open dialog closes it and returns without running `sync_callback`.
void BindDialog::show(const std::function<void()>& sync_callback) {
  if (is_open()) {
    close();
    return;
  }
  build();
  dialog_->show();
  dialog_->raise();
  // Remembers the result already standing in the engine before the timer starts. Without this the
  // first poll would present an old learn as if it had just happened.
  stale_status_ = bindings_.midi_learn_status();
  poll_timer_.start();
  if (sync_callback) sync_callback();
}

// The learn is called off before the window goes, while the dialog's state is still whole.
void BindDialog::close() {
  finish();
  close_companion_window(dialog_);
}

// May run several times for one closing, from close(), the destroyed signal and the destructor.
// Clearing learn_armed_ at the end makes later calls harmless and keeps a learn this dialog did
// not arm from being cancelled here.
void BindDialog::finish() {
  poll_timer_.stop();
  if (learn_armed_) {
    // The exception must not leave this method: it also runs from the destructor, where an
    // escaping exception would end the program.
    try {
      bindings_.cancel_midi_learn();
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "MIDI learn not called off", &e);
    }
  }
  learn_armed_ = false;
}

void BindDialog::build() {
  // An opening starts without a chosen tuning, so a choice made before show() is dropped here. The
  // reset comes before set_texts(), which looks at choice_ to decide on the "no selection" text.
  choice_.reset();
  QWidget* dialog = make_companion_window(parent_, text_of("bind_midi_title"), BIND_DIALOG_WIDTH,
                                          BIND_DIALOG_HEIGHT);
  dialog->setObjectName(QStringLiteral("bind_dialog"));
  window_places().manage(dialog, "bind_dialog", [this] { close(); });
  // The window manager's close destroys the dialog; learn must not stay armed.
  QObject::connect(dialog, &QObject::destroyed, &poll_timer_, [this] { finish(); });
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
  layout->setSpacing(8);

  auto* tuning_row = new QHBoxLayout;
  temperament_label = new QLabel(dialog);
  // The temperament and tonic labels get the same width in characters, which lines up the button
  // and the box beside them.
  temperament_label->setFixedWidth(chars(temperament_label, LABEL_CHARS));
  tuning_button = new QPushButton(dialog);
  tuning_button->setObjectName(QStringLiteral("tuning_button"));
  tuning_button->setMinimumWidth(chars(tuning_button, BUTTON_CHARS));
  tuning_menu = new QMenu(dialog);
  // The menu opens at the button's lower left corner: the point (0, height) of the button,
  // converted to screen coordinates.
  QObject::connect(tuning_button, &QPushButton::clicked, dialog, [this] {
    tuning_menu->popup(tuning_button->mapToGlobal(QPoint(0, tuning_button->height())));
  });
  chosen_label = styled_label(text_of("no_selection"), 10, false, QUILL_ACTIVE, dialog);
  QFont italic = chosen_label->font();
  italic.setItalic(true);
  chosen_label->setFont(italic);
  tuning_row->addWidget(temperament_label);
  tuning_row->addWidget(tuning_button);
  tuning_row->addWidget(chosen_label, 1);
  layout->addLayout(tuning_row);

  auto* tonic_row = new QHBoxLayout;
  tonic_label = new QLabel(dialog);
  tonic_label->setFixedWidth(chars(tonic_label, LABEL_CHARS));
  tonic_box = new QComboBox(dialog);
  tonic_box->addItem(QString::fromLatin1(NO_TONIC));
  for (const auto name : note_names)
    tonic_box->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  tonic_box->setMinimumWidth(chars(tonic_box, TONIC_CHARS));
  const auto tonic = tuning_.current_tonic();
  // findText() answers -1 for a name that is not in the box, and the max turns that into row 0. So
  // both a missing tonic and an unknown one select "-".
  const int tonic_row_index = tonic ? tonic_box->findText(QString::fromStdString(*tonic)) : 0;
  tonic_box->setCurrentIndex(std::max(0, tonic_row_index));
  tonic_row->addWidget(tonic_label);
  tonic_row->addWidget(tonic_box);
  tonic_row->addStretch(1);
  layout->addLayout(tonic_row);

  auto* ports_row = new QHBoxLayout;
  // Takes the member pointers by reference, so one piece of code both creates a label with its
  // list and stores them in the dialog's fields.
  auto port_column = [&](QLabel*& label, QListWidget*& list) {
    auto* column = new QVBoxLayout;
    label = new QLabel(dialog);
    list = new QListWidget(dialog);
    // A click switches one row on or off and leaves the others, so several ports can be selected
    // without a modifier key.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setStyleSheet(QStringLiteral("QListWidget { background-color: %1; color: %2; }"
                                       "QListWidget::item:selected { background-color: %3; "
                                       "color: %2; }")
                            .arg(QUILL_ACCENT, QUILL_TEXT_LIGHTBG, QUILL_ACTIVE));
    // At least eight rows; the lists take whatever height the dialog has left.
    list->setMinimumHeight(QFontMetrics(list->font()).lineSpacing() * PORT_ROWS + 4 +
                           2 * list->frameWidth());
    column->addWidget(label);
    column->addWidget(list, 1);
    ports_row->addLayout(column, 1);
  };
  port_column(inputs_label, inputs_list);
  port_column(outputs_label, outputs_list);
  layout->addLayout(ports_row, 1);
  // The ports are read once per opening. A language change goes through set_texts(), which leaves
  // these rows and the user's selection alone.
  fill_port_list(inputs_list, ports_.list_inputs(), ports_.open_inputs(), "no_midi_in");
  fill_port_list(outputs_list, ports_.list_outputs(), ports_.open_outputs(), "no_midi_out");

  instructions_label = new QLabel(dialog);
  instructions_label->setWordWrap(true);
  instructions_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(instructions_label);
  status_label = new QLabel(dialog);
  status_label->setObjectName(QStringLiteral("bind_status"));
  status_label->setWordWrap(true);
  layout->addWidget(status_label);

  auto* buttons = new QHBoxLayout;
  listen_button = new QPushButton(dialog);
  save_button = new QPushButton(dialog);
  load_button = new QPushButton(dialog);
  delete_button = new QPushButton(dialog);
  for (QPushButton* button : {listen_button, save_button, load_button, delete_button}) {
    buttons->addWidget(button);
  }
  // The dialog is the context object of these connections, so they end with it and a later opening
  // starts with fresh ones.
  QObject::connect(listen_button, &QPushButton::clicked, dialog, [this] { listen_and_bind(); });
  QObject::connect(save_button, &QPushButton::clicked, dialog, [this] { save_preset(); });
  QObject::connect(load_button, &QPushButton::clicked, dialog, [this] { load_preset(); });
  QObject::connect(delete_button, &QPushButton::clicked, dialog, [this] { delete_all(); });
  buttons->addStretch(1);
  layout->addLayout(buttons);
  // The close icon sits at the right end of the button row.
  add_close_row(buttons, dialog, [this] { close(); });

  // Set after the widgets exist, because is_open() tells other methods that their pointers can be
  // used. It must come before set_texts(), which sets the window title through dialog_.
  dialog_ = dialog;
  set_texts();
}

// Open ports start out selected, so listening without touching the lists puts the currently open
// ports into the action. A name in `open_now` that is missing from `ports` gets no row.
void BindDialog::fill_port_list(QListWidget* list, const std::vector<std::string>& ports,
                                const std::vector<std::string>& open_now, const char* empty_key) {
  list->clear();
  if (ports.empty()) {
    auto* item = new QListWidgetItem(text_of(empty_key), list);
    // Without flags the message row can be neither selected nor enabled, and selected_ports()
    // passes over it.
    item->setFlags(Qt::NoItemFlags);
    return;
  }
  for (const auto& name : ports) {
    auto* item = new QListWidgetItem(QString::fromStdString(name), list);
    const bool open = std::find(open_now.begin(), open_now.end(), name) != open_now.end();
    item->setSelected(open);
  }
}

// Serves both the first build and a language change. The labels and buttons are created empty, so
// a new widget with a text needs a line here too.
void BindDialog::set_texts() {
  dialog_->setWindowTitle(text_of("bind_midi_title"));
  temperament_label->setText(label_text("temperament"));
  tonic_label->setText(label_text("tonic"));
  inputs_label->setText(label_text("midi_in_label"));
  outputs_label->setText(label_text("midi_out_label"));
  instructions_label->setText(text_of("instructions"));
  tuning_button->setText(text_of("select_temperament"));
  // "&" marks a shortcut letter in a button's text; "Lytt & Bind" shows it.
  listen_button->setText(
      text_of("listen_and_bind").replace(QLatin1Char('&'), QStringLiteral("&&")));
  save_button->setText(text_of("save_preset"));
  load_button->setText(text_of("load_preset"));
  delete_button->setText(text_of("delete_bindings"));
  // A chosen tuning keeps the text stored when it was picked, even if the language changes
  // afterwards.
  if (!choice_) chosen_label->setText(text_of("no_selection"));
  // The menu entries hold translated text, so the menu is built again instead of being relabelled.
  build_tuning_menu();
}

// After closing, the widget pointers no longer point to live widgets, so nothing may be relabelled
// then. The next build() reads the new language anyway.
void BindDialog::update_language() {
  if (!is_open()) return;
  set_texts();
}

// Translated categories come first, then the mode entries, then the user's tunings if there are
// any. It runs on opening and on a language change, so a tuning file added in between appears at
// the next of these.
void BindDialog::build_tuning_menu() {
  tuning_menu->clear();
  // Each action keeps its own copy of the choice, since the values it is made from are temporary
  // or may be replaced at the next rebuild.
  auto add_entry = [this](QMenu* menu, const QString& text, BindTuningChoice choice) {
    QAction* action = menu->addAction(text);
    QObject::connect(action, &QAction::triggered, tuning_menu,
                     [this, choice = std::move(choice)] { choose_tuning(choice); });
  };
  get_temperament_menu_structure().for_each([&](const std::string& main, const CategoryMap& subs) {
    QMenu* main_menu = tuning_menu->addMenu(category_label(main));
    subs.for_each([&](const std::string& sub, const std::vector<std::string>& names) {
      QMenu* sub_menu = main_menu->addMenu(category_label(sub));
      for (const auto& name : names) {
        // The fields are the text shown, the name bound and the tuning file. With no file,
        // build_binding_action() writes the name under "temper".
        add_entry(sub_menu, QString::fromStdString(name), {name, name, std::nullopt});
      }
    });
  });
  for (std::size_t i = 0; i < BIND_MODE_ENTRIES.size(); ++i) {
    // Separators before the automatic modes and before custom and 12-TET.
    if (i == 0 || i == 3) tuning_menu->addSeparator();
    const auto& entry = BIND_MODE_ENTRIES[i];
    // Entry 4 is shown as "12-TET" once chosen, while its menu line uses the translated text. This
    // index and the separators at 0 and 3 depend on the order of BIND_MODE_ENTRIES, so reordering
    // that table means changing them too.
    const std::string shown = i == 4 ? std::string("12-TET") : _(entry.text_key);
    add_entry(tuning_menu, text_of(entry.text_key), {shown, entry.bound_name, std::nullopt});
  }
  user_tunings_ = list_user_tunings(tunings_folder());
  if (!user_tunings_.empty()) {
    tuning_menu->addSeparator();
    QMenu* user_menu = tuning_menu->addMenu(text_of("user_tunings"));
    for (const auto& tuning : user_tunings_) {
      // The file name makes this a file choice: listen_and_bind() then checks the file, and the
      // action carries the file name instead of the tuning name.
      add_entry(user_menu, QString::fromStdString(tuning.name),
                {tuning.name, tuning.name, tuning.file_name});
    }
  }
}

void BindDialog::choose_tuning(BindTuningChoice choice) {
  choice_ = std::move(choice);
  if (chosen_label != nullptr) chosen_label->setText(QString::fromStdString(choice_->shown));
}

// The colour is set on every message, so a plain text after a highlighted one does not inherit its
// colour.
void BindDialog::show_status(const QString& text, bool highlight) {
  if (status_label == nullptr || !is_open()) return;
  status_label->setText(text);
  status_label->setStyleSheet(
      QStringLiteral("color: %1;").arg(highlight ? QUILL_ACTIVE : QUILL_TEXT_DARKBG));
  if (!highlight) return;
  // The dialog as context drops the pending call if the window is destroyed within the two
  // seconds, so the label is not touched after its end.
  QTimer::singleShot(BOUND_HIGHLIGHT_MS, dialog_.data(), [this] {
    if (status_label != nullptr) {
      status_label->setStyleSheet(QStringLiteral("color: %1;").arg(QUILL_TEXT_DARKBG));
    }
  });
}

// The checks run from cheap to lasting: a choice, a valid tuning file, connected ports, then the
// learn. The first failure shows its reason and stops, so no learn is armed for an action that
// could not be prepared.
void BindDialog::listen_and_bind() {
  if (!is_open()) return;
  if (!choice_ || choice_->shown.empty()) {
    show_status(text_of("select_temperament_first"));
    return;
  }
  // A tuning file is read by the engine when the binding fires: it must lie
  // in the tunings folder and hold twelve targets now.
  if (choice_->tuning_file) {
    if (const auto problem = tuning_file_problem(tunings_folder(), *choice_->tuning_file)) {
      show_status(text_of("invalid_file") + QStringLiteral(": ") +
                  QString::fromStdString(*problem));
      return;
    }
  }
  const auto inputs = selected_ports(inputs_list);
  const auto outputs = selected_ports(outputs_list);
  // A port can fail by a false answer with a reason or by an exception, and both end in the same
  // message. Ports connected before the failing one stay connected.
  auto connect_all = [this](const std::vector<std::string>& names, bool input) {
    for (const auto& name : names) {
      std::string reason;
      try {
        const PortAnswer answer = input ? ports_.connect_in(name) : ports_.connect_out(name);
        if (answer.first) continue;
        reason = answer.second;
      } catch (const std::exception& e) {
        reason = e.what();
      }
      show_status(QString::fromStdString(
          talm::tr(input ? "bind_connect_input_failed" : "bind_connect_output_failed",
                   {{"name", name}, {"error", reason}})));
      return false;
    }
    return true;
  };
  if (!connect_all(inputs, true)) return;
  if (!connect_all(outputs, false)) return;

  // With "C" in the tonic box and no ports selected, the action holds just the tuning and the
  // tonic "C".
  const auto action =
      build_binding_action(*choice_, tonic_box->currentText().toStdString(), inputs, outputs);
  try {
    bindings_.start_midi_learn(nlohmann::json(action));
    // Set after the start has returned, so a start that throws does not mark a new learn as armed.
    learn_armed_ = true;
    // From now on a result counts as new even if it is worded exactly like the earlier one, as
    // when the same controller is bound again.
    stale_status_.clear();
    show_status(text_of("learn_waiting"));
  } catch (const std::exception& e) {
    show_status(QString::fromStdString(talm::tr("learn_failed", {{"error", e.what()}})));
  }
}

// Runs every 200 ms while the dialog is open, and also works when called directly.
void BindDialog::poll_learn_status() {
  if (!is_open()) return;
  const std::string status = bindings_.midi_learn_status();
  // Three cases bring nothing new: no status, the result left from before opening, and the text
  // already on the label. The last one also keeps a highlight from being started again at each
  // poll.
  if (status.empty() || status == stale_status_ ||
      QString::fromStdString(status) == status_label->text()) {
    return;
  }
  // A binding made shows the text before the gesture in learn_bound.
  const std::string bound_text = _("learn_bound");
  // For a text such as "Bound: {x}" the prefix is "Bound: ", and a status starting with it is
  // highlighted. Without a brace the whole text is the prefix. An empty prefix is ruled out below,
  // since every string starts with it.
  const std::string bound_prefix = bound_text.substr(0, bound_text.find('{'));
  const bool bound = !bound_prefix.empty() && status.starts_with(bound_prefix);
  // A result ends the learn this dialog armed.
  learn_armed_ = false;
  show_status(QString::fromStdString(status), bound);
}

void BindDialog::delete_all() {
  if (!is_open()) return;
  // A missing question function counts as a no, so nothing is deleted without a confirmation.
  if (!ask_yes_no || !ask_yes_no(text_of("delete_all_title"), text_of("delete_all_confirm"))) {
    return;
  }
  try {
    bindings_.clear_all_bindings();
    show_status(text_of("all_bindings_deleted"));
  } catch (const std::exception& e) {
    show_status(text_of("error_deleting") + QStringLiteral(": ") +
                QString::fromStdString(e.what()));
  }
}

// Cancelling leaves the status line as it was. Messages name the file without its folder.
void BindDialog::save_preset() {
  if (!is_open() || !ask_save_path) return;
  const auto path = ask_save_path(text_of("save_bindings_title"), presets_folder(),
                                  QString::fromLatin1(PRESET_PROPOSED_NAME));
  if (!path) return;
  const QString file_name = QString::fromStdString(path->filename().string());
  try {
    // The user can browse anywhere in the file dialog, so the place is checked after the choice
    // and before writing. Throwing sends the refusal through the same message as a failed save.
    if (!path_inside(*path, program_folder_)) {
      throw std::runtime_error(_("file_outside_program_folder"));
    }
    bindings_.save_bindings_to(*path);
    show_status(text_of("preset_saved") + QStringLiteral(": ") + file_name);
  } catch (const std::exception& e) {
    show_status(text_of("error_saving") + QStringLiteral(": ") + QString::fromStdString(e.what()));
  }
}

void BindDialog::load_preset() {
  if (!is_open() || !ask_open_path) return;
  const auto path = ask_open_path(text_of("load_bindings_title"), presets_folder());
  if (!path) return;
  const QString file_name = QString::fromStdString(path->filename().string());
  try {
    // The content is checked before the bindings control sees the file, so a refused preset does
    // not reach load_bindings_from() and the current bindings stay.
    if (const auto problem = binding_preset_problem(*path, program_folder_)) {
      throw std::runtime_error(*problem);
    }
    bindings_.load_bindings_from(*path);
    show_status(text_of("preset_loaded") + QStringLiteral(": ") + file_name);
  } catch (const std::exception& e) {
    show_status(text_of("error_loading") + QStringLiteral(": ") + QString::fromStdString(e.what()));
  }
}

}  // namespace talm
