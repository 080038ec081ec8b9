// The tuner window: the live pitch of an audio input against the running
// tuning. A note dial with a pointer, the readouts, a pitch trace over a
// grid drawn at the tuned frequencies, a piano roll that plays reference
// notes, and retuning of a pitch class by dragging its grid line.
//
//   auto* tuner = new TunerWindow(&main_window, ref_freq_for_midi, a4_hz);
//   tuner->show();
//
// The tuner service reports on its worker thread, up to about 170 times a
// second; the window only keeps those reports and takes them all at the
// screen's pace, drawing once per frame at most.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "audio/tuner_service.h"
#include "audio/tuner_view_model.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;

namespace talm {

class NoteDial;
class PianoRoll;
class TraceCanvas;
class TunerSettingsWindow;

inline constexpr int TUNER_WINDOW_WIDTH = 1200;
inline constexpr int TUNER_WINDOW_HEIGHT = 800;
inline constexpr int TUNER_LABEL_REFRESH_MS = 400;
inline constexpr int TUNER_FIRST_DRAW_MS = 50;
inline constexpr double TUNER_FULL_REDRAW_S = 0.033;
inline constexpr double TUNER_SENSITIVITY_DB = -30.0;
inline constexpr std::size_t TUNER_PENDING_LIMIT = 4096;

struct TunerWindowOptions {
  std::function<std::vector<std::string>()> list_devices;           // default: PortAudio's inputs
  std::function<std::optional<int>(std::string_view)> parse_label;  // default: "[i] ..."
  // The device to listen to, by label; none: the default input.
  std::optional<std::string> device_label;
  int channel = 1;
  // False: no audio is opened; reports arrive only through on_update (tests).
  bool start_service = true;
};

class TunerWindow : public QWidget {
  Q_OBJECT

 public:
  using TemperamentFn = std::function<double(int)>;
  using A4Fn = std::function<double()>;

  TunerWindow(QWidget* main_window, TemperamentFn temperament_fn, A4Fn a4_fn,
              TunerWindowOptions options = {});
  ~TunerWindow() override;

  // Calls out; each is skipped when empty.
  std::function<void(int note, int duration_ms)> play_reference_note;
  std::function<void(int note)> stop_reference_note;
  // Step 0..11, absolute target; `final` on the drag's release.
  std::function<void(int step, double target, bool final)> update_interval_slider;
  std::function<void(std::map<int, double>&, std::optional<double>)> apply_learned_offsets;
  std::function<std::optional<std::string>()> get_current_tonic;
  std::function<std::string()> mode_label_text;  // read every 400 ms
  std::function<void()> recolour_keyboard;

  void set_temperament_label(const std::string& text);
  void refresh_temperament_grid();
  void toggle_audio_settings_window();
  void update_language();
  void suggest_intonation();
  void set_listening(bool on);
  void set_white_trace(bool on);
  void clear_trace();
  void set_range(int lowest, int highest);

  // Any thread: one report of the tuner service, kept for the next frame.
  void on_update(const TunerReport& report);
  // Window thread: takes every kept report and redraws what changed.
  void display_tick();

  TunerViewModel& view() { return view_; }
  TunerService* service() { return service_.get(); }
  TunerSettingsWindow* settings_window() const;
  const TunerWindowOptions& options() const { return options_; }
  // Device choice from the settings window: restarts the service.
  void choose_device(const std::string& label);
  void choose_channel(int channel);
  std::string listening_status() const;

  QLabel* temperament_lbl = nullptr;
  QLabel* note_lbl = nullptr;
  QLabel* hz_value = nullptr;
  QLabel* ref_hz_value = nullptr;
  QLabel* ref_cents_value = nullptr;
  QLabel* deviation_value = nullptr;
  QLabel* inharmonicity_value = nullptr;  // B of a held piano string
  NoteDial* dial = nullptr;
  TraceCanvas* trace_canvas = nullptr;
  PianoRoll* piano_roll = nullptr;
  QComboBox* highest_box = nullptr;
  QComboBox* lowest_box = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  void start_service();
  void show_readout();
  void show_failure(const std::string& prefix, const std::string& text);
  void on_grid_drag(int note, double start_hz, double start_y, double y, double height, bool final);
  void sync_range_boxes();

  TunerViewModel view_;
  TunerWindowOptions options_;
  std::unique_ptr<TunerService> service_;
  QPointer<TunerSettingsWindow> settings_;
  std::mutex pending_mutex_;
  struct Arrival {
    TunerReport report;
    double time_s;
  };
  std::vector<Arrival> pending_;
  std::vector<Arrival> taking_;
  QTimer frame_timer_;
  QTimer label_timer_;
  double last_full_redraw_ = -1.0;
  // Readings arrived within the redraw interval: drawn at the next frame, so
  // the last of a burst is never left off the screen.
  bool redraw_owed_ = false;
  std::vector<double> last_tuned_;
  std::pair<std::optional<int>, PitchColour> last_highlight_{};
  bool failed_ = false;
  QAbstractButton* listening_on_ = nullptr;
  QAbstractButton* listening_off_ = nullptr;
  QAbstractButton* white_on_ = nullptr;
  QAbstractButton* white_off_ = nullptr;
  QAbstractButton* settings_button_ = nullptr;
  QLabel* readout_labels_[5] = {};

 public:
  QLabel* info_lbl = nullptr;            // notices of the suggestion and of device failures
  QCheckBox* adjust_a4_check = nullptr;  // a suggestion moves A4 only when this is on
};

}  // namespace talm
