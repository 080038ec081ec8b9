// The field relay system's `update`, which the relay timing thread runs
// every 10 ms and the worker after every Groven note-on, with 0, 4 and 16
// keys down; and the idle cost of the timing thread itself.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "groven/field_relay_system.h"
#include "groven/relay_timing_thread.h"

namespace talm {
namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_RelayUpdate(benchmark::State& state) {
  std::atomic<double> now{1000.0};
  FieldRelaySystem relay([&now] { return now.load(); });
  relay.set_active_field(PitchField::RF1);
  // Keys a fourth apart from E2 up: with 12 or more, every pitch class.
  const int keys = static_cast<int>(state.range(0));
  for (int i = 0; i < keys; ++i) relay.note_on(40 + 5 * i, now.load());
  // Past the evaluation and the grace period: the steady state of a held chord.
  for (int i = 0; i < 100; ++i) {
    now.store(now.load() + 0.01);
    relay.update(now.load());
  }
  for (auto _ : state) {
    now.store(now.load() + 0.01);
    relay.update(now.load());
  }
}
BENCHMARK(BM_RelayUpdate)->Arg(0)->Arg(4)->Arg(16);

// A note-on and the update after it, as the worker calls them, with three
// other keys down.
void BM_RelayNoteOnAndUpdate(benchmark::State& state) {
  std::atomic<double> now{1000.0};
  FieldRelaySystem relay([&now] { return now.load(); });
  relay.set_active_field(PitchField::RF1);
  for (int note : {48, 52, 55}) relay.note_on(note, now.load());
  for (auto _ : state) {
    now.store(now.load() + 0.01);
    relay.note_on(60, now.load());
    relay.update(now.load());
    relay.note_off(60, now.load());
  }
}
BENCHMARK(BM_RelayNoteOnAndUpdate);

// CPU time of the timing thread while Talm is idle, as a share of one core.
void BM_RelayTimingThreadIdleCpu(benchmark::State& state) {
  for (auto _ : state) {
    FieldRelaySystem relay;
    relay.set_active_field(PitchField::RF1);
    const double before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    {
      RelayTimingThread timing(relay);
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu_percent_of_core"] = 100.0 * (cpu_seconds() - before) / wall;
  }
}
BENCHMARK(BM_RelayTimingThreadIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talm
