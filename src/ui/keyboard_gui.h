// The main window: the home of the user-interface thread. It holds no tuning
// or MIDI logic: user actions reach the engine through four controls (ports,
// tuning, playing, bindings), and the engine's reports arrive as events that
// any thread may post. A 20 ms pump hands them, at most 50 at a time, to the
// event handler.
//
//   KeyboardGUI window(ports, tuning, playing, bindings, program_folder);
//   engine.gui = &window;   // the engine posts from now on
//   window.mainloop();
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "engine/gui.h"
#include "engine/relay_status.h"
#include "ui/active_info.h"
#include "ui/help_contents.h"
#include "ui/menu_actions.h"
#include "ui/observable.h"
#include "ui/status_line.h"
#include "ui/throttled_action.h"
#include "ui/window_parts.h"

class QAbstractButton;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;

namespace talm {

class BindingsControl;
class EventHandler;
class FileOperations;
class GrovenRelayPanel;
class KeyboardView;
class MenuBuilder;
class MidiPortsPanel;
class ModeLabelWidget;
class PlayingControl;
class PortsControl;
class SliderPanel;
class SliderSync;
class TunerWindow;
class TuningControl;
class TuningOperations;
class UIHelpers;
struct TunerWindowOptions;
struct WindowCompanions;

inline constexpr int WINDOW_WIDTH = 920;
inline constexpr int WINDOW_HEIGHT = 620;
inline constexpr int WINDOW_MIN_WIDTH = 800;
inline constexpr int WINDOW_MIN_HEIGHT = 550;
inline constexpr int EVENT_PUMP_MS = 20;
inline constexpr int EVENTS_PER_PUMP = 50;
inline constexpr int MIDI_STATUS_REFRESH_MS = 1500;
inline constexpr std::chrono::milliseconds NOTE_LIST_THROTTLE{50};
inline constexpr int AUTO_MODE_VISUAL_DELAY_MS = 500;

class KeyboardGUI : public QMainWindow,
                    public Gui,
                    public StatusLine,
                    public NoteList,
                    public SliderDisplay,
                    public TuningDisplay,
                    public PortDisplay,
                    public RelayDisplay,
                    public WindowToggles {
  Q_OBJECT

 public:
  // The controls outlive the window.
  KeyboardGUI(PortsControl& ports, TuningControl& tuning, PlayingControl& playing,
              BindingsControl& bindings, std::filesystem::path program_folder,
              int initial_window_octaves = 5, QWidget* parent = nullptr);
  ~KeyboardGUI() override;

  // Any thread.
  void post(Event event) override;
  void set_mode_label(const std::string& text) override;
  bool has_relay_panel() const override { return relay_panel_exists_.load(); }
  // Keeps only the latest report; the event pump draws it, once per pump.
  void update_groven_relay_status(const RelayStatus& status) override;
  // The field the mode label names; the event pump hands it to the relay
  // panel, and to a panel made later.
  void show_groven_field(std::optional<int> field) override;

  // Window thread only from here on.

  // Shows the window, raises it 100 ms later and runs the event loop until
  // the application quits (the last window closed).
  int mainloop();

  // Writes `hz` with two decimals into the A4 entry; a non-finite value is ignored.
  void set_a4_value(double hz);

  // Takes up to 50 queued events and handles each; returns how many it took.
  // The timer calls this every 20 ms.
  int pump_events();
  std::size_t queued_events() const;

  // Replaces the status line's text (sustain state and short notices); a
  // text too long for it is cut with "…" and shown whole on hover.
  void show_status(const std::string& text) override;
  // The whole text of the status line.
  std::string status_text() const override;
  void show_pedal_state() override;
  // "MIDI: 1 UT / 2 INN" from the selected port sets.
  std::string midi_status_text() const;
  void refresh_midi_status();
  // The MIDI ports panel's refresh, when it exists, and the status label.
  void refresh_midi_port_displays();
  void refresh_port_displays() override { refresh_midi_port_displays(); }
  bool mark_selected(bool input, const std::string& name) override;
  // The active-note list, at most once per 50 ms plus one trailing refresh.
  void request_active_list_refresh();
  void refresh_active_list_now();
  void note_started(int note) override;
  void note_ended(int note) override;
  void request_refresh() override { request_active_list_refresh(); }

  // The scale step of `note` under the current tonic (n mod 12 without one).
  int scale_step(int note) const override;
  const std::set<int>& sounding_steps() const override { return active_scale_indices; }
  void highlight_steps(std::set<int> steps, bool recolour) override;
  void show_flux(int note, double cents, bool instant) override;
  void step_fell_silent(int note) override;

  // The slider panel's operations the engine's mode activations and the
  // tuner reach through the window.
  void start_auto_mode_visual() override;
  void reset_sliders_to_zero() override;
  // The tuner's drag: a move applies at most once per 30 ms (the last one
  // at the end of the interval), `force` at once.
  void update_interval_slider(int note_class, double new_target, bool force = true);
  // After a change of A4 from anywhere: the A4 field and the list's Hz.
  void refresh_after_a4_change() override;
  // After a change of tuning, tonic or A4 (the "tonic" event): step labels,
  // target entries and sliders, mode label, key tints.
  void refresh_after_tuning_change() override;

  // Redraws the labels and every open panel in the current language.
  void refresh_language() override;

  // Menu and shortcut actions of the window itself.
  // Activates Groven mode and shows or hides the relay panel (created on first use).
  void toggle_groven_automat_settings() override;
  // The engine's word on whether Groven mode is on, for the relay panel.
  void set_groven_mode_active(bool active) override;
  void natural_harmonic_tuning();

  // Undo and redo of the tuning (Edit menu, Ctrl+Z and Ctrl+Shift+Z).
  void undo_tuning();
  void redo_tuning();
  // A change of the tuning has settled: the history records it, unless a
  // slider or a tuner grid line is still being dragged (its release records).
  void tuning_step_settled();
  // A drag begins: a change not yet shown (a menu choice a moment ago) is a
  // step of its own, not part of the drag.
  void record_before_gesture();

  MenuBuilder& menu_builder() { return *menu_builder_; }
  MidiPortsPanel& midi_ports_panel() { return *midi_ports_panel_; }
  // None until the relay panel is first asked for.
  GrovenRelayPanel* groven_relay_panel() { return groven_relay_panel_.get(); }

  // The companion windows, for the menus and shortcuts.
  void toggle_settings_window();
  void open_bind_dialog();
  void toggle_help(HelpKind which);
  void toggle_mini_view();
  // The menu's tonic choice: a note name, or none (or "-") for no tonic.
  void set_tonic_from_menu(const std::optional<std::string>& tonic);
  // Moves the tonal centre and shows the result in the tonic display and the
  // A4 field, or its failure in a message box.
  void recalculate_tonal_center(const std::string& tonic);
  // After the engine changed the tonic itself: radio group and step labels.
  void sync_tonic_display() override;
  void update_step_labels();
  WindowCompanions& companions() { return *companions_; }

  PortsControl& ports;
  TuningControl& tuning;
  PlayingControl& playing;
  BindingsControl& bindings;
  std::filesystem::path PROJECT_ROOT;
  int window_octaves;
  int key_min;
  int key_max;

  // The sounding notes: by note (the keyboard view's table) and in the order
  // of their latest note-on, oldest first.
  ActiveInfo active_info;
  std::vector<int> order;
  std::set<int> active_scale_indices;

  // Port names the user interface counts as open (the MIDI ports panel's sets).
  std::set<std::string> selected_midi_ins;
  std::set<std::string> selected_midi_outs;

  // Shared settings that panels bind to.
  Observable<bool> thru_var{true};
  Observable<bool> flux_var{false};
  Observable<double> flux_time{1500.0};
  Observable<bool> snap_var{false};
  Observable<bool> lock_bass_var{false};
  Observable<std::string> tonic_menu_var{"-"};

  // What the menu bar and the shortcuts call; entries of windows that do
  // not exist stay empty (and disabled).
  MenuActions menu_actions;

  // Keeps `target` equal to the flux switch, so that threads without access
  // to the window (the flux thread) can read it.
  void mirror_flux_switch(std::atomic<bool>* target);

  // The flux slider update of the settings panel (note, cents, instant);
  // absent until that panel exists.
  std::function<void(int, double, bool)> flux_slider_update;
  // The slider panel's highlight of the sounding steps: the set, and whether
  // to recompute the slider colours now; absent until that panel exists.
  std::function<void(const std::set<int>&, bool recolour)> slider_highlight;
  // What the window's throttles read the time from.
  UiClock clock = std::chrono::steady_clock::now;

  // Components and widgets other parts reach.
  KeyboardView* keyboard_view = nullptr;
  SliderPanel* slider_panel = nullptr;
  std::unique_ptr<SliderSync> slider_sync;
  std::unique_ptr<UIHelpers> ui_helpers;
  ModeLabelWidget* sustain_lbl = nullptr;
  ModeLabelWidget* mode_lbl = nullptr;
  QFrame* keyboard_area = nullptr;  // the keyboard view's place
  QFrame* slider_area = nullptr;    // the interval slider panel's place
  QListWidget* active_list = nullptr;
  QLabel* midi_status_lbl = nullptr;
  QLabel* a4_lbl = nullptr;
  QLineEdit* a4_entry = nullptr;
  QAbstractButton* tuner_button = nullptr;
  QWidget* status_row = nullptr;
  QWidget* bottom_bar = nullptr;

  EventHandler& event_handler() { return *event_handler_; }

  // The tuner window: opened and closed by the tuner button; the menu bar
  // calls the same. Its construction options can be replaced (tests).
  void toggle_tuner() override;
  TunerWindow* open_tuner_window();
  TunerWindow* tuner_window() const;
  void toggle_tuner_settings() override;
  std::function<TunerWindowOptions()> tuner_options;

  // Runs when the window is asked to close, before it goes; absent: nothing.
  std::function<void()> before_close;

  // Tuning files, Scala export and the analysis of a recording (File menu).
  FileOperations& file_operations() { return *file_operations_; }
  TuningOperations& tuning_operations() { return *tuning_operations_; }
  void save_tuning_file();
  void load_tuning_file();
  bool load_custom_intervals_from_path(const std::filesystem::path& path, bool quiet = false);
  void export_scala();
  void start_analysis();
  void apply_learned_offsets(std::map<int, double>& offsets_by_class,
                             std::optional<double> detected_a4);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_status_row(QWidget* content);
  void build_content(QWidget* content);
  void build_bottom_bar(QWidget* root);
  void build_keyboard_view();
  void build_slider_panel();
  void build_menus();
  // Hands the flux control, tonic display and mini view the slider panel
  // and the keyboard they move.
  void connect_companions();
  void schedule_delayed_start();
  void run_event_pump();
  void apply_a4_entry();
  void apply_pending_mode_label();
  void apply_pending_relay_status();

  mutable std::mutex queue_mutex_;
  std::deque<Event> event_q_;

  std::mutex mode_text_mutex_;
  std::string pending_mode_text_;

  std::atomic<bool>* flux_switch_mirror_ = nullptr;
  std::unique_ptr<EventHandler> event_handler_;
  std::unique_ptr<ThrottledAction> list_refresh_;
  QTimer midi_status_timer_;

  std::unique_ptr<MenuBuilder> menu_builder_;
  std::unique_ptr<MidiPortsPanel> midi_ports_panel_;
  std::unique_ptr<GrovenRelayPanel> groven_relay_panel_;
  std::atomic<bool> relay_panel_exists_{false};
  std::mutex relay_status_mutex_;
  std::optional<RelayStatus> pending_relay_status_;
  std::optional<std::optional<int>> pending_groven_field_;
  std::optional<int> groven_field_;
  // Last: its windows observe the settings above and go first.
  std::unique_ptr<WindowCompanions> companions_;
  std::unique_ptr<FileOperations> file_operations_;
  std::unique_ptr<TuningOperations> tuning_operations_;
  QPointer<TunerWindow> tuner_window_;
  // The tuner that T opened only to show its settings.
  QPointer<TunerWindow> tuner_opened_for_its_settings_;
};

}  // namespace talm
