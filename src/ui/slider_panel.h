// The twelve interval sliders: one vertical slider per scale step with its
// deviation above and its absolute target below, and a row of step labels.
// In the user's own tuning a drag retunes the sounding notes live; in the
// automatic modes the sliders show the deviations the engine chose.
//
// The target entries are what is sent to the engine: an apply reads all
// twelve, and an entry that does not hold a usable number blocks every apply
// until it is corrected. Moves made by the program (loading, polling, glide
// smoothing, resets) never run the handling of a user's move.
//
//   SliderPanel panel(equal_targets(), callbacks);
//   panel.set_active_scale_indices({0, 4, 7});
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "ui/relative_drag.h"
#include "ui/step_labels.h"
#include "ui/throttled_action.h"

class QLabel;
class QLineEdit;
class QMouseEvent;
class QSlider;

namespace talm {

inline constexpr int STEP_COUNT = 12;
inline constexpr double EQ_SLIDER_RANGE = 100.0;
// The slider moves in tenths of a cent.
inline constexpr int SLIDER_TICKS_PER_CENT = 10;
// A Shift-drag moves a slider one tick (0.1 cent) per pixel.
inline constexpr double FINE_DRAG_TICKS_PER_PIXEL = 1.0;
inline constexpr std::chrono::milliseconds REALTIME_APPLY_INTERVAL{30};
inline constexpr int AUTO_POLL_FIRST_MS = 400;
inline constexpr int AUTO_POLL_MS = 150;
// A target further than this from its step's equal-tempered place is taken
// for a typing slip and refused.
inline constexpr double TARGET_ENTRY_LIMIT_CENTS = 1200.0;
// A deviation within this of zero shows no sign.
inline constexpr double SIGN_THRESHOLD_CENTS = 0.05;

using StepTargets = std::vector<double>;

struct SliderCallbacks {
  // The twelve absolute targets in force.
  std::function<StepTargets()> get_current_targets;
  // Deviations by step while an automatic mode is active, else nothing.
  std::function<std::optional<StepTargets>()> get_auto_mode_offsets;
  std::function<void(const StepTargets&)> apply_custom_intervals_realtime;
  // Retunes the sounding notes; `with_window` shows the new cents on the keys.
  std::function<void(bool with_window)> retune_active_notes;
  std::function<void()> update_reference_pitches;
  // Present while the tuner window is open.
  std::function<void()> refresh_tuner_grid;
  // The keyboard view's tint of idle keys.
  std::function<void()> update_temperament_colors;
  // Whether glides are on: the polling and update_cent_entries then leave
  // the sliders to the glide smoothing.
  std::function<bool()> flux_on;
  // A drag begins: what came before it is a step of its own.
  std::function<void()> gesture_started;
  // A user's change has reached the engine and ended: a drag let go, a
  // reset, an entry, a key or wheel step. One call per undo step.
  std::function<void()> gesture_done;
};

class SliderColumn;

class SliderPanel : public QWidget {
  Q_OBJECT

 public:
  SliderPanel(StepTargets initial_targets, SliderCallbacks callbacks, QWidget* parent = nullptr,
              UiClock clock = std::chrono::steady_clock::now);
  ~SliderPanel() override;

  SliderCallbacks callbacks;

  // What the user sees.
  double slider_value(int step) const;  // cents, in tenths
  std::string value_text(int step) const;
  QColor value_colour(int step) const;  // the text colour of the value
  std::string entry_text(int step) const;
  std::string step_label(int step) const;
  // "#rrggbb" of the column's background and border.
  std::string column_colour(int step) const;
  std::string column_border(int step) const;
  bool entry_marked_invalid(int step) const;
  const std::set<int>& highlighted_steps() const { return highlighted_; }
  QSlider* slider(int step) const;
  QLineEdit* entry(int step) const;

  // The twelve entries as targets; nothing (and the bad entries marked)
  // unless every entry holds a usable number.
  std::optional<StepTargets> entry_targets();

  // The user's gestures (secondary click, with Shift for all steps).
  void reset_step(int step);
  void reset_all_steps();
  // A double-click on a slider: its target entry takes the focus, selected.
  void open_entry(int step);

  // Sends the entries to the engine at most once per 30 ms; a call inside
  // the interval is not lost but applied at its end with the newest values.
  // `force` applies at once. Returns whether it applied now.
  bool maybe_realtime_apply(bool force = false);
  bool apply_pending() const { return apply_throttle_.pending(); }
  // A slider is held down by the user.
  bool gesture_active() const;

  // Program-made changes.

  // Slider, label and entry of `step` from an absolute target; the slider
  // stops at its ends, the label shows the whole deviation.
  void set_step_target(int step, double target);
  // Slider, label, colour and sign only (not the entry): what the automatic
  // modes and glides show.
  void show_deviation(int step, double cents);
  // Entries from targets, without touching the sliders.
  void set_entry_targets(const StepTargets& targets);
  // Sliders from the entries (as far as the entries hold numbers).
  bool sync_sliders_from_entries();
  // All sliders to zero with the zero colour; entries and engine untouched.
  void reset_sliders_to_zero();

  // Recolours the twelve columns, then the signs.
  void update_eq_colors();
  void update_slider_signs();
  void set_active_scale_indices(const std::set<int>& steps, bool recolour = true);
  void set_reference_note_pcs(const std::set<int>& steps);

  // The first two characters of a step label (the sign slot follows).
  void set_step_label_base(int step, const std::string& two_chars);
  // Step names from the tonic: note names of the steps with one, numbers without.
  void label_steps_from_tonic(const std::optional<std::string>& tonic);
  // The mini view's smaller columns, or back to full size.
  void set_compact(bool mini);
  // The tonic display's labels (their sign slot is the panel's own).
  void set_step_labels(const StepLabels& labels);

  // The automatic-mode display: first poll 400 ms after the start, then
  // every 150 ms for the life of the panel. Starting twice does nothing.
  void start_auto_mode_visual();
  bool auto_mode_polling() const { return polling_started_; }
  void poll_auto_mode_offsets();

  // Number of times a user's move was handled (for tests of program moves).
  int user_moves_handled() const { return user_moves_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void on_user_move(int step);
  void on_entry_edited(int step);
  void on_user_release();
  void set_slider(int step, double cents);
  void set_label(int step, double cents);
  void set_entry(int step, double target);
  void run_realtime_apply();
  void mark_entry(int step, bool invalid);
  int step_of_slider(const QObject* object) const;
  // Shift-drags: the slider follows the pointer's travel, finely while Shift
  // is held, from the press (Shift held then) or from when Shift comes.
  bool handle_relative_drag(int step, const QMouseEvent& mouse, QEvent::Type type);

  // Marks program-made changes while they run.
  class Updating;

  std::array<SliderColumn*, STEP_COUNT> columns_{};
  std::array<QLabel*, STEP_COUNT> step_labels_{};
  std::set<int> highlighted_;
  bool eq_updating_ = false;
  int user_moves_ = 0;
  long apply_runs_ = 0;
  bool polling_started_ = false;
  std::optional<RelativeDrag> relative_drag_;
  int relative_drag_step_ = -1;
  // Whether the press that began the drag was kept from the slider.
  bool relative_drag_took_press_ = false;
  QTimer poll_timer_;
  ThrottledAction apply_throttle_;
};

// Text helpers shared with the tests: "+13.7", "-0.0" never, "413.7".
std::string signed_one_decimal(double cents);
std::string one_decimal(double value);

}  // namespace talm
