#include "engine/midi_worker.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/log.h"
#include "base/numbers.h"
#include "base/pitch.h"
#include "engine/a4_reference.h"
#include "engine/actions.h"
#include "engine/automatic_note_paths.h"
#include "engine/engine.h"
#include "engine/flux_routing.h"
#include "engine/midi_learn.h"
#include "engine/midi_thru.h"
#include "engine/mode_label.h"
#include "engine/mpe.h"
#include "engine/pitch_wheel.h"
#include "engine/relay_status.h"
#include "engine/retune.h"
#include "groven/field_relay_system.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

bool window_has_relay_panel(const Engine& engine) {
  const Gui* window = engine.gui.load();
  return window != nullptr && window->has_relay_panel();
}

// Runs a collaborator call whose failure must not disturb playing.
template <typename F>
void ignoring_failure(F&& call) {
  try {
    call();
  } catch (...) {
  }
}

// Keeps an open Groven relay panel up to date.
void report_relay_status(Engine& engine) {
  Gui* window = engine.gui.load();
  FieldRelaySystem* relay = engine.state.get_field_relay_system();
  if (window == nullptr || relay == nullptr || !window->has_relay_panel()) return;
  RelayStatus status;
  // The field the mode label names, so that label and lamps never disagree.
  if (const auto field = shown_groven_field(engine)) status.active_field = field_number(*field);
  VariantNoteSets allowed = relay->get_allowed_variants_from_field();
  status.sm_notes = std::move(allowed.sm_notes);
  status.z_notes = std::move(allowed.z_notes);
  status.sh_notes = std::move(allowed.sh_notes);
  status.active_notes = relay->get_active_pitch_classes();
  for (const auto& [note, record] : engine.active_notes.snapshot()) {
    if (record.variant)
      status.active_notes_with_variants[std::string(record.name)] = *record.variant;
  }
  window->update_groven_relay_status(status);
}

void consonance_retune(Engine& engine) {
  _retune_consonance_mode(engine, engine.gui.load());
}

// After a note stopped sounding (once per sounding key): its class count goes
// down, and when no key of the class sounds any more the class forgets its
// variant, except after an ordinary release in Groven mode.
void lower_class_count(Engine& engine, int note, bool keep_groven_variant) {
  const int pc = pitch_class(note);
  const int remaining = engine.variants.decrement(pc);
  if (remaining == 0 && !(keep_groven_variant && engine.tuning.mode_name_is("Groven"))) {
    engine.variants.set_variant(pc, std::nullopt);
  }
}

// Note-off, optional snap-back, glide state and channel freed, record gone.
void silence_note(Engine& engine, int note, const ActiveNote& record) {
  engine.send_note_off(record.channel, record.out_note);
  engine.wheels.note_ended(record.channel);
  // The glide goes first, so that no glide value can land after the snap-back.
  flux_clear_channel(engine, record.channel);
  if (engine.SNAP_BACK_ENABLED.load())
    ignoring_failure([&] { engine.send_bend(record.channel, 0.0); });
  engine.state.channels().release_voice(record.channel);
  engine.active_notes.remove(note);
  engine.post(Event::off(note));
}

struct FixedPitch {
  int out_note;
  double bend_cents;
  double shown_cents;
};

FixedPitch fixed_pitch(const Engine& engine, int note, double a4_offset) {
  const int pc = pitch_class(note);
  const auto tonic = engine.state.get_current_tonic_index();
  const int step = tonic ? pitch_class(pc - *tonic) : pc;
  const double delta = engine.tuning.get_custom_target(step) - 100.0 * step;
  // Whole semitones move the note number; the rest goes into the bend. All in
  // double and clamped before any conversion, whatever the target.
  double k = round_half_even(delta / 100.0);
  const double out = std::clamp(note + k, 0.0, 127.0);
  k = out - note;
  return {static_cast<int>(out), delta - 100.0 * k + a4_offset, delta + a4_offset};
}

}  // namespace

void MidiWorker::handle_note_on(int note, int velocity) {
  Engine& engine = engine_;
  // The engine knows a note by its number alone: whichever input struck it
  // last holds it.
  for (auto& known : known_inputs_) known.keys.reset(static_cast<std::size_t>(note));
  if (KnownInput* known = known_input(input_)) known->keys.set(static_cast<std::size_t>(note));
  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    ignoring_failure([&] { strategy->note_on(note); });
  }

  if (const auto old = engine.active_notes.remove(note)) {
    // The key sounds again at once: its class keeps its variant.
    engine.variants.decrement(pitch_class(note));
    engine.send_note_off(old->channel, old->out_note);
    flux_clear_channel(engine, old->channel);
    sustained_pending_off_.erase(note);
    engine.state.channels().release_voice(old->channel);
  }

  if (engine.state.hyper_tuning_mode()) {
    consonance_note_on(engine, note, velocity, input_);
    return;
  }

  const bool fixed = engine.tuning.is_custom_mode();
  if (fixed && !engine.state.get_current_tonic_index()) choose_variant(engine, note);

  const double a4_offset = engine.tuning.get_global_offset_cents();
  int out_note = note;
  double bend_cents = 0.0;
  double shown_cents = 0.0;
  if (fixed) {
    const FixedPitch pitch = fixed_pitch(engine, note, a4_offset);
    out_note = pitch.out_note;
    bend_cents = pitch.bend_cents;
    shown_cents = pitch.shown_cents;
    if (window_has_relay_panel(engine)) {
      if (FieldRelaySystem* relay = engine.state.get_field_relay_system())
        relay->update(relay->now());
    }
    report_relay_status(engine);
  } else {
    bend_cents = groven_bend_cents(engine, note);
    shown_cents = bend_cents;
  }

  const auto channel = engine.state.channels().take_free_voice(engine.ports.plays_extra_voices());
  if (!channel) return;  // every voice the outputs can play is taken
  engine.wheels.note_started(*channel, input_);
  flux_start_note(engine, *channel, bend_cents, out_note, velocity);

  const int pc = pitch_class(note);
  const double stored_cents = shown_cents - a4_offset;
  const auto variant = engine.variants.variant(pc);
  engine.active_notes.set(
      note, ActiveNote{note_names[pc], variant, *channel, out_note, false, stored_cents, input_});
  engine.variants.increment(pc);
  engine.post(Event::on(note, stored_cents, variant, velocity, out_note));
  report_relay_status(engine);
}

void MidiWorker::handle_note_off(int note) {
  Engine& engine = engine_;
  for (auto& known : known_inputs_) known.keys.reset(static_cast<std::size_t>(note));
  if (FieldRelaySystem* relay = engine.state.get_field_relay_system()) {
    relay->note_off(note, relay->now());
  }
  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    ignoring_failure([&] { strategy->note_off(note); });
  }

  const auto record = engine.active_notes.get(note);
  if (!record) return;

  if (engine.sustain_down.load()) {
    engine.active_notes.update(note, [](ActiveNote& r) { r.held = true; });
    sustained_pending_off_.insert(note);
    // The note sounds on: its class count goes down when the pedal ends it.
    report_relay_status(engine);
    return;
  }

  silence_note(engine, note, *record);
  lower_class_count(engine, note, true);
  consonance_retune(engine);
  report_relay_status(engine);
}

void MidiWorker::release_keys(std::bitset<128> keys) {
  // A copy: each note-off clears its key in the inputs' own sets.
  for (int note = 0; note < 128; ++note) {
    if (keys.test(static_cast<std::size_t>(note))) handle_note_off(note);
  }
}

void MidiWorker::release_input(const KnownInput& input) {
  // Keys first, then the pedal, as a player lets go: every key takes the
  // path of its note-off (relay, strategy manager, class counts, glides),
  // and a pedal another input still holds keeps their notes sounding.
  release_keys(input.keys);
  if (input.number == pedal_input_) {
    pedal_input_ = 0;
    if (engine_.sustain_down.load()) handle_sustain(0);
  }
  if (input.pedal_channels != 0) engine_.send_pedal_up(input.pedal_channels);
}

void MidiWorker::release_all_keys() {
  std::bitset<128> keys;
  for (auto& known : known_inputs_) {
    keys |= known.keys;
    known.pedal_channels = 0;
  }
  release_keys(keys);
  pedal_input_ = 0;
  if (engine_.sustain_down.load()) handle_sustain(0);
  // Notes whose input is not known (none in a normal run) end the same way.
  for (const auto& [note, record] : engine_.active_notes.snapshot()) handle_note_off(note);
  engine_.send_pedal_up(EVERY_CHANNEL);
}

void MidiWorker::follow_pedal(const MidiMessage& message) {
  // The channel the pedal reached the synthesisers on, through thru.
  const int channel = THRU_TARGET_CHANNEL.value_or(message.channel());
  const auto bit = channel_bit(channel);
  if (message.value() >= 64) {
    if (KnownInput* known = known_input(input_)) known->pedal_channels |= bit;
  } else {
    // A pedal-up from any input lifts the pedal on that channel.
    for (auto& known : known_inputs_) known.pedal_channels &= static_cast<std::uint16_t>(~bit);
  }
}

void MidiWorker::handle_sustain(int value) {
  Engine& engine = engine_;
  const bool down = value >= 64;
  if (down) pedal_input_ = input_;
  // A continuous pedal sends many values on either side of the middle: only
  // a change between down and up releases notes or retunes.
  if (engine.sustain_down.exchange(down) == down) return;
  engine.post(Event::sustain(down));

  if (!down) {
    std::set<int> pending;
    pending.swap(sustained_pending_off_);
    for (int note : pending) {
      const auto record = engine.active_notes.get(note);
      if (!record) continue;
      silence_note(engine, note, *record);
      lower_class_count(engine, note, false);
    }
  }
  consonance_retune(engine);
}

bool MidiWorker::pass_during_learn(const std::string& device, const MidiMessage& message) {
  if (releases_sounding_key(engine_, message)) {
    handle_note_off(message.note());
    return true;
  }
  if (!lifts_pedal_or_silences(message)) return false;
  handle_normally(device, message);
  return true;
}

void MidiWorker::handle_midi_message(MidiInputPort* port, const std::string& device,
                                     const MidiMessage& message) {
  Engine& engine = engine_;
  TALM_ASSERT_THREAD(engine.worker_thread);
  const MidiKind kind = message.kind();
  // A status byte where a data byte belongs means a broken stream; passed
  // on, it would reach the synthesisers as a stray status.
  if (message.has_channel()) {
    const auto bytes = message.bytes();
    if (std::any_of(bytes.begin() + 1, bytes.end(), [](std::uint8_t b) { return b > 0x7F; })) {
      return;
    }
  }

  if (engine.learn_pending()) {
    if (pass_during_learn(device, message) || kind == MidiKind::note_off) return;
    if (port != nullptr) {
      capture_midi_learn(engine, *port, device, message,
                         [this, &device](const MidiMessage& m) { pass_during_learn(device, m); });
    }
    return;
  }
  handle_normally(device, message);
}

void MidiWorker::handle_normally(const std::string& device, const MidiMessage& message) {
  Engine& engine = engine_;
  const MidiKind kind = message.kind();
  ignoring_failure([&] { pass_thru(engine, message); });
  if (kind == MidiKind::control_change && message.control() == 64) follow_pedal(message);

  bool bound = false;
  ignoring_failure([&] { bound = run_bound_action(engine, device, message); });
  if (bound) {
    const bool consumed =
        kind == MidiKind::note_on || kind == MidiKind::note_off ||
        kind == MidiKind::program_change ||
        (kind == MidiKind::control_change && (message.control() == 74 || message.control() == 64));
    if (consumed) return;
  }

  switch (kind) {
    case MidiKind::control_change:
      if (message.control() == 64) {
        handle_sustain(message.value());
      } else if (message.control() == 74) {
        engine.send_cc74(MPE_MASTER_CH, message.value());
      }
      return;
    case MidiKind::polytouch:
      if (const auto record = engine.active_notes.get(message.note())) {
        engine.send_ch_pressure(record->channel, message.value());
      }
      return;
    case MidiKind::note_on:
      if (message.velocity() > 0) {
        handle_note_on(message.note(), message.velocity());
      } else {
        handle_note_off(message.note());
      }
      return;
    case MidiKind::note_off:
      handle_note_off(message.note());
      return;
    case MidiKind::pitchwheel:
      handle_pitch_wheel(engine, input_, device, message);
      return;
    default:
      return;  // reaches the outputs through thru only
  }
}

void MidiWorker::execute_commands() {
  while (auto command = engine_.midi_cmd_q.try_pop()) {
    if (const auto* in = std::get_if<OpenInputCommand>(&*command)) {
      open_port(in->name, true, in->reopen);
    } else if (const auto* out = std::get_if<OpenOutputCommand>(&*command)) {
      open_port(out->name, false, out->reopen);
    } else if (const auto* a4 = std::get_if<SetA4Command>(&*command)) {
      set_a4_and_shift(engine_, a4->hz);
    } else if (const auto* retune = std::get_if<RetuneCommand>(&*command)) {
      Gui* window = retune->show_in_window ? engine_.gui.load() : nullptr;
      if (retune->kind == RetuneCommand::Kind::fixed) {
        retune_active_notes(engine_, window);
      } else {
        retune_active_notes_groven(engine_, window);
      }
    } else if (const auto* release = std::get_if<ReleaseAllKeysCommand>(&*command)) {
      release_all_keys();
      if (release->done) release->done->set_value();
    }
  }
}

void MidiWorker::open_port(const std::string& name, bool input, bool reopen) {
  const PortResult result =
      input ? engine_.ports.connect_input(name) : engine_.ports.connect_output(name);
  if (result.ok && !input) {
    // The port just opened, whichever output is the primary one; a port
    // that reports its listeners is set up as each comes.
    engine_.ports.send_to(name, [](MidiOutputPort& port) {
      if (!port.reports_listeners()) mpe_prepare_output(&port);
    });
  }
  if (reopen && !result.ok) {
    log_warning("MIDIWorker", "A returning MIDI port did not open", nullptr,
                {{"name", name}, {"error", result.text}});
    return;
  }
  engine_.post(Event::port_opened({name, input, result.ok, result.text}));
  const std::string line = _(input ? "midi_input_short" : "midi_output_short") + ": " + result.text;
  if (result.ok) {
    // A return is shown in the status row, in place of the loss it ends;
    // other openings are counted in the bottom bar.
    engine_.post(Event::status(
        reopen ? tr(input ? "midi_input_reopened" : "midi_output_reopened", {{"name", name}})
               : line));
    engine_.post(
        Event::with_text(input ? EventKind::in_selected : EventKind::out_selected, result.text));
  } else {
    // Shown as an error, and every display of open ports drops the name.
    engine_.post(Event::status(_("midi_error") + " " + line));
    engine_.post(
        Event::plain(input ? EventKind::refresh_midi_inputs : EventKind::refresh_midi_outputs));
  }
}

int MidiWorker::input_number(const std::string& name) {
  for (const auto& known : known_inputs_) {
    if (known.name == name) return known.number;
  }
  KnownInput input;
  input.name = name;
  input.number = ++last_input_number_;
  known_inputs_.push_back(std::move(input));
  return last_input_number_;
}

MidiWorker::KnownInput* MidiWorker::known_input(int number) {
  for (auto& known : known_inputs_) {
    if (known.number == number) return &known;
  }
  return nullptr;
}

void MidiWorker::follow_inputs(const MIDIPorts::InputSnapshot& inputs) {
  engine_.ports.drop_failed_outputs();
  // An input that is no longer open (closed, unplugged, its server gone)
  // releases the keys played on it and lifts its pedal.
  for (std::size_t i = 0; i < known_inputs_.size();) {
    const std::string& name = known_inputs_[i].name;
    const bool open =
        std::any_of(inputs.begin(), inputs.end(), [&](const auto& in) { return in.first == name; });
    if (open) {
      ++i;
      continue;
    }
    const KnownInput lost = known_inputs_[i];
    known_inputs_.erase(known_inputs_.begin() + static_cast<std::ptrdiff_t>(i));
    dropped_seen_.erase(lost.name);
    release_input(lost);
  }
}

void MidiWorker::report_dropped(const std::string& name, const MidiInputPort& port) {
  const std::uint64_t dropped = port.dropped_messages();
  std::uint64_t& seen = dropped_seen_[name];
  if (dropped <= seen) return;
  log_warning("MIDIWorker", "MIDI input arrived faster than it could be handled; messages lost",
              nullptr,
              {{"port", name},
               {"lost", static_cast<std::int64_t>(dropped - seen)},
               {"lost_in_all", static_cast<std::int64_t>(dropped)}});
  engine_.post(Event::status(_("midi_error") + " " + name + ": " +
                             tr("midi_messages_lost", {{"count", std::to_string(dropped)}})));
  seen = dropped;
}

std::chrono::milliseconds MidiWorker::run_pass() {
  const auto pause = handle_pass();
  // A busy output's backlog is retried soon, whatever else comes.
  bool backlog = false;
  ignoring_failure([&] { backlog = engine_.ports.send_backlogs(); });
  return backlog ? std::min(pause, WORKER_PASS_PAUSE) : pause;
}

std::chrono::milliseconds MidiWorker::handle_pass() {
  TALM_ASSERT_THREAD(engine_.worker_thread);
  if (stopped()) return WORKER_IDLE_PAUSE;
  try {
    execute_commands();
    engine_.ports.greet_new_listeners([](MidiOutputPort& port) { mpe_prepare_output(&port); });

    engine_.ports.drop_failed_inputs();
    const auto inputs = engine_.ports._get_input_snapshot();
    follow_inputs(inputs);
    if (inputs.empty()) return WORKER_IDLE_PAUSE;

    const bool pending = engine_.learn_pending();
    const bool learn_started = pending && !learn_was_active_;
    learn_was_active_ = pending;
    if (learn_started) {
      // What was played before learn began must not be learned; releases
      // of sounding keys still end their notes.
      for (const auto& [name, port] : inputs) {
        const std::string device = name.empty() ? "*" : name;
        input_ = input_number(name);
        ignoring_failure([&, &port = port] {
          for (const auto& message : port->read_pending()) pass_during_learn(device, message);
        });
      }
      input_ = 0;
      return WORKER_LEARN_FLUSH_PAUSE;
    }

    bool all_announce = true;
    for (const auto& [name, port] : inputs) {
      all_announce = all_announce && port->announces_arrivals();
      std::vector<MidiMessage> messages;
      ignoring_failure([&, &port = port] { messages = port->read_pending(); });
      const std::string device = name.empty() ? "*" : name;
      input_ = input_number(name);
      for (const auto& message : messages) {
        handle_midi_message(port.get(), device, message);
        if (learn_was_active_ && !engine_.learn_pending()) learn_was_active_ = false;
      }
      report_dropped(name, *port);
    }
    input_ = 0;
    if (all_announce) return WORKER_WOKEN_PAUSE;
  } catch (const std::exception& e) {
    ++failures_;
    log_error("MIDIWorker", "Unhandled failure in the MIDI worker", &e, {{"count", failures_}});
    if (stopped()) give_up();
  } catch (...) {
    ++failures_;
    log_error("MIDIWorker", "Unhandled failure in the MIDI worker", nullptr,
              {{"count", failures_}});
    if (stopped()) give_up();
  }
  return WORKER_PASS_PAUSE;
}

bool MidiWorker::stopped() const {
  return failures_ >= WORKER_MAX_FAILURES;
}

void MidiWorker::give_up() {
  log_error("MIDIWorker", "The MIDI worker stopped after repeated failures; restart Talm");
  engine_.post(Event::status(_("midi_error") + " " + _("midi_worker_stopped")));
  ignoring_failure([&] { engine_.send_all_notes_off(); });
}

void MidiWorker::run() {
  engine_.worker_thread.claim();
  while (engine_.running.load() && !stopped()) {
    const auto pause = run_pass();
    if (stopped()) break;
    // Input, a failing port or a queued command ends the wait early.
    engine_.worker_wake.wait_for(pause);
  }
  engine_.worker_thread.release();
}

void midi_worker(Engine& engine) {
  MidiWorker(engine).run();
}

}  // namespace talm
