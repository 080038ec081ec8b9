/*
 * Passes each engine event on to the window part that shows it. Note events go to the keyboard
 * first, then to the note list and the sliders, because the release handling reads the table of
 * sounding notes afterwards. Frequent events are thinned in three ways: the pedal text is
 * throttled, glide values are gathered per note and drawn in batches, and recolouring for repeated
 * notes is rate limited.
 */
#include "ui/event_handler.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <QTimer>

#include "base/log.h"
#include "i18n/messages.h"
#include "ui/keyboard_view.h"
#include "ui/status_filter.h"
#include "ui/status_line.h"

namespace talm {
namespace {

// Wall time, used only to stamp notes; the throttles measure with parts_.clock(), whose steady
// time does not jump when the system clock is set.
double wall_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// sustain_label_ is built from parts_, so parts_ must stay declared before it. Its callbacks
// capture this, so the handler must stay at one address.
EventHandler::EventHandler(Parts parts)
    : parts_(std::move(parts)),
      sustain_label_(
          &parts_.context, SUSTAIN_LABEL_THROTTLE,
          [this] {
            // The state is read when the text is shown, not when it was requested, so a quick
            // press and release ends on the latest state.
            if (sustain_state_)
              parts_.status.show_status(_(*sustain_state_ ? "sustain_on" : "sustain_off"));
          },
          [this] { return parts_.clock(); }) {}

void EventHandler::handle(const Event& event) {
  switch (event.kind) {
    case EventKind::on:
      on_note_on(event);
      break;
    case EventKind::off:
      on_note_off(event);
      break;
    case EventKind::sustain:
      on_sustain(event.flag);
      break;
    case EventKind::status:
      on_status(event.text);
      break;
    case EventKind::update:
      on_update(event);
      break;
    case EventKind::flux_update:
      on_flux_update(event.note, event.cents);
      break;
    case EventKind::tonic:
      on_tonic();
      break;
    case EventKind::analysis_done:
      on_analysis_done(event.text);
      break;
    case EventKind::in_selected:
      on_port_selected(true, event.text);
      break;
    case EventKind::out_selected:
      on_port_selected(false, event.text);
      break;
    case EventKind::refresh_midi_inputs:
    case EventKind::refresh_midi_outputs:
      parts_.ports.refresh_port_displays();
      break;
    case EventKind::port_opened:
      break;  // the status and selection events that follow it say the same
    case EventKind::flux_switch:
      parts_.flux_switch.set(event.flag);
      break;
    case EventKind::a4_changed:
      parts_.tuning.refresh_after_a4_change();
      break;
    case EventKind::auto_mode_display:
      parts_.sliders.start_auto_mode_visual();
      break;
    case EventKind::sliders_to_zero:
      parts_.sliders.reset_sliders_to_zero();
      break;
    case EventKind::groven_mode:
      parts_.relay.set_groven_mode_active(event.flag);
      break;
    case EventKind::tonic_display:
      parts_.tuning.sync_tonic_display();
      break;
  }
}

void EventHandler::on_note_on(const Event& event) {
  parts_.keyboard.note_on(event.note, event.cents, event.variant, event.velocity, event.out_note,
                          wall_clock_seconds());
  parts_.note_list.note_started(event.note);
  parts_.note_list.request_refresh();
  // A step that starts sounding recolours at once; repeated notes of a
  // sounding step at most once per 50 ms.
  std::set<int> steps = parts_.sliders.sounding_steps();
  // insert().second is true only when the step was missing from the set, so a second note on a
  // sounding step counts as a repeat.
  const bool new_step = steps.insert(parts_.sliders.scale_step(event.note)).second;
  const auto now = parts_.clock();
  // With a recolour at 0 ms, a repeat at 30 ms only hands over the steps, while one at 60 ms
  // recolours again. The first note recolours regardless, as no time is stored yet.
  highlight_steps(std::move(steps), new_step || !last_slider_recolour_ ||
                                        now - *last_slider_recolour_ > SLIDER_RECOLOUR_THROTTLE);
}

void EventHandler::highlight_steps(std::set<int> steps, bool recolour) {
  // Only real recolours move the time; otherwise a fast run of repeats would keep pushing the next
  // one away.
  if (recolour) last_slider_recolour_ = parts_.clock();
  parts_.sliders.highlight_steps(std::move(steps), recolour);
}

void EventHandler::on_note_off(const Event& event) {
  parts_.keyboard.note_off(event.note);
  parts_.note_list.note_ended(event.note);
  parts_.note_list.request_refresh();
  const int step = parts_.sliders.scale_step(event.note);
  // Asked after the keyboard has handled the release: another note in the table on the same step
  // keeps that step lit.
  const bool step_still_sounds = std::any_of(
      parts_.sounding.begin(), parts_.sounding.end(),
      [&](const auto& entry) { return parts_.sliders.scale_step(entry.first) == step; });
  if (!step_still_sounds) {
    parts_.sliders.step_fell_silent(event.note);
    std::set<int> steps = parts_.sliders.sounding_steps();
    // The set may still hold the step that fell silent, so it is taken out before the highlight is
    // redrawn.
    steps.erase(step);
    highlight_steps(std::move(steps), true);
  }
}

void EventHandler::on_sustain(bool down) {
  // Stored before the request, because the label's callback reads it and may run at once.
  sustain_state_ = down;
  sustain_label_.request();
}

void EventHandler::on_status(const std::string& text) {
  if (is_midi_port_notice(text)) return;
  // A port error that follows another closely (an input and an output that
  // both fail at start) is shown beside it rather than over it.
  const auto now = parts_.clock();
  const std::string error_prefix = _("midi_error");
  // Every text starts with an empty prefix, so without the first test an empty translation would
  // make each status an error.
  const bool error = !error_prefix.empty() && text.starts_with(error_prefix);
  const std::string shown = parts_.status.status_text();
  // Errors at 0 s and 3 s give "first | second". The shown text must still begin with the error
  // prefix, so an error is not joined to some other status that came between, and a text already
  // on the line is not added again.
  if (error && last_error_notice_ && now - *last_error_notice_ < ERROR_NOTICE_JOIN_WINDOW &&
      shown.starts_with(error_prefix) && shown.find(text) == std::string::npos) {
    parts_.status.show_status(shown + " | " + text);
  } else {
    parts_.status.show_status(text);
  }
  // Each error restarts the window, so errors at 0, 4 and 8 s can all be joined.
  if (error) last_error_notice_ = now;
}

void EventHandler::on_update(const Event& event) {
  parts_.keyboard.update_note(event.note, event.cents);
  parts_.note_list.request_refresh();
  parts_.sliders.show_flux(event.note, event.cents, true);
}

void EventHandler::on_flux_update(int note, double cents) {
  // The newest value per note wins: three values for note 60 before the batch runs cost one slider
  // update, with the last value.
  pending_flux_[note] = cents;
  if (flux_batch_scheduled_) return;
  flux_batch_scheduled_ = true;
  QTimer::singleShot(FLUX_BATCH_MS, &parts_.context, [this] { run_flux_batch(); });
}

void EventHandler::run_flux_batch() {
  // The flag is cleared and the map emptied before drawing, so a value that arrives during the
  // loop schedules a new batch and does not touch the map being walked.
  flux_batch_scheduled_ = false;
  std::map<int, double> batch;
  batch.swap(pending_flux_);
  for (const auto& [note, cents] : batch) {
    try {
      parts_.sliders.show_flux(note, cents, false);
    } catch (const std::exception&) {
      // One note's slider failing must not hold back the others.
    }
  }
}

void EventHandler::on_tonic() {
  parts_.tuning.refresh_after_tuning_change();
}

void EventHandler::on_analysis_done(const std::string& text) {
  const std::string shown = text.empty() ? _("status_analysis_done") : text;
  try {
    parts_.analysis.stop_analyzing_ui(shown);
  } catch (const std::exception&) {
    // If the progress display throws, the result still reaches the status line.
    parts_.status.show_status(shown);
  }
}

void EventHandler::on_port_selected(bool input, const std::string& name) {
  if (name.empty()) return;
  // The displays are redrawn only when mark_selected() returns true.
  if (parts_.ports.mark_selected(input, name)) parts_.ports.refresh_port_displays();
}

}  // namespace talm
