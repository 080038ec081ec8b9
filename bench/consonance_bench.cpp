// Cost of the consonance modes: the strict and mild solves for chords of 2, 6
// and 15 notes, and a key struck and released over 14 sounding notes in
// strict mode (each event re-solves and retunes the whole chord), and a Groven
// key through the worker.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/midi_worker.h"
#include "engine/mode_activation.h"
#include "groven/field_relay_system.h"
#include "null_midi.h"
#include "tuning/adaptive_tuner.h"

namespace talm {
namespace {

std::vector<int> chord_of(int size) {
  std::vector<int> notes;
  for (int i = 0; i < size; ++i) notes.push_back(36 + i * 4 + (i % 3));
  return notes;
}

void BM_SolveTotal(benchmark::State& state) {
  AdaptiveTuner tuner;
  const auto notes = chord_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tuner.solve_total(notes));
}
BENCHMARK(BM_SolveTotal)->Arg(2)->Arg(6)->Arg(15);

void BM_SolveMild(benchmark::State& state) {
  AdaptiveTuner tuner;
  const auto notes = chord_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tuner.solve(notes));
}
BENCHMARK(BM_SolveMild)->Arg(2)->Arg(6)->Arg(15);

// Strikes `held`, then times one more key struck and released over them.
void time_key_over(Engine& engine, const std::vector<int>& held, int key, benchmark::State& state) {
  for (int note : held) {
    handle_midi_message(engine, nullptr, "Keys", MidiMessage::note_on(1, note, 90));
  }
  const auto on = MidiMessage::note_on(1, key, 100);
  const auto off = MidiMessage::note_off(1, key, 0);
  for (auto _ : state) {
    handle_midi_message(engine, nullptr, "Keys", on);
    handle_midi_message(engine, nullptr, "Keys", off);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

void BM_StrictNoteOnOffOver14Notes(benchmark::State& state) {
  auto backend = std::make_shared<NullBackend>();
  Engine engine(backend);
  engine.ports.connect_output("Null");
  activate_harm_min_total(engine, nullptr, /*skip_save=*/true);
  engine.FLUX_ENABLED = false;
  time_key_over(engine, chord_of(14), 101, state);
}
BENCHMARK(BM_StrictNoteOnOffOver14Notes);

// One Groven key struck and released over three sounding keys: the relay
// system's note-on and update, the variant choice and the send.
void BM_GrovenNoteOnOffOverThreeNotes(benchmark::State& state) {
  auto backend = std::make_shared<NullBackend>();
  Engine engine(backend);
  engine.ports.connect_output("Null");
  FieldRelaySystem relay;
  relay.set_active_field(PitchField::RF1);
  engine.state.set_field_relay_system(&relay);
  activate_groven_auto(engine, nullptr, false, /*skip_save=*/true);
  time_key_over(engine, {48, 52, 55}, 64, state);
  engine.state.set_field_relay_system(nullptr);
}
BENCHMARK(BM_GrovenNoteOnOffOverThreeNotes);

}  // namespace
}  // namespace talm
