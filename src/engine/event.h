// Messages from the engine to the main window. The window drains them on its
// own thread; the engine only posts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talm {

enum class EventKind {
  on,
  off,
  sustain,
  status,
  in_selected,
  out_selected,
  update,
  flux_update,
  tonic,
  refresh_midi_inputs,
  refresh_midi_outputs,
  analysis_done,
  port_opened,
  // Window steps of the mode activations and A4 changes, which may run on
  // any thread: the window carries them out on its own.
  flux_switch,        // flag: the flux check box follows the engine
  a4_changed,         // the A4 field and the sounding keys follow
  auto_mode_display,  // the sliders start showing an automatic mode's offsets
  sliders_to_zero,    // the sliders go to zero
  groven_mode,        // flag: the relay panel learns whether Groven plays
  tonic_display,      // the tonic display re-reads the current tonic
};

// The outcome of a queued port opening, for the displays of open ports.
struct PortOpening {
  std::string port;    // the name asked for
  bool input = false;  // an input, else an output
  bool ok = false;
  std::string message;  // the port name on success, the catalogue text otherwise
};

std::string_view event_kind_name(EventKind kind);

struct Event {
  EventKind kind = EventKind::status;
  int note = 0;                        // on, off, update, flux_update: the input note
  double cents = 0.0;                  // on, update, flux_update
  std::optional<int> variant;          // on
  int velocity = 0;                    // on
  int out_note = 0;                    // on
  bool flag = false;                   // sustain: pedal down; flux_switch, groven_mode: on
  std::string text;                    // status, in_selected, out_selected, analysis_done
  std::optional<double> target;        // update in the consonance modes: the target bend
  std::optional<PortOpening> opening;  // port_opened

  static Event of(EventKind kind) {
    Event e;
    e.kind = kind;
    return e;
  }
  static Event on(int note, double cents, std::optional<int> variant, int velocity, int out_note) {
    Event e = of(EventKind::on);
    e.note = note;
    e.cents = cents;
    e.variant = variant;
    e.velocity = velocity;
    e.out_note = out_note;
    return e;
  }
  static Event off(int note) {
    Event e = of(EventKind::off);
    e.note = note;
    return e;
  }
  static Event sustain(bool down) {
    Event e = of(EventKind::sustain);
    e.flag = down;
    return e;
  }
  static Event with_text(EventKind kind, std::string text) {
    Event e = of(kind);
    e.text = std::move(text);
    return e;
  }
  static Event status(std::string text) { return with_text(EventKind::status, std::move(text)); }
  static Event update(int note, double cents, std::optional<double> target = std::nullopt) {
    Event e = of(EventKind::update);
    e.note = note;
    e.cents = cents;
    e.target = target;
    return e;
  }
  static Event flux_update(int note, double cents) {
    Event e = of(EventKind::flux_update);
    e.note = note;
    e.cents = cents;
    return e;
  }
  static Event plain(EventKind kind) { return of(kind); }
  static Event with_flag(EventKind kind, bool flag) {
    Event e = of(kind);
    e.flag = flag;
    return e;
  }
  static Event port_opened(PortOpening opening) {
    Event e = of(EventKind::port_opened);
    e.opening = std::move(opening);
    return e;
  }
};

}  // namespace talm
