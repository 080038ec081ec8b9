// ref_freq_for_midi in each kind of mode, as the tuner grid calls it once per
// grid line on every redraw: a fixed tuning (the targets), Groven mode and the
// two consonance modes (the strategy manager) with C E G held.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "engine/mode_activation.h"
#include "groven/field_relay_system.h"
#include "midi/backends/memory_midi.h"
#include "tuning/pitch_field.h"
#include "tuning/tuning_strategy_manager.h"

namespace talm {
namespace {

enum Mode { FIXED, GROVEN, MILD, STRICT };

void BM_RefFreqForMidi(benchmark::State& state) {
  Engine engine(std::make_shared<MemoryMidiBackend>());
  FieldRelaySystem relay([] { return 1000.0; });
  relay.set_active_field(PitchField::RF1);
  engine.state.set_field_relay_system(&relay);
  TuningStrategyManager manager(440.0, [&relay]() -> std::optional<std::string> {
    const auto field = relay.get_active_field();
    if (!field) return std::nullopt;
    return std::string(pitch_field_name(*field));
  });
  engine.strategy = &manager;

  switch (state.range(0)) {
    case FIXED:
      select_temperament(engine, "Werckmeister III", nullptr);
      break;
    case GROVEN:
      activate_groven_auto(engine, nullptr, false, true);
      break;
    case MILD:
      activate_harm_min(engine, nullptr, true);
      break;
    case STRICT:
      activate_harm_min_total(engine, nullptr, true);
      break;
  }
  for (const int note : {60, 64, 67}) manager.note_on(note);

  int note = 40;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ref_freq_for_midi(engine, note));
    note = note == 89 ? 40 : note + 1;  // fifty grid lines
  }
  engine.strategy = nullptr;
  engine.state.set_field_relay_system(nullptr);
}
BENCHMARK(BM_RefFreqForMidi)
    ->ArgName("fixed0_groven1_mild2_strict3")
    ->Arg(FIXED)
    ->Arg(GROVEN)
    ->Arg(MILD)
    ->Arg(STRICT);

}  // namespace
}  // namespace talm
