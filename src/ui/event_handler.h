// Handles the events the engine posts to the main window, one at a time on
// the window thread: notes into the sounding-note table and list, the pedal
// into the status line (throttled), glide values batched for the sliders,
// status texts without the port notices, port selections into the MIDI
// status label.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/event.h"
#include "ui/active_info.h"
#include "ui/observable.h"
#include "ui/throttled_action.h"
#include "ui/window_parts.h"

class QObject;

namespace talm {

class KeyboardView;
class StatusLine;

inline constexpr std::chrono::milliseconds SUSTAIN_LABEL_THROTTLE{50};
inline constexpr int FLUX_BATCH_MS = 33;
inline constexpr std::chrono::milliseconds SLIDER_RECOLOUR_THROTTLE{50};
// Port errors arriving this close together are shown side by side.
inline constexpr std::chrono::seconds ERROR_NOTICE_JOIN_WINDOW{5};

class EventHandler {
 public:
  // The parts of the window the events move; all outlive the handler.
  struct Parts {
    QObject& context;  // the timers run on its thread and stop with it
    UiClock clock;
    KeyboardView& keyboard;
    const ActiveInfo& sounding;  // the keyboard's table of sounding notes
    NoteList& note_list;
    SliderDisplay& sliders;
    StatusLine& status;
    TuningDisplay& tuning;
    PortDisplay& ports;
    RelayDisplay& relay;
    AnalysisProgress& analysis;
    Observable<bool>& flux_switch;
  };

  explicit EventHandler(Parts parts);

  // May throw; the pump drops the event and goes on.
  void handle(const Event& event);

  bool flux_batch_scheduled() const { return flux_batch_scheduled_; }
  // The pedal state last reported, if any.
  std::optional<bool> sustain_state() const { return sustain_state_; }

 private:
  void on_note_on(const Event& event);
  void on_note_off(const Event& event);
  void on_sustain(bool down);
  void on_status(const std::string& text);
  void on_update(const Event& event);
  void on_flux_update(int note, double cents);
  void on_tonic();
  void on_analysis_done(const std::string& text);
  void on_port_selected(bool input, const std::string& name);
  void run_flux_batch();
  void highlight_steps(std::set<int> steps, bool recolour);

  Parts parts_;
  std::optional<bool> sustain_state_;
  ThrottledAction sustain_label_;
  std::map<int, double> pending_flux_;
  bool flux_batch_scheduled_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_slider_recolour_;
  std::optional<std::chrono::steady_clock::time_point> last_error_notice_;
};

}  // namespace talm
