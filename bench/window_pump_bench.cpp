// The main window's share of the work while notes sound and glide.
//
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
#include <QImage>

#include "engine/engine.h"
#include "midi/backends/memory_midi.h"
#include "ui/key_colours.h"
#include "ui/keyboard_gui.h"
#include "ui/keyboard_view.h"
// The tests' controls that answer neutrally.
#include "ui/fake_controls.h"

namespace talm {
namespace {

constexpr int SOUNDING[] = {60, 64, 67};

// A window over controls that do nothing.
struct QuietWindow {
  explicit QuietWindow(TuningControl& tuning)
      : window(ports, tuning, playing, bindings, std::filesystem::temp_directory_path()) {}
  testing::QuietPorts ports;
  testing::QuietPlaying playing;
  testing::QuietBindings bindings;
  KeyboardGUI window;
};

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
  testing::QuietTuning tuning;
  QuietWindow quiet(tuning);
  KeyboardGUI& window = quiet.window;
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
  testing::QuietTuning tuning;
  QuietWindow quiet(tuning);
  KeyboardGUI& window = quiet.window;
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

// Fifteen notes gliding: one pump handles a glide value and a retune update
// for every sounding note, and the window thread then repaints what changed
// (keys, list, sliders). At 60 frames a second this must stay well under a
// frame; the goal is 0.5 ms.
void BM_PumpWithFifteenGlidingNotes(benchmark::State& state) {
  application();
  struct Tuning : testing::QuietTuning {
    double temperament_cents(int note) const override { return (note % 12) * 2.5 - 12.0; }
    std::optional<Targets> auto_mode_offsets() const override { return Targets(12, 1.5); }
  } tuning;
  QuietWindow quiet(tuning);
  KeyboardGUI& window = quiet.window;
  window.resize(1600, 900);
  window.show();
  constexpr int first = 48;
  for (int k = 0; k < 15; ++k) {
    window.post(Event::on(first + 2 * k, 0.0, std::nullopt, 100, first + 2 * k));
  }
  window.pump_events();
  QApplication::processEvents();
  long i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < 15; ++k, ++i) {
      const double cents = static_cast<double>(i % 40) - 20.0;
      window.post(Event::flux_update(first + 2 * k, cents));
      window.post(Event::update(first + 2 * k, cents));
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(window.pump_events());
    // The repaint of the keys, the list and the sliders that the pump caused.
    QApplication::processEvents();
  }
}
BENCHMARK(BM_PumpWithFifteenGlidingNotes)->Unit(benchmark::kMicrosecond);

// One full repaint of the keyboard at 1600 pixels, 15 keys sounding and the
// idle keys tinted; and the re-layout a width change costs before it.
void BM_KeyboardFullRepaint1600(benchmark::State& state) {
  application();
  ActiveInfo info;
  KeyboardCallbacks cb;
  cb.color_from_cents = [](double cents) { return color_from_cents(cents); };
  cb.get_temperament_cents_for_midi = [](int note) { return (note % 12) * 2.5 - 12.0; };
  KeyboardView view(info, std::move(cb));
  view.resize(1600, KEYBOARD_CANVAS_HEIGHT);
  view.show();
  for (int k = 0; k < 15; ++k)
    view.note_on(48 + 2 * k, k * 4.0 - 28.0, std::nullopt, 100, 48 + 2 * k, 0.0);
  const bool relayout = state.range(0) != 0;
  QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    if (relayout) view.layout(1600);
    view.render(&canvas);
  }
  state.counters["paints"] = static_cast<double>(view.paint_count());
}
BENCHMARK(BM_KeyboardFullRepaint1600)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"relayout"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talm
