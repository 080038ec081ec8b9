// How quickly the main window reacts while the engine posts 1,000 glide
// updates a second for three sounding notes: the time from a post to its
// handling on the window thread, through the real 20 ms event pump.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>

#include "engine/engine.h"
#include "engine/memory_midi.h"
#include "ui/keyboard_gui.h"

namespace talm {
namespace {

constexpr int SOUNDING[] = {60, 64, 67};

QApplication& application() {
  static int argc = 1;
  static char name[] = "talm_window_bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  static QApplication app(argc, argv);
  return app;
}

void BM_WindowLatencyUnderFluxUpdates(benchmark::State& state) {
  application();
  Engine engine(std::make_shared<MemoryMidiBackend>());
  KeyboardGUI window(WindowCallbacks{}, std::filesystem::temp_directory_path());
  window.show();
  engine.gui = &window;
  for (const int note : SOUNDING) engine.post(Event::on(note, 0.0, std::nullopt, 100, note));

  QElapsedTimer run_clock;
  run_clock.start();
  std::atomic<bool> posting{true};
  std::atomic<long> posted{0};
  std::thread poster([&] {
    auto next = std::chrono::steady_clock::now();
    long i = 0;
    while (posting.load()) {
      engine.post(Event::flux_update(SOUNDING[i % 3], static_cast<double>(i % 50)));
      ++i;
      posted.store(i);
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  });

  int marker = 0;
  for (auto _ : state) {
    const std::string port = "bench " + std::to_string(++marker);
    QElapsedTimer clock;
    clock.start();
    engine.post(Event::with_text(EventKind::in_selected, port));
    while (window.selected_midi_ins.count(port) == 0) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
    // Land the next post at another point of the pump's 20 ms period, so that
    // the posts sample the whole period.
    const int pause_ms = 1 + (marker * 7) % 19;
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < pause_ms) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, pause_ms);
    }
  }
  posting = false;
  poster.join();
  engine.gui = nullptr;
  state.counters["glide_updates_per_s"] =
      static_cast<double>(posted.load()) / (static_cast<double>(run_clock.elapsed()) / 1000.0);
  state.counters["still_queued"] = static_cast<double>(window.queued_events());
}
BENCHMARK(BM_WindowLatencyUnderFluxUpdates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// The window thread's share: one pump taking the 20 glide updates that
// arrive in one period at 1,000 a second, with three notes listed.
void BM_PumpOfOnePeriodOfFluxUpdates(benchmark::State& state) {
  application();
  KeyboardGUI window(WindowCallbacks{}, std::filesystem::temp_directory_path());
  window.show();
  for (const int note : SOUNDING) window.post(Event::on(note, 0.0, std::nullopt, 100, note));
  window.pump_events();
  long i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < 20; ++k, ++i) {
      window.post(Event::flux_update(SOUNDING[i % 3], static_cast<double>(i % 50)));
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(window.pump_events());
    QApplication::processEvents();
  }
}
BENCHMARK(BM_PumpOfOnePeriodOfFluxUpdates)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talm
