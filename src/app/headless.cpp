#include "app/headless.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/builtin_synth.h"
#include "app/console_commands.h"
#include "app/startup.h"
#include "app/stop_signals.h"
#include "base/log.h"
#include "base/numbers.h"
#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "engine/midi_worker.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "engine/tuning_file_loader.h"
#include "midi/backends/rtmidi_backend.h"
#include "prefs/preference_files.h"
#include "prefs/program_folder.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "Headless";

enum class Wake { timeout, stop, suspend, input };

// Waits up to `timeout_ms` for a stop or pause signal or, when `input_fd` is
// not -1, for something to read there.
Wake wait_for(StopSignals& signals, int timeout_ms, int input_fd) {
  pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {input_fd, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) <= 0) return Wake::timeout;
  if (fds[0].revents & POLLIN) {
    const SignalRequests asked = signals.take();
    if (asked.stop) return Wake::stop;
    if (asked.suspend) return Wake::suspend;
  }
  if (input_fd >= 0 && fds[1].revents != 0) return Wake::input;
  return Wake::timeout;
}

// Stands in for the window: the status lines the engine posts (port results)
// are printed by the main thread; everything else is dropped.
class ConsoleGui : public Gui {
 public:
  void post(Event event) override {
    if (event.kind != EventKind::status) return;
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(event.text));
  }
  void set_mode_label(const std::string& text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back("Tuning: " + text);
  }
  void update_groven_relay_status(const RelayStatus&) override {}
  // A line printed with the others by the main thread; from any thread.
  void print_later(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }

  void print_pending() {
    std::deque<std::string> lines;
    {
      std::lock_guard lock(mutex_);
      lines.swap(lines_);
    }
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    if (!lines.empty()) std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
};

// Without a window, the window's steps of bound actions run where the action
// runs: the console has no widgets and prints from its own queue.
class ConsoleActionSteps : public ActionWindowSteps {
 public:
  explicit ConsoleActionSteps(Engine& engine) : engine_(engine) {}
  void load_tuning_file(const std::filesystem::path& path) override {
    try {
      load_tuning_file_into_engine(engine_, path, engine_.gui.load());
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "A bound tuning file was not loaded", &e, {{"file", path.string()}});
    }
  }
  void temper_intervals_12tet() override {
    talm::temper_intervals_12tet(engine_, engine_.gui.load());
  }

 private:
  Engine& engine_;
};

}  // namespace

int run_headless(const CommandLine& options) {
  set_language_from_preference();
  const auto folder = talm_program_folder(options.data_dir);
  log_info(COMPONENT, "Program folder", {{"path", folder.string()}});

  const auto folder_lock = claim_program_folder(folder);
  if (!folder_lock) return EXIT_FOLDER_IN_USE;

  StopSignals signals;
  const MidiApi api = choose_midi_api(options.midi_api);
  auto midi = std::make_shared<RtMidiBackend>(RtMidiBackend::Options{
      .api = api, .client_name = "Talm", .virtual_ports = options.virtual_ports});
  if (!midi->available()) {
    std::fprintf(stderr, "talm: the %s MIDI system is not available; no ports can be opened\n",
                 std::string(midi_api_name(api)).c_str());
  }

  TalmStartup talm(folder, with_builtin_synth(midi, api, folder, options));
  Engine& engine = talm.engine;
  for (const auto& notice : talm.start_notices())
    std::fprintf(stderr, "talm: %s\n", notice.c_str());
  talm.restore_last_tuning();
  apply_tuning_options(engine, options.tuning, options.tonic, options.a4_hz);
  if (options.tuning_file) {
    try {
      const LoadedTuning loaded =
          load_tuning_file_into_engine(engine, *options.tuning_file, nullptr);
      if (options.a4_hz) set_a4_and_shift(engine, *options.a4_hz);  // --a4 wins over the file
      log_info(COMPONENT, "Tuning file loaded", {{"file", loaded.file_name}});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "talm: %s was not loaded: %s\n", options.tuning_file->string().c_str(),
                   e.what());
      return 1;
    }
  }
  ConsoleGui console;
  ConsoleActionSteps action_steps(engine);
  talm.set_window(&console);
  engine.action_window = &action_steps;
  // A player without a window sees every change of the Groven field, and the
  // voting trace behind it.
  talm.set_field_change_listener([&console](std::optional<PitchField>, PitchField field) {
    console.print_later("Field: " + std::string(field_display_name(field)) + " (RF" +
                        std::to_string(field_number(field)) + ")");
  });
  talm.set_field_trace_output([&console](const std::string& trace) { console.print_later(trace); });
  // Whatever ends this function, the engine stops posting to the console first.
  const std::unique_ptr<TalmStartup, void (*)(TalmStartup*)> forget_console(
      &talm, [](TalmStartup* t) {
        t->set_field_change_listener(nullptr);
        t->set_field_trace_output(nullptr);
        t->set_window(nullptr);
        t->engine.action_window = nullptr;
      });
  talm.start_threads();

  for (const auto& [name, chosen] : options.output_formats) {
    OutputFormat format = engine.ports.output_format(name);
    format.mts = chosen.mts;
    if (!chosen.mts) format.bend_range = chosen.bend_range;  // MTS keeps the saved range for later
    engine.ports.set_output_format(name, format);
  }
  talm.queue_saved_ports(options.inputs, options.outputs, options.virtual_ports);

  log_info(COMPONENT, "Talm runs without a window", {{"api", std::string(midi_api_name(api))}});
  std::printf(
      "Talm %s runs without a window (MIDI: %s, tuning: %s, A4: %s Hz). Stop with Ctrl+C.\n",
      TALM_VERSION, std::string(midi_api_name(api)).c_str(), engine.tuning.get_mode_name().c_str(),
      format_fixed(engine.tuning.get_a4_hz(), 2).c_str());
  std::fflush(stdout);

  const ConsoleSettings settings{
      .toggle_flux = [&talm](bool on) { talm.toggle_flux(on); },
      .update_flux_time = [&talm](double ms) { talm.update_flux_time(ms); },
      .toggle_lock_bass = [&talm](bool on) { talm.toggle_lock_bass(on); },
      .reopen_ports = [&talm] { return talm.reopen_ports(); }};
  int input_fd = STDIN_FILENO;
  LineSplitter lines;
  bool quit = false;
  while (!quit) {
    // A background job of a terminal that reads it is stopped (SIGTTIN),
    // notes sounding; it reads only once brought to the foreground.
    const int readable_fd = input_fd >= 0 && stdin_readable_in_foreground() ? input_fd : -1;
    const auto wake = wait_for(signals, 100, readable_fd);
    if (wake == Wake::stop) break;
    if (wake == Wake::suspend) {
      talm.silence_before_suspend();
      console.print_pending();
      suspend_until_continued();
      continue;
    }
    if (wake == Wake::input) {
      char buffer[4096];
      const auto count = ::read(input_fd, buffer, sizeof buffer);
      if (count <= 0) {
        input_fd = -1;  // end of input (or none): keep running until a signal
      } else {
        lines.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
        while (!quit) {
          const auto line = lines.next_line();
          if (!line) break;
          if (line->too_long) {
            std::printf("a line of more than %zu bytes was skipped\n", MAX_CONSOLE_LINE_BYTES);
            continue;
          }
          const ConsoleReply reply = run_console_command(engine, line->text, settings);
          if (!reply.text.empty()) std::printf("%s\n", reply.text.c_str());
          quit = reply.quit;
        }
        std::fflush(stdout);
      }
    }
    console.print_pending();
  }
  console.print_pending();

  talm.shutdown();
  talm.set_window(nullptr);
  console.print_pending();
  std::printf("Talm stopped.\n");
  std::fflush(stdout);
  if (talm.threads_left_behind()) end_now_leaving_threads_behind();
  return 0;
}

}  // namespace talm
