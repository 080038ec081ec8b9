// The binding dialog: the user prepares an action (a tuning, a tonic and
// optionally the MIDI ports to switch to), presses "Lytt & Bind", and the
// engine's MIDI learn binds the next controller that arrives to it. The
// dialog also deletes every binding and saves or loads binding presets.
// It exists only while shown; closing it calls off a learn it armed.
//
//   BindDialog dialog(&main_window, program_folder, bindings, ports, tuning);
//   dialog.show();   // opens, or closes an open dialog
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "ui/binding_choices.h"

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;

namespace talm {

class BindingsControl;
class PortsControl;
class TuningControl;

inline constexpr int BIND_DIALOG_WIDTH = 700;
inline constexpr int BIND_DIALOG_HEIGHT = 450;
inline constexpr int LEARN_POLL_MS = 200;
inline constexpr int BOUND_HIGHLIGHT_MS = 2000;
inline constexpr const char* PRESET_PROPOSED_NAME = "bindings_oppsett.json";

class BindDialog {
 public:
  // `parent` is the main window; the controls outlive the dialog. The
  // tunings and binding presets lie in `program_folder`.
  BindDialog(QWidget* parent, std::filesystem::path program_folder, BindingsControl& bindings,
             PortsControl& ports, const TuningControl& tuning);
  ~BindDialog();
  BindDialog(const BindDialog&) = delete;
  BindDialog& operator=(const BindDialog&) = delete;

  // Opens the dialog, or closes it when open. `sync_callback` runs after opening.
  void show(const std::function<void()>& sync_callback = {});
  void close();
  void update_language();
  bool is_open() const { return !dialog_.isNull(); }
  QWidget* dialog() const { return dialog_.data(); }

  // The buttons' actions.
  void listen_and_bind();
  void delete_all();
  void save_preset();
  void load_preset();
  // One poll of the engine's learn status (the timer's work).
  void poll_learn_status();

  // The tuning shown as chosen (none before a choice).
  const std::optional<BindTuningChoice>& chosen_tuning() const { return choice_; }
  void choose_tuning(BindTuningChoice choice);

  // The questions the dialog asks; plain Qt dialogs unless replaced.
  std::function<bool(const QString& title, const QString& question)> ask_yes_no;
  std::function<std::optional<std::filesystem::path>(
      const QString& title, const std::filesystem::path& folder, const QString& proposed)>
      ask_save_path;
  std::function<std::optional<std::filesystem::path>(const QString& title,
                                                     const std::filesystem::path& folder)>
      ask_open_path;

  // The widgets, while open.
  QLabel* temperament_label = nullptr;
  QPushButton* tuning_button = nullptr;
  QMenu* tuning_menu = nullptr;
  QLabel* chosen_label = nullptr;
  QLabel* tonic_label = nullptr;
  QComboBox* tonic_box = nullptr;
  QLabel* inputs_label = nullptr;
  QLabel* outputs_label = nullptr;
  QListWidget* inputs_list = nullptr;
  QListWidget* outputs_list = nullptr;
  QLabel* instructions_label = nullptr;
  QLabel* status_label = nullptr;
  QPushButton* listen_button = nullptr;
  QPushButton* save_button = nullptr;
  QPushButton* load_button = nullptr;
  QPushButton* delete_button = nullptr;

 private:
  void build();
  void build_tuning_menu();
  void fill_port_list(QListWidget* list, const std::vector<std::string>& ports,
                      const std::vector<std::string>& open_now, const char* empty_key);
  void set_texts();
  void show_status(const QString& text, bool highlight = false);
  // Stops the polling and calls off a learn this dialog armed.
  void finish();
  std::filesystem::path presets_folder() const;
  std::filesystem::path tunings_folder() const;

  QWidget* parent_;
  std::filesystem::path program_folder_;
  BindingsControl& bindings_;
  PortsControl& ports_;
  const TuningControl& tuning_;
  QPointer<QWidget> dialog_;
  std::optional<BindTuningChoice> choice_;
  std::vector<UserTuning> user_tunings_;
  QTimer poll_timer_;
  bool learn_armed_ = false;
  // The engine's result of an earlier learn, not shown again on opening.
  std::string stale_status_;
};

// Selected rows of a port list, in list order.
std::vector<std::string> selected_ports(const QListWidget* list);

}  // namespace talm
