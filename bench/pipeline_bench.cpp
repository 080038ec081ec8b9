// Cost of the note pipeline: one fixed-path key press and release into an
// in-memory output, and messages per second through the worker thread.
#include <benchmark/benchmark.h>

#include <thread>

#include "engine/engine.h"
#include "engine/midi_worker.h"
#include "null_midi.h"

namespace talm {
namespace {

std::unique_ptr<Engine> equal_tempered_engine(const std::shared_ptr<MidiBackend>& backend) {
  auto engine = std::make_unique<Engine>(backend);
  std::vector<double> targets;
  for (int i = 0; i < 12; ++i) targets.push_back(100.0 * i + (i % 3) * 7.5);
  engine->tuning.set_custom_targets(targets);
  engine->tuning.set_custom_mode(true);
  engine->tuning.set_a4_hz(442.0);
  engine->ports.connect_output("Null");
  return engine;
}

void BM_FixedPathNoteOnOff(benchmark::State& state) {
  auto backend = std::make_shared<NullBackend>();
  auto engine = equal_tempered_engine(backend);
  const auto on = MidiMessage::note_on(1, 61, 100);
  const auto off = MidiMessage::note_off(1, 61, 0);
  MidiWorker worker(*engine);
  for (auto _ : state) {
    worker.handle_midi_message(nullptr, "Keys", on);
    worker.handle_midi_message(nullptr, "Keys", off);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FixedPathNoteOnOff);

// A dense stream (chords, pressure, timbre) pushed into an input and drained
// by the real worker thread; reports messages per second.
void BM_WorkerDenseStream(benchmark::State& state) {
  auto backend = std::make_shared<NullBackend>();
  auto keys = backend->add_input("Keys");
  auto engine = equal_tempered_engine(backend);
  engine->ports.connect_input("Keys");
  std::vector<MidiMessage> stream;
  for (int chord = 0; chord < 200; ++chord) {
    for (int k = 0; k < 10; ++k)
      stream.push_back(MidiMessage::note_on(1, 40 + (chord + k * 3) % 48, 90));
    for (int k = 0; k < 10; ++k)
      stream.push_back(MidiMessage::polytouch(1, 40 + (chord + k * 3) % 48, k));
    stream.push_back(MidiMessage::control_change(1, 74, chord % 128));
    for (int k = 0; k < 10; ++k)
      stream.push_back(MidiMessage::note_off(1, 40 + (chord + k * 3) % 48, 0));
  }
  std::thread worker([&] { midi_worker(*engine); });
  for (auto _ : state) {
    for (const auto& m : stream) keys->push(m);
    while (keys->pending() > 0) std::this_thread::yield();
  }
  engine->running = false;
  worker.join();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_WorkerDenseStream)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talm
