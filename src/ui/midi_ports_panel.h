// The MIDI ports window: which inputs Talm listens to and which outputs it
// plays to, any number of each, and the MIDI thru switch. The engine opens
// and closes the ports; the panel asks through the ports control and keeps
// the user interface's idea of what is open, which the bottom bar counts.
//
// A port opening is asked for at once and done later by the MIDI worker, so
// the selected sets may run ahead of the engine; every refresh replaces them
// by the ports the engine really has open, so a port whose opening failed
// never stays shown as open.
//
//   MidiPortsPanel ports(&window, window.ports, window.selected_midi_ins,
//                        window.selected_midi_outs, window.thru_var, report);
//   ports.toggle();   // the M key
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "ui/observable.h"
#include "ui/ports_control.h"
#include "ui/synth_settings_section.h"

namespace talm {

inline constexpr int MIDI_PORTS_WIDTH = 650;
inline constexpr int MIDI_PORTS_HEIGHT = 600;
inline constexpr int MIDI_PORT_LIST_ROWS = 12;
// How often the open window looks for ports that appeared or vanished.
inline constexpr int MIDI_PORTS_POLL_MS = 1000;

class MidiPortsPanel {
 public:
  // Refreshes the bottom bar's MIDI status and, given a message, shows it.
  using StatusReport = std::function<void(const std::optional<std::string>& message)>;

  // `parent` is the main window; the control, sets and switch outlive the panel.
  MidiPortsPanel(QWidget* parent, PortsControl& ports, std::set<std::string>& ins,
                 std::set<std::string>& outs, Observable<bool>& thru_var, StatusReport report);
  ~MidiPortsPanel();

  void toggle();
  void show();
  void close();
  bool is_open() const { return window_ != nullptr; }

  // Re-reads the ports and the open ports from the engine.
  void refresh();
  // The refresh button: also looks again at outputs that could not open (a
  // sound system may have started since), then re-reads.
  void read_ports_again();
  // "MIDI: 1 UT / 2 INN" from the selected sets.
  std::string get_status_text() const;
  void update_language();

  // Asks the engine to open or close one port, as a click on its row does.
  void toggle_input(const std::string& name);
  void toggle_output(const std::string& name);
  void disconnect_all_inputs();
  void disconnect_all_outputs();

  // The open window's parts, for the window's own wiring and for tests.
  QWidget* window() const { return window_; }
  QListWidget* input_list() const { return input_list_; }
  QListWidget* output_list() const { return output_list_; }
  // The built-in synthesiser's section; null without the synth or while closed.
  SynthSettingsSection* synth_section() const { return is_open() ? synth_section_.get() : nullptr; }
  QCheckBox* thru_box() const { return thru_box_; }
  // The format of the output row that has the focus, and the pitch-wheel
  // range of the input row that has the focus.
  QComboBox* format_box() const { return format_box_; }
  QSpinBox* wheel_box() const { return wheel_box_; }

 private:
  void build_window();
  void fill_list(bool input, const std::vector<std::string>& ports);
  void on_rows_clicked(bool input);
  void toggle_port(bool input, const std::string& name);
  void disconnect_all(bool input);
  void poll_devices();
  std::vector<std::string> engine_ports(bool input) const;
  std::vector<std::string> engine_open_ports(bool input) const;
  void retitle();
  void show_format_of_current_output();
  void show_wheel_of_current_input();
  void fill_format_choices();
  static std::string current_port(const QListWidget* list);

  QWidget* parent_;
  PortsControl& ports_;
  std::set<std::string>& selected_midi_ins_;
  std::set<std::string>& selected_midi_outs_;
  Observable<bool>& thru_var_;
  StatusReport report_;

  QPointer<QWidget> window_;
  QPointer<QLabel> input_heading_;
  QPointer<QLabel> output_heading_;
  QPointer<QListWidget> input_list_;
  QPointer<QListWidget> output_list_;
  QPointer<QCheckBox> thru_box_;
  QPointer<QLabel> format_label_;
  QPointer<QComboBox> format_box_;
  QPointer<QLabel> wheel_label_;
  QPointer<QSpinBox> wheel_box_;
  QPointer<QPushButton> remove_inputs_;
  QPointer<QPushButton> remove_outputs_;
  // The port lists as last shown, to notice devices that come and go.
  std::vector<std::string> shown_inputs_;
  std::vector<std::string> shown_outputs_;
  std::unique_ptr<SynthSettingsSection> synth_section_;
  bool filling_ = false;
  QTimer poll_timer_;
};

}  // namespace talm
