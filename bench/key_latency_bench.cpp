// Key-in to synth-out latency through the MIDI worker thread, from the push
// of a note-on into a memory input to its arrival at the output, in three
// cases run one after the other:
//
//   passthrough        nothing else happens (the baseline);
//   a4_saves           another thread changes A4 every 2 ms, as typed or
//                      bound changes do; the worker makes each change and
//                      saves last_tuning.json;
//   disk_load          another process writes and fsyncs a big file in the
//                      same temporary folder: what the loaded disk costs
//                      the machine (and so every thread) by itself;
//   a4_saves_disk_load the A4 changes on the loaded disk.
//
// Each case reports p50, p99 and max in microseconds and, beside the
// baseline, its added p99; the last case also what the A4 changes add to
// the loaded disk alone. The input wakes the worker as a JACK input does,
// so the worker's poll pause does not blur the figures.
//
//   ./build/bench/talm_bench --benchmark_filter=KeyToSynth
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "engine/midi_worker.h"
#include "midi/backends/memory_midi.h"
#include "prefs/preference_files.h"

namespace talm {
namespace {

using Clock = std::chrono::steady_clock;

enum class Load { passthrough = 0, a4_saves = 1, disk_load = 2, a4_saves_disk_load = 3 };

const char* load_name(Load load) {
  switch (load) {
    case Load::passthrough:
      return "passthrough";
    case Load::a4_saves:
      return "a4_saves";
    case Load::a4_saves_disk_load:
      return "a4_saves_disk_load";
    case Load::disk_load:
      return "disk_load";
  }
  return "";
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// An output that notes when the awaited note-on arrives and wakes the
// measuring thread (a futex wait, so that it does not spin on a shared core).
class TimedOutput : public MidiOutputPort {
 public:
  const std::string& name() const override { return name_; }
  void send(const MidiMessage& message) override {
    if (message.kind() == MidiKind::note_on && message.velocity() > 0 &&
        message.note() == awaited_.load(std::memory_order_acquire)) {
      arrived_ns_.store(now_ns(), std::memory_order_release);
      arrived_ns_.notify_one();
    }
  }
  bool is_closed() const override { return false; }
  void close() override {}

  void await(int note) {
    arrived_ns_.store(0, std::memory_order_relaxed);
    awaited_.store(note, std::memory_order_release);
  }
  std::int64_t wait_for_arrival() {
    arrived_ns_.wait(0, std::memory_order_acquire);
    return arrived_ns_.load(std::memory_order_acquire);
  }

 private:
  std::string name_ = "Synth";
  std::atomic<int> awaited_{-1};
  std::atomic<std::int64_t> arrived_ns_{0};
};

class TimedBackend : public MemoryMidiBackend {
 public:
  std::shared_ptr<MidiOutputPort> open_output(const std::string&) override { return output; }
  std::shared_ptr<TimedOutput> output = std::make_shared<TimedOutput>();
};

// A fresh folder under the temporary folder (on the disk the saves use).
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talm-latency-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Another program that writes 4 MiB at a time into one file and fsyncs after
// each, starting over at 64 MiB, until it is stopped: the disk stays busy
// with flushes. A process of its own, as the disk's other users are: a
// thread here would also share this process's memory map with the worker.
class DiskLoad {
 public:
  explicit DiskLoad(const std::filesystem::path& file) {
    const std::vector<char> block(4 << 20, 'x');
    pid_ = ::fork();
    if (pid_ != 0) return;
    // The child makes only system calls: the parent has other threads.
    for (;;) {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) ::_exit(1);
      for (int i = 0; i < 16; ++i) {
        if (::write(fd, block.data(), block.size()) < 0) ::_exit(1);
        ::fsync(fd);
      }
      ::close(fd);
    }
  }
  ~DiskLoad() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  DiskLoad(const DiskLoad&) = delete;
  DiskLoad& operator=(const DiskLoad&) = delete;

 private:
  pid_t pid_ = -1;
};

struct Figures {
  double p50_us = 0;
  double p99_us = 0;
  double max_us = 0;
};

Figures figures_of(std::vector<double> us) {
  if (us.empty()) return {};
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], us.back()};
}

// The p99 of each case run so far, for the added latency of the later ones.
std::map<Load, double>& p99_us_of_run() {
  static std::map<Load, double> p99;
  return p99;
}

void BM_KeyToSynthLatency(benchmark::State& state) {
  const auto load = static_cast<Load>(state.range(0));
  state.SetLabel(load_name(load));
  ScratchFolder folder;
  setup_logging(folder.path() / "logs");
  auto backend = std::make_shared<TimedBackend>();
  auto keys = backend->add_input("Keys");
  backend->add_output("Synth");
  auto engine = std::make_unique<Engine>(backend);
  std::vector<double> targets(12);
  for (int i = 0; i < 12; ++i) targets[static_cast<std::size_t>(i)] = 100.0 * i + (i % 3) * 7.5;
  engine->tuning.set_custom_targets(targets);
  engine->tuning.set_custom_mode(true);
  engine->ports.connect_input("Keys");
  engine->ports.connect_output("Synth");

  PreferenceFiles prefs(folder.path());
  prefs.save_last_tuning({.mode = "Eigendefinert", .custom_intervals = targets, .a4_hz = 440.0});
  prefs.flush();
  engine->prefs = &prefs;

  std::thread worker([&] { midi_worker(*engine); });
  while (!engine->worker_thread.owned_elsewhere()) std::this_thread::yield();

  std::atomic<bool> running{true};
  std::atomic<int> a4_changes{0};
  std::thread changer;
  std::optional<DiskLoad> disk_load;
  if (load == Load::a4_saves || load == Load::a4_saves_disk_load) {
    changer = std::thread([&] {
      for (int i = 0; running.load(); ++i) {
        set_a4_and_shift(*engine, i % 2 == 0 ? 441.5 : 438.5);
        a4_changes.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  if (load == Load::a4_saves_disk_load || load == Load::disk_load) {
    disk_load.emplace(folder.path() / "disk_load.bin");
  }

  TimedOutput& synth = *backend->output;
  std::vector<double> latencies_us;
  latencies_us.reserve(static_cast<std::size_t>(state.max_iterations));
  int key = 0;
  for (auto _ : state) {
    const int note = 48 + key % 24;
    ++key;
    synth.await(note);
    const std::int64_t pushed = now_ns();
    keys->push(MidiMessage::note_on(1, note, 100));
    engine->worker_wake.notify();
    const std::int64_t arrived = synth.wait_for_arrival();
    const double seconds = static_cast<double>(arrived - pushed) * 1e-9;
    state.SetIterationTime(seconds);
    latencies_us.push_back(seconds * 1e6);
    keys->push(MidiMessage::note_off(1, note, 0));
    engine->worker_wake.notify();
    // Keys a little apart, as played, so that the changes fall between them.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }

  running = false;
  if (changer.joinable()) changer.join();
  disk_load.reset();
  engine->running = false;
  engine->worker_wake.notify();
  worker.join();
  engine->prefs = nullptr;
  const bool saved = prefs.flush(std::chrono::seconds(30));
  shutdown_logging();

  const Figures f = figures_of(latencies_us);
  state.counters["p50_us"] = f.p50_us;
  state.counters["p99_us"] = f.p99_us;
  state.counters["max_us"] = f.max_us;
  state.counters["a4_changes"] = a4_changes.load();
  auto& earlier = p99_us_of_run();
  earlier[load] = f.p99_us;
  if (load != Load::passthrough && earlier.contains(Load::passthrough)) {
    state.counters["added_p99_us"] = f.p99_us - earlier[Load::passthrough];
  }
  if (load == Load::a4_saves_disk_load && earlier.contains(Load::disk_load)) {
    state.counters["added_to_disk_load_p99_us"] = f.p99_us - earlier[Load::disk_load];
  }
  if (!saved) state.SkipWithError("the saves did not reach the disk");
}
BENCHMARK(BM_KeyToSynthLatency)
    ->ArgName("load")
    ->Arg(static_cast<int>(Load::passthrough))
    ->Arg(static_cast<int>(Load::a4_saves))
    ->Arg(static_cast<int>(Load::disk_load))
    ->Arg(static_cast<int>(Load::a4_saves_disk_load))
    ->Iterations(4000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// What one A4 change with its save costs the thread that makes it (the
// worker, for typed and bound changes): the save is only handed over.
void BM_A4ChangeWithSave(benchmark::State& state) {
  ScratchFolder folder;
  auto backend = std::make_shared<TimedBackend>();
  Engine engine(backend);
  engine.tuning.set_custom_mode(true);
  engine.ports.connect_output("Synth");
  PreferenceFiles prefs(folder.path());
  prefs.save_last_tuning({.mode = "Eigendefinert", .a4_hz = 440.0});
  engine.prefs = &prefs;
  int i = 0;
  for (auto _ : state) {
    set_a4_and_shift(engine, ++i % 2 == 0 ? 441.5 : 438.5);
  }
  engine.prefs = nullptr;
  prefs.flush(std::chrono::seconds(30));
}
BENCHMARK(BM_A4ChangeWithSave)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talm
