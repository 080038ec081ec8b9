// One tick of the flux engine with every member channel gliding: the cost
// the flux thread pays every 10 ms while a full chord moves.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "engine/engine.h"
#include "engine/flux_manager.h"
#include "midi/backends/memory_midi.h"

namespace talm {
namespace {

// Long enough that the manager's own thread never wakes; the benchmark ticks.
constexpr double THREAD_ASLEEP_MS = 1e7;

void BM_FluxTickFifteenGlides(benchmark::State& state) {
  const int outputs = static_cast<int>(state.range(0));
  auto backend = std::make_shared<MemoryMidiBackend>();
  std::vector<std::shared_ptr<MemoryMidiOutput>> synths;
  for (int i = 0; i < outputs; ++i)
    synths.push_back(backend->add_output("Synth " + std::to_string(i)));
  Engine engine(backend);
  for (int i = 0; i < outputs; ++i) engine.ports.connect_output("Synth " + std::to_string(i));

  std::atomic<double> now{0.0};
  FluxManager flux([&engine](int ch, double cents) { engine.send_bend(ch, cents); }, 1e9,
                   THREAD_ASLEEP_MS, [](int, double) {}, [&now] { return now.load(); });
  for (int ch = MPE_FIRST_MEMBER_CH; ch <= MPE_LAST_MEMBER_CH; ++ch) flux.set_target(ch, 1200.0);

  std::int64_t ticks = 0;
  for (auto _ : state) {
    now.store(now.load() + 0.01);  // every channel moves every tick
    flux.tick();
    if (++ticks % 1000 == 0) {
      state.PauseTiming();
      for (auto& synth : synths) synth->clear();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(ticks * MPE_MEMBER_CH_COUNT);
  flux.stop();
}
BENCHMARK(BM_FluxTickFifteenGlides)->Arg(1)->Arg(3);

}  // namespace
}  // namespace talm
