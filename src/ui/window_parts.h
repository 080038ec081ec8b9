// The parts of the main window that its helpers move, each behind a small
// interface, so that a helper knows only the parts it works on. The main
// window implements them.
#pragma once

#include <set>
#include <string>

class QWidget;

namespace talm {

// The list of sounding notes under the sliders, in the order of their
// latest note-on.
class NoteList {
 public:
  virtual ~NoteList() = default;
  // A note-on moves the note to the end; a note-off takes it out.
  virtual void note_started(int note) = 0;
  virtual void note_ended(int note) = 0;
  // Redraws the list, at most once per 50 ms plus one trailing redraw.
  virtual void request_refresh() = 0;
};

// The twelve step sliders as the engine's reports move them.
class SliderDisplay {
 public:
  virtual ~SliderDisplay() = default;
  // The step of `note` above the current tonic (its pitch class without one).
  virtual int scale_step(int note) const = 0;
  // The steps of the sounding notes, which the sliders highlight.
  virtual const std::set<int>& sounding_steps() const = 0;
  // Replaces them; `recolour` recomputes the slider colours now.
  virtual void highlight_steps(std::set<int> steps, bool recolour) = 0;
  // A glide value of a sounding note; `instant` jumps rather than glides.
  virtual void show_flux(int note, double cents, bool instant) = 0;
  // No key of `note`'s step sounds any more: in an automatic mode its slider
  // goes back to equal temperament, whatever glide it showed.
  virtual void step_fell_silent(int note) = 0;
  virtual void start_auto_mode_visual() = 0;
  virtual void reset_sliders_to_zero() = 0;
};

// What follows a change of the engine's tuning, tonic or A4.
class TuningDisplay {
 public:
  virtual ~TuningDisplay() = default;
  // Step labels, target entries and sliders, mode label, key tints.
  virtual void refresh_after_tuning_change() = 0;
  // The A4 field and the frequencies of the note list.
  virtual void refresh_after_a4_change() = 0;
  // The tonic choice of the menu and the step labels.
  virtual void sync_tonic_display() = 0;
};

// The ports the user interface counts as open, and what shows them.
class PortDisplay {
 public:
  virtual ~PortDisplay() = default;
  // Counts `name` as open; false when it already was.
  virtual bool mark_selected(bool input, const std::string& name) = 0;
  // The MIDI ports panel's lists and the MIDI status label.
  virtual void refresh_port_displays() = 0;
};

// The Groven relay panel, when there is one.
class RelayDisplay {
 public:
  virtual ~RelayDisplay() = default;
  // The engine's word on whether Groven mode is on.
  virtual void set_groven_mode_active(bool active) = 0;
};

// The animated "analysing" status line of a running analysis.
class AnalysisProgress {
 public:
  virtual ~AnalysisProgress() = default;
  // Ends the animation with `final_text`.
  virtual void stop_analyzing_ui(const std::string& final_text) = 0;
};

// The windows the main window keeps itself: the tuner and its settings, the
// relay panel; and its texts.
class WindowToggles {
 public:
  virtual ~WindowToggles() = default;
  virtual void toggle_tuner() = 0;
  virtual void toggle_tuner_settings() = 0;
  // Activates Groven mode and shows or hides the relay panel.
  virtual void toggle_groven_automat_settings() = 0;
  // Redraws the labels and every open window in the current language.
  virtual void refresh_language() = 0;
};

// The parts of the main window the mini view hides or shrinks.
struct MainWindowParts {
  QWidget* status_row = nullptr;
  QWidget* keyboard_area = nullptr;
  QWidget* slider_area = nullptr;
  QWidget* note_list = nullptr;
  QWidget* bottom_bar = nullptr;
};

}  // namespace talm
