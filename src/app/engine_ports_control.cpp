/*
 * Carries the window's port and synth requests to the running engine. Listing and closing act on
 * the engine directly, while opening goes through the start-up object. Synth settings and output
 * formats share one pattern: the new value is stored first, then a port that is open is closed and
 * opened again to pick it up. Whether there is a built-in synth is worked out afresh on each call
 * from the type of the MIDI backend.
 */
#include "app/engine_ports_control.h"

#include <algorithm>

#include "app/builtin_synth.h"
#include "app/startup.h"
#include "engine/midi_ports.h"
#include "synth/synth_backend.h"

namespace talm {
namespace {

PortAnswer as_pair(const PortResult& result) {
  return {result.ok, result.text};
}

}  // namespace

SynthBackend* EnginePortsControl::synth_backend() const {
  // The cast gives null when the backend is of another type, so callers must test the result
  // before using it.
  return dynamic_cast<SynthBackend*>(&talm_.engine.ports.backend());
}

PortNames EnginePortsControl::list_inputs() const {
  return list_midi_inputs(talm_.engine);
}

PortNames EnginePortsControl::list_outputs() const {
  return list_midi_outputs(talm_.engine);
}

std::optional<std::string> EnginePortsControl::unavailable_reason(const std::string& name) const {
  const SynthBackend* synth = synth_backend();
  // None is also the answer for a port that is not the synth, since no reason is tracked for those
  // here.
  if (synth == nullptr || !is_synth_port(name)) return std::nullopt;
  return synth->unavailable_reason();
}

void EnginePortsControl::check_unavailable_outputs() {
  SynthBackend* synth = synth_backend();
  // Checks again only while a reason is on record; a synth already found usable is left alone.
  if (synth != nullptr && synth->unavailable_reason()) synth->check_available();
}

SynthControl* EnginePortsControl::synth_control() {
  return synth_backend() != nullptr ? this : nullptr;
}

SynthSettings EnginePortsControl::synth_settings() const {
  return load_synth_settings(talm_.program_folder());
}

std::optional<std::string> EnginePortsControl::apply_synth_settings(const SynthSettings& settings) {
  // A sound font with a problem returns here, before anything is saved or closed, so the stored
  // settings and an open synth stay as they were.
  if (auto problem = sound_font_problem(settings.sound_font)) return problem;
  // Must come before the reopening below, because the synth reads its settings from this folder
  // when it opens.
  save_synth_settings(talm_.program_folder(), settings);
  SynthBackend* synth = synth_backend();
  if (synth == nullptr) return std::nullopt;
  // An open synth opens again, with the new settings.
  const auto open = get_active_midi_outputs(talm_.engine);
  if (std::find(open.begin(), open.end(), SYNTH_PORT_NAME) != open.end()) {
    disconnect_out(SYNTH_PORT_NAME);
    connect_out(SYNTH_PORT_NAME);
  } else {
    // A closed synth stays closed; only its availability is checked against the settings just
    // saved.
    synth->check_available();
  }
  return std::nullopt;
}

PortNames EnginePortsControl::open_inputs() const {
  return get_active_midi_inputs(talm_.engine);
}

PortNames EnginePortsControl::open_outputs() const {
  return get_active_midi_outputs(talm_.engine);
}

PortAnswer EnginePortsControl::connect_in(const std::string& name) {
  return talm_.connect_in(name);
}

PortAnswer EnginePortsControl::connect_out(const std::string& name) {
  return talm_.connect_out(name);
}

PortAnswer EnginePortsControl::disconnect_in(const std::string& name) {
  return as_pair(disconnect_midi_input_by_name(talm_.engine, name));
}

PortAnswer EnginePortsControl::disconnect_out(const std::string& name) {
  return as_pair(disconnect_midi_output_by_name(talm_.engine, name));
}

void EnginePortsControl::set_thru(bool on) {
  talm_.engine.thru.set_thru_enabled(on);
}

OutputFormat EnginePortsControl::output_format(const std::string& name) const {
  return talm_.engine.ports.output_format(name);
}

void EnginePortsControl::set_output_format(const std::string& name, const OutputFormat& format) {
  Engine& engine = talm_.engine;
  // An unchanged format stops here, so an open port is not interrupted for nothing.
  if (engine.ports.output_format(name) == format) return;
  engine.ports.set_output_format(name, format);
  // An open output takes the new format by opening again.
  const auto open = get_active_midi_outputs(engine);
  if (std::find(open.begin(), open.end(), name) == open.end()) return;
  disconnect_midi_output_by_name(engine, name);
  talm_.connect_out(name);
}

int EnginePortsControl::wheel_range(const std::string& name) const {
  return talm_.engine.ports.wheel_range(name);
}

void EnginePortsControl::set_wheel_range(const std::string& name, int semitones) {
  talm_.engine.ports.set_wheel_range(name, semitones);
}

}  // namespace talm
