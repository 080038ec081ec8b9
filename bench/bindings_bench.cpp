// The binding lookup runs for every incoming MIDI message. Its cost for a
// message with no binding, on a map of 200 bindings, and the heap
// allocations it makes (counted by replacing the global operator new in this
// program only):  ./build/bench/talm_bindings_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/midi_bindings.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The replaced operator new allocates with malloc, so free is the matching
// release; GCC cannot see that the pair is replaced as a whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace talm {
namespace {

// 200 bindings of the kinds learn writes: notes, controllers for a device
// and for "*", program changes.
MidiBindings::Map two_hundred_bindings() {
  MidiBindings::Map map = MidiBindings::Map::object();
  const MidiBindings::Map action = {{"temper", "Werckmeister III"}, {"tonic", "D"}};
  for (int i = 0; i < 50; ++i) {
    map[build_key("Keyboard Port 1", "note_on", 1 + i % 16, i)] = action;
    map[build_key("Keyboard Port 1", "control_change", 1 + i % 16, 20 + i)] = action;
    map[build_key("*", "control_change", 1 + i % 16, 20 + i)] = action;
    map[build_key("Keyboard Port 1", "program_change", 1 + i % 16, i)] = action;
  }
  return map;
}

void run_lookups(benchmark::State& state, const MidiMessage& message) {
  MidiBindings bindings;
  bindings.set_map(two_hundred_bindings());
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    auto match = bindings.lookup("Keyboard Port 1", message);
    benchmark::DoNotOptimize(match);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.counters["allocs_per_lookup"] = benchmark::Counter(static_cast<double>(allocations) /
                                                           static_cast<double>(state.iterations()));
}

// A played key: the two note keys, then six candidate keys.
void BM_LookupUnboundNoteOn(benchmark::State& state) {
  run_lookups(state, MidiMessage::note_on(1, 100, 90));
}
BENCHMARK(BM_LookupUnboundNoteOn);

// An unbound controller (the modulation wheel): two candidate keys.
void BM_LookupUnboundControlChange(benchmark::State& state) {
  run_lookups(state, MidiMessage::control_change(1, 1, 64));
}
BENCHMARK(BM_LookupUnboundControlChange);

// A bound controller, for comparison.
void BM_LookupBoundControlChange(benchmark::State& state) {
  run_lookups(state, MidiMessage::control_change(1, 20, 64));
}
BENCHMARK(BM_LookupBoundControlChange);

}  // namespace
}  // namespace talm

BENCHMARK_MAIN();
