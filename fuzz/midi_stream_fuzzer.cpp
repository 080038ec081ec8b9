// The MIDI byte stream into the worker, through an in-memory input, mixed
// with what the window does meanwhile: mode switches, A4 changes, ports
// closed and opened again. At the end every key and pedal is released; then
// nothing may sound on the output, every member channel is free, and every
// byte sent is valid MIDI.
//
// The input is a list of chunks, each led by one byte: its top three bits
// say what the chunk is, the low five bits a length or an argument.
//   0-4  a message of that many following bytes (0 to 31, any bytes at all)
//   5    one pass of the worker
//   6    a mode switch (the argument picks the mode)
//   7    a port operation or an A4 change (the argument picks which)
#include <array>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "engine/midi_ports.h"
#include "engine/midi_worker.h"
#include "engine/mode_activation.h"
#include "fuzz_support.h"
#include "groven/field_relay_system.h"
#include "midi/backends/memory_midi.h"
#include "midi/midi_message.h"

namespace {

using namespace talm;

void switch_mode(Engine& engine, int which) {
  switch (which % 6) {
    case 0:
      temper_intervals_12tet(engine, nullptr, true);
      break;
    case 1:
      activate_groven_auto(engine, nullptr);
      break;
    case 2:
      activate_harm_min(engine, nullptr, true);
      break;
    case 3:
      activate_harm_min_total(engine, nullptr, true);
      break;
    case 4:
      select_temperament(engine, "Werckmeister III", nullptr);
      break;
    default:
      engine.state.set_current_tonic(which % 2 ? std::optional<std::string>("F#") : std::nullopt);
  }
}

void port_operation(Engine& engine, int which) {
  switch (which % 8) {
    case 0:
      disconnect_midi_output_by_name(engine, "Synth");
      break;
    case 1:
      open_midi_output_by_name(engine, "Synth");
      break;
    case 2:
      disconnect_midi_input_by_name(engine, "Keys");
      break;
    case 3:
      open_midi_input_by_name(engine, "Keys");
      break;
    default:
      set_a4_and_shift(engine, 250.0 + 10.0 * which);
      break;  // also outside 300-500
  }
}

// Note and channel of every note-on still sounding, by replaying the wire.
std::set<std::pair<int, int>> still_sounding(const std::vector<MidiMessage>& sent) {
  std::set<std::pair<int, int>> sounding;
  for (const auto& m : sent) {
    for (std::uint8_t b : m.bytes().subspan(1)) {
      if (m.kind() != MidiKind::sysex && b > 0x7F)
        fuzz::fail("a data byte above 127 was sent: " + m.describe());
    }
    if (m.kind() == MidiKind::note_on && m.velocity() > 0) {
      sounding.insert({m.channel(), m.note()});
    } else if (m.kind() == MidiKind::note_on || m.kind() == MidiKind::note_off) {
      sounding.erase({m.channel(), m.note()});
    } else if (m.kind() == MidiKind::control_change && (m.control() == 123 || m.control() == 120)) {
      std::erase_if(sounding, [&](const auto& p) { return p.first == m.channel(); });
    }
  }
  return sounding;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto backend = std::make_shared<MemoryMidiBackend>();
  auto keys = backend->add_input("Keys");
  auto synth = backend->add_output("Synth");
  Engine engine(backend);
  FieldRelaySystem relay;
  relay.set_active_field(PitchField::RF1);
  engine.state.set_field_relay_system(&relay);
  engine.ports.connect_input("Keys");
  engine.ports.connect_output("Synth");
  temper_intervals_12tet(engine, nullptr, true);
  MidiWorker worker(engine);

  const std::span<const std::uint8_t> input(data, size);
  std::size_t at = 0;
  while (at < input.size() && !worker.stopped()) {
    const int kind = input[at] >> 5;
    const int arg = input[at] & 0x1F;
    ++at;
    if (kind <= 4) {
      const std::size_t length = std::min<std::size_t>(arg, input.size() - at);
      keys->push(MidiMessage(input.subspan(at, length)));
      at += length;
    } else if (kind == 5) {
      worker.run_pass();
    } else if (kind == 6) {
      worker.run_pass();
      switch_mode(engine, arg);
    } else {
      worker.run_pass();
      port_operation(engine, arg);
    }
  }
  if (worker.stopped()) fuzz::fail("the worker gave up");

  // Every key and pedal up, through a working input and output.
  open_midi_input_by_name(engine, "Keys");
  open_midi_output_by_name(engine, "Synth");
  worker.run_pass();
  // The worker keys notes by number whatever their channel.
  keys->push(MidiMessage::control_change(1, 64, 0));
  for (int note = 0; note < 128; ++note) keys->push(MidiMessage::note_off(1, note, 0));
  while (keys->pending() > 0) worker.run_pass();

  if (!engine.active_notes.empty())
    fuzz::fail("notes left in the table after every key was released");
  if (engine.state.channels().free_count() != 15) fuzz::fail("member channels left taken");
  if (!still_sounding(synth->sent()).empty()) fuzz::fail("a note still sounds on the output");
  engine.state.set_field_relay_system(nullptr);
  return 0;
}
