// The tuner window under a tuner service reporting on every hop (172 reports
// a second at 44.1 kHz, hop 256), off screen:
//   - the window thread's CPU time per second of wall time with a steady tone
//     (goal: at most 4 % of one core), beside the idle main window's as the
//     baseline of the same run, and
//   - the time from a tone change (the first report of the new pitch) to the
//     dial drawn with the new note under its pointer (goal: under 60 ms).
//   ./build/bench/talm_tuner_window_bench
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "ui/keyboard_gui.h"
#include "ui/tuner_canvases.h"
#include "ui/tuner_window.h"
// The tests' controls that answer neutrally.
#include "ui/fake_controls.h"

namespace talm {
namespace {

constexpr double REPORTS_PER_SECOND = 44100.0 / 256.0;

QApplication& application() {
  static int argc = 1;
  static char name[] = "talm_tuner_window_bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  // Never destroyed: tearing the application down after main returns would
  // race the static destructors of the log.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double equal(int m) {
  return 440.0 * std::exp2((m - 69) / 12.0);
}

TunerReport tone(double hz, double wobble) {
  TunerReport r;
  r.silent = false;
  r.note = "A";
  r.midi = 69;
  r.frequency_hz = hz * std::exp2(wobble / 1200.0);
  r.cents = wobble;
  r.averaged_cents = wobble;
  return r;
}

// Reports at the service's fastest pace from a thread of their own.
class Reporter {
 public:
  Reporter(TunerWindow& tuner) : tuner_(tuner), thread_([this] { run(); }) {}
  ~Reporter() {
    running_ = false;
    thread_.join();
  }
  std::atomic<double> hz{440.0};
  // Steady-clock seconds of the first report at a changed pitch.
  std::atomic<double> changed_at{0.0};

 private:
  void run() {
    const auto period = std::chrono::duration<double>(1.0 / REPORTS_PER_SECOND);
    auto next = std::chrono::steady_clock::now();
    double sent = 0.0;
    long i = 0;
    while (running_) {
      const double now_hz = hz.load();
      if (now_hz != sent) {
        changed_at =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        sent = now_hz;
      }
      tuner_.on_update(tone(now_hz, std::sin(++i * 0.05) * 3.0));
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  }
  TunerWindow& tuner_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

TunerWindowOptions without_audio() {
  TunerWindowOptions options;
  options.start_service = false;
  options.list_devices = [] { return std::vector<std::string>{}; };
  return options;
}

// Runs the window thread's event loop for a second per iteration and
// reports its CPU time as a share of one core.
void measure_window_thread(benchmark::State& state) {
  for (auto _ : state) {
    const double cpu0 = thread_cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    // A real event loop for one second: processEvents with a time limit
    // ignores WaitForMoreEvents and would spin, measuring itself.
    QEventLoop second;
    QTimer::singleShot(1000, &second, &QEventLoop::quit);
    second.exec();
    const double cpu = thread_cpu_seconds() - cpu0;
    state.SetIterationTime(cpu);
    state.counters["core_percent"] = 100.0 * cpu / (wall.nsecsElapsed() * 1e-9);
  }
}

// The baseline: the main window shown, nothing playing.
void BM_IdleMainWindowThreadTimePerSecond(benchmark::State& state) {
  application();
  testing::QuietPorts ports;
  testing::QuietTuning tuning;
  testing::QuietPlaying playing;
  testing::QuietBindings bindings;
  KeyboardGUI window(ports, tuning, playing, bindings, std::filesystem::temp_directory_path());
  window.show();
  measure_window_thread(state);
}
BENCHMARK(BM_IdleMainWindowThreadTimePerSecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The tuner window at its opening size, shown, in equal temperament.
std::unique_ptr<TunerWindow> shown_tuner() {
  application();
  auto tuner = std::make_unique<TunerWindow>(
      nullptr, equal, [] { return 440.0; }, without_audio());
  tuner->resize(TUNER_WINDOW_WIDTH, TUNER_WINDOW_HEIGHT);
  tuner->show();
  return tuner;
}

void BM_TunerWindowThreadTimePerSecond(benchmark::State& state) {
  const auto tuner = shown_tuner();
  Reporter reporter(*tuner);
  measure_window_thread(state);
  state.counters["dial_paints"] = tuner->dial->paints();
}
BENCHMARK(BM_TunerWindowThreadTimePerSecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_TunerToneChangeToDial(benchmark::State& state) {
  const auto shown = shown_tuner();
  TunerWindow& tuner = *shown;
  Reporter reporter(tuner);
  int note = 69;
  const auto settle = [&](int target) {
    QElapsedTimer wall;
    wall.start();
    while (std::lround(tuner.dial->painted_position()) != target && wall.elapsed() < 5000) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
  };
  settle(note);
  for (auto _ : state) {
    note = note == 69 ? 71 : 69;  // a whole tone up or down
    reporter.hz = equal(note);
    settle(note);
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    state.SetIterationTime(now - reporter.changed_at.load());
  }
}
BENCHMARK(BM_TunerToneChangeToDial)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talm
