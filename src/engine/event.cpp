/*
 * Maps each event kind to a fixed name spelled like its enumerator. The views point at string
 * literals, so they stay valid for the whole run and callers need not copy them.
 */
#include "engine/event.h"

namespace talm {

std::string_view event_kind_name(EventKind kind) {
  // There is no default label, so a compiler that checks enum switches can warn when a new kind
  // has no name here.
  switch (kind) {
    case EventKind::on:
      return "on";
    case EventKind::off:
      return "off";
    case EventKind::sustain:
      return "sustain";
    case EventKind::status:
      return "status";
    case EventKind::in_selected:
      return "in_selected";
    case EventKind::out_selected:
      return "out_selected";
    case EventKind::update:
      return "update";
    case EventKind::flux_update:
      return "flux_update";
    case EventKind::tonic:
      return "tonic";
    case EventKind::refresh_midi_inputs:
      return "refresh_midi_inputs";
    case EventKind::refresh_midi_outputs:
      return "refresh_midi_outputs";
    case EventKind::analysis_done:
      return "analysis_done";
    case EventKind::port_opened:
      return "port_opened";
    case EventKind::flux_switch:
      return "flux_switch";
    case EventKind::a4_changed:
      return "a4_changed";
    case EventKind::auto_mode_display:
      return "auto_mode_display";
    case EventKind::sliders_to_zero:
      return "sliders_to_zero";
    case EventKind::groven_mode:
      return "groven_mode";
    case EventKind::tonic_display:
      return "tonic_display";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; it shares the name of
  // the kind a default Event carries.
  return "status";
}

}  // namespace talm
