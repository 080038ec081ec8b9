#include "ui/event_handler.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <QTimer>

#include "base/log.h"
#include "i18n/messages.h"
#include "ui/file_operations.h"
#include "ui/keyboard_gui.h"
#include "ui/keyboard_view.h"
#include "ui/status_filter.h"

namespace talm {
namespace {

double wall_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

EventHandler::EventHandler(KeyboardGUI& window)
    : window_(window),
      sustain_label_(
          &window, SUSTAIN_LABEL_THROTTLE,
          [this] {
            if (sustain_state_)
              window_.show_status(_(*sustain_state_ ? "sustain_on" : "sustain_off"));
          },
          [&window] { return window.clock(); }) {}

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
      window_.refresh_midi_port_displays();
      break;
    case EventKind::port_opened:
      break;  // the status and selection events that follow it say the same
    case EventKind::flux_switch:
      window_.flux_var.set(event.flag);
      break;
    case EventKind::a4_changed:
      window_.refresh_after_a4_change();
      break;
    case EventKind::auto_mode_display:
      window_.start_auto_mode_visual();
      break;
    case EventKind::sliders_to_zero:
      window_.reset_sliders_to_zero();
      break;
    case EventKind::groven_mode:
      window_.set_groven_mode_active(event.flag);
      break;
    case EventKind::tonic_display:
      window_.sync_tonic_display();
      break;
  }
}

void EventHandler::on_note_on(const Event& event) {
  window_.keyboard_view->note_on(event.note, event.cents, event.variant, event.velocity,
                                 event.out_note, wall_clock_seconds());
  auto& order = window_.order;
  order.erase(std::remove(order.begin(), order.end(), event.note), order.end());
  order.push_back(event.note);
  window_.request_active_list_refresh();
  // A step that starts sounding recolours at once; repeated notes of a
  // sounding step at most once per 50 ms.
  const bool new_step = window_.active_scale_indices.insert(window_.scale_step(event.note)).second;
  const auto now = window_.clock();
  highlight_steps(new_step || !last_slider_recolour_ ||
                  now - *last_slider_recolour_ > SLIDER_RECOLOUR_THROTTLE);
}

void EventHandler::highlight_steps(bool recolour) {
  if (recolour) last_slider_recolour_ = window_.clock();
  if (window_.slider_highlight) window_.slider_highlight(window_.active_scale_indices, recolour);
}

void EventHandler::on_note_off(const Event& event) {
  window_.keyboard_view->note_off(event.note);
  auto& order = window_.order;
  order.erase(std::remove(order.begin(), order.end(), event.note), order.end());
  window_.request_active_list_refresh();
  const int step = window_.scale_step(event.note);
  const bool step_still_sounds =
      std::any_of(window_.active_info.begin(), window_.active_info.end(),
                  [&](const auto& entry) { return window_.scale_step(entry.first) == step; });
  if (!step_still_sounds) {
    window_.active_scale_indices.erase(step);
    highlight_steps(true);
  }
}

void EventHandler::on_sustain(bool down) {
  sustain_state_ = down;
  sustain_label_.request();
}

void EventHandler::on_status(const std::string& text) {
  if (is_midi_port_notice(text)) return;
  // A port error that follows another closely (an input and an output that
  // both fail at start) is shown beside it rather than over it.
  const auto now = window_.clock();
  const std::string error_prefix = _("midi_error");
  const bool error = !error_prefix.empty() && text.starts_with(error_prefix);
  if (error && last_error_notice_ && now - *last_error_notice_ < ERROR_NOTICE_JOIN_WINDOW &&
      window_.status_text().starts_with(error_prefix) &&
      window_.status_text().find(text) == std::string::npos) {
    window_.show_status(window_.status_text() + " | " + text);
  } else {
    window_.show_status(text);
  }
  if (error) last_error_notice_ = now;
}

void EventHandler::on_update(const Event& event) {
  window_.keyboard_view->update_note(event.note, event.cents);
  window_.request_active_list_refresh();
  if (window_.flux_slider_update) window_.flux_slider_update(event.note, event.cents, true);
}

void EventHandler::on_flux_update(int note, double cents) {
  pending_flux_[note] = cents;
  if (flux_batch_scheduled_) return;
  flux_batch_scheduled_ = true;
  QTimer::singleShot(FLUX_BATCH_MS, &window_, [this] { run_flux_batch(); });
}

void EventHandler::run_flux_batch() {
  flux_batch_scheduled_ = false;
  std::map<int, double> batch;
  batch.swap(pending_flux_);
  if (!window_.flux_slider_update) return;
  for (const auto& [note, cents] : batch) {
    try {
      window_.flux_slider_update(note, cents, false);
    } catch (const std::exception&) {
      // One note's slider failing must not hold back the others.
    }
  }
}

void EventHandler::on_tonic() {
  window_.refresh_after_tuning_change();
}

void EventHandler::on_analysis_done(const std::string& text) {
  const std::string shown = text.empty() ? _("status_analysis_done") : text;
  try {
    window_.file_operations().stop_analyzing_ui(shown);
  } catch (const std::exception&) {
    window_.show_status(shown);
  }
}

void EventHandler::on_port_selected(bool input, const std::string& name) {
  if (name.empty()) return;
  auto& selected = input ? window_.selected_midi_ins : window_.selected_midi_outs;
  if (!selected.insert(name).second) return;
  window_.refresh_midi_port_displays();
}

}  // namespace talm
