// Handles the events the engine posts to the main window, one at a time on
// the window thread: notes into the sounding-note table and list, the pedal
// into the status line (throttled), glide values batched for the sliders,
// status texts without the port notices, port selections into the MIDI
// status label.
#pragma once

#include <chrono>
#include <map>
#include <optional>

#include "engine/event.h"
#include "ui/throttled_action.h"

namespace talm {

class KeyboardGUI;

inline constexpr std::chrono::milliseconds SUSTAIN_LABEL_THROTTLE{50};
inline constexpr int FLUX_BATCH_MS = 33;
inline constexpr std::chrono::milliseconds SLIDER_RECOLOUR_THROTTLE{50};

class EventHandler {
 public:
  explicit EventHandler(KeyboardGUI& window);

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
  void highlight_steps(bool recolour);

  KeyboardGUI& window_;
  std::optional<bool> sustain_state_;
  ThrottledAction sustain_label_;
  std::map<int, double> pending_flux_;
  bool flux_batch_scheduled_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_slider_recolour_;
  std::optional<std::chrono::steady_clock::time_point> last_error_notice_;
};

}  // namespace talm
