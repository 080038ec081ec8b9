// The main window: the home of the user-interface thread. It holds no tuning
// or MIDI logic: user actions reach the engine through the callbacks table,
// and the engine's reports arrive as events that any thread may post. A
// 20 ms pump hands them, at most 50 at a time, to the event handler.
//
//   KeyboardGUI window(std::move(callbacks), program_folder);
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
#include <set>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "engine/gui.h"
#include "ui/active_info.h"
#include "ui/observable.h"
#include "ui/throttled_action.h"
#include "ui/window_callbacks.h"

class QAbstractButton;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;

namespace talm {

class EventHandler;
class FileOperations;
class ModeLabelWidget;
class TunerWindow;
class TuningOperations;
struct TunerWindowOptions;

inline constexpr int WINDOW_WIDTH = 920;
inline constexpr int WINDOW_HEIGHT = 620;
inline constexpr int WINDOW_MIN_WIDTH = 800;
inline constexpr int WINDOW_MIN_HEIGHT = 550;
inline constexpr int EVENT_PUMP_MS = 20;
inline constexpr int EVENTS_PER_PUMP = 50;
inline constexpr int MIDI_STATUS_REFRESH_MS = 1500;
inline constexpr std::chrono::milliseconds NOTE_LIST_THROTTLE{50};

class KeyboardGUI : public QMainWindow, public Gui {
  Q_OBJECT

 public:
  KeyboardGUI(WindowCallbacks callbacks, std::filesystem::path program_folder,
              int initial_window_octaves = 5, QWidget* parent = nullptr);
  ~KeyboardGUI() override;

  // Any thread.
  void post(Event event) override;
  void set_mode_label(const std::string& text) override;
  bool has_relay_panel() const override { return false; }
  void update_groven_relay_status(const RelayStatus& status) override;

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

  // Replaces the status line's text (sustain state and short notices).
  void show_status(const std::string& text);
  // "MIDI: 1 UT / 2 INN" from the selected port sets.
  std::string midi_status_text() const;
  void refresh_midi_status();
  // The MIDI ports panel's refresh, when it exists, and the status label.
  void refresh_midi_port_displays();
  // The active-note list, at most once per 50 ms plus one trailing refresh.
  void request_active_list_refresh();
  void refresh_active_list_now();

  // The scale step of `note` under the current tonic (n mod 12 without one).
  int scale_step(int note) const;

  // Redraws the labels in the current language.
  void refresh_language();

  WindowCallbacks cb;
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

  // Keeps `target` equal to the flux switch, so that threads without access
  // to the window (the flux thread) can read it.
  void mirror_flux_switch(std::atomic<bool>* target);

  // The flux slider update of the settings panel (note, cents, instant);
  // absent until that panel exists.
  std::function<void(int, double, bool)> flux_slider_update;
  // The slider panel's highlight of the sounding steps: the set, and whether
  // to recompute the slider colours now; absent until that panel exists.
  std::function<void(const std::set<int>&, bool recolour)> slider_highlight;

  // Widgets other parts reach.
  QLabel* sustain_lbl = nullptr;
  ModeLabelWidget* mode_lbl = nullptr;
  QFrame* keyboard_area = nullptr;  // the keyboard view's place
  QFrame* slider_area = nullptr;    // the interval slider panel's place
  QListWidget* active_list = nullptr;
  QLabel* midi_status_lbl = nullptr;
  QLabel* a4_lbl = nullptr;
  QLineEdit* a4_entry = nullptr;
  QAbstractButton* tuner_button = nullptr;

  EventHandler& event_handler() { return *event_handler_; }

  // The tuner window: opened and closed by the tuner button; the menu bar
  // calls the same. Its construction options can be replaced (tests).
  void toggle_tuner();
  TunerWindow* open_tuner_window();
  TunerWindow* tuner_window() const;
  void toggle_audio_settings();
  std::function<TunerWindowOptions()> tuner_options;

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
  void schedule_delayed_start();
  void run_event_pump();
  void apply_a4_entry();
  void apply_pending_mode_label();

  mutable std::mutex queue_mutex_;
  std::deque<Event> event_q_;

  std::mutex mode_text_mutex_;
  std::string pending_mode_text_;

  std::atomic<bool>* flux_switch_mirror_ = nullptr;
  std::unique_ptr<EventHandler> event_handler_;
  std::unique_ptr<ThrottledAction> list_refresh_;
  QTimer midi_status_timer_;
  std::unique_ptr<FileOperations> file_operations_;
  std::unique_ptr<TuningOperations> tuning_operations_;
  QPointer<TunerWindow> tuner_window_;
};

}  // namespace talm
