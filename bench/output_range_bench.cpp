// Cost of a fixed-path key press and release with outputs at their own bend
// ranges, against the same outputs at the engine's range and against one
// output: the price of the per-output range.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/midi_worker.h"
#include "null_midi.h"

namespace talm {
namespace {

void play_key(benchmark::State& state, const std::vector<int>& ranges) {
  auto engine = std::make_unique<Engine>(std::make_shared<NullBackend>());
  std::vector<double> targets;
  for (int i = 0; i < 12; ++i) targets.push_back(100.0 * i + (i % 3) * 7.5);
  engine->tuning.set_custom_targets(targets);
  engine->tuning.set_custom_mode(true);
  engine->tuning.set_a4_hz(415.0);  // -101 cents: range 2 moves notes
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const std::string name = "out" + std::to_string(i);
    engine->ports.set_output_format(name, {ranges[i], false});
    engine->ports.connect_output(name);
  }
  const auto on = MidiMessage::note_on(1, 61, 100);
  const auto off = MidiMessage::note_off(1, 61, 0);
  MidiWorker worker(*engine);
  for (auto _ : state) {
    worker.handle_midi_message(nullptr, "Keys", on);
    worker.handle_midi_message(nullptr, "Keys", off);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_KeyOneOutput(benchmark::State& state) {
  play_key(state, {48});
}
void BM_KeyThreeOutputsAtTheEngineRange(benchmark::State& state) {
  play_key(state, {48, 48, 48});
}
void BM_KeyThreeOutputsAtRanges2_24_96(benchmark::State& state) {
  play_key(state, {2, 24, 96});
}
BENCHMARK(BM_KeyOneOutput);
BENCHMARK(BM_KeyThreeOutputsAtTheEngineRange);
BENCHMARK(BM_KeyThreeOutputsAtRanges2_24_96);

}  // namespace
}  // namespace talm
