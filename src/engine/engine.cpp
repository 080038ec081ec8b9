/*
 * Connects the ports to the engine's wake-ups and window events, hands commands to the MIDI worker
 * and sends outgoing messages to the outputs. Bends are stored in last_bends without the wheel
 * offset, which is added only on sending. Code that reads a stored bend and sends it back changed,
 * as the A4 shift does, thus does not count the wheel twice.
 */
#include "engine/engine.h"

#include "engine/mpe.h"
#include "i18n/messages.h"

namespace talm {

Engine::Engine(std::shared_ptr<MidiBackend> backend, PortPrefs saved_ports,
               MIDIPorts::SavePrefs save_ports)
    : ports(std::move(backend), std::move(saved_ports), std::move(save_ports)) {
  ports.backend().set_input_wake(&worker_wake);
  ports.set_port_lost_listener([this](const std::string& name, bool input) {
    worker_wake.notify();
    port_loss_wake.notify();
    post(Event::status(_("midi_error") + " " + tr("midi_disconnected", {{"name", name}})));
    post(Event::plain(input ? EventKind::refresh_midi_inputs : EventKind::refresh_midi_outputs));
  });
}

// The listener captures `this` and the backend was given the address of worker_wake, so both are
// withdrawn before the members are destroyed.
Engine::~Engine() {
  ports.set_port_lost_listener(nullptr);
  ports.backend().set_input_wake(nullptr);
}

void Engine::post(Event event) {
  // Without a window the event is dropped, not kept for later.
  if (Gui* window = gui.load()) window->post(std::move(event));
}

// False means that the caller must make the change itself: it is already on the worker, or no
// worker is running. The push comes before the notify so that the woken worker finds the command.
bool Engine::hand_to_worker(PortCommand command) {
  if (!worker_thread.owned_elsewhere() || !running.load()) return false;
  midi_cmd_q.push(std::move(command));
  worker_wake.notify();
  return true;
}

void Engine::send_bend(int channel, double cents) {
  last_bends.set(channel, cents);
  const double played = cents + wheels.channel_offset(channel);
  ports.send_to_all([&](MidiOutputPort& port) { port.send_bend_cents(channel, played); });
}

// On each output the bend goes before the note-on, so the note starts at its pitch. With cents 14
// and a wheel offset of 200, last_bends holds 14 and 214 is sent.
void Engine::send_bend_and_note_on(int channel, double cents, int note, int velocity) {
  last_bends.set(channel, cents);
  const double played = cents + wheels.channel_offset(channel);
  const auto on = MidiMessage::note_on(mpe_voice_channel(channel), note, velocity);
  ports.send_to_all([&](MidiOutputPort& port) {
    port.send_bend_cents(channel, played);
    mpe_send_for_voice(port, channel, on);
  });
}

// The message is built once, whatever the number of outputs.
void Engine::send_note_on(int channel, int note, int velocity) {
  const auto on = MidiMessage::note_on(mpe_voice_channel(channel), note, velocity);
  ports.send_to_all([&](MidiOutputPort& port) { mpe_send_for_voice(port, channel, on); });
}

void Engine::send_note_off(int channel, int note, int velocity) {
  const auto off = MidiMessage::note_off(mpe_voice_channel(channel), note, velocity);
  ports.send_to_all([&](MidiOutputPort& port) { mpe_send_for_voice(port, channel, off); });
}

// Unlike a bend, the value is not recorded here.
void Engine::send_ch_pressure(int channel, double value) {
  ports.send_to_all([&](MidiOutputPort& port) { mpe_ch_pressure(&port, channel, value); });
}

void Engine::send_cc74(int channel, double value) {
  ports.send_to_all([&](MidiOutputPort& port) { mpe_cc74(&port, channel, value); });
}

void Engine::send_all_notes_off() {
  ports.send_to_all([](MidiOutputPort& port) { mpe_all_notes_off(&port); });
}

void Engine::send_pedal_up(std::uint16_t channels) {
  ports.send_to_all([channels](MidiOutputPort& port) { mpe_pedal_up(&port, channels); });
}

}  // namespace talm
