/*
 * Runs Talm with its window from the program folder's lock to the exit status. run_window builds
 * the start-up object, the Qt application, the controls and the window in that order, since later
 * objects hold references to earlier ones. The restored tuning and the command line's choices go
 * into the engine before the threads start, and the window is then brought in line with the
 * engine. Bound actions and analysis results reach the window as queued calls on its own thread. A
 * standard exception from the sync or the event loop still leads through the ordinary shutdown.
 */
#include "app/window_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include <QApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include "app/analysis_jobs.h"
#include "app/builtin_synth.h"
#include "app/startup.h"
#include "app/stop_signals.h"
#include "base/log.h"
#include "engine/a4_reference.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "engine/tuning_file_loader.h"
#include "i18n/messages.h"
#include "midi/backends/rtmidi_backend.h"
#include "prefs/program_folder.h"
#include "ui/button_icon.h"
#include "ui/keyboard_gui.h"
#include "ui/keyboard_view.h"
#include "ui/qt_texts.h"
#include "ui/slider_sync.h"
#include "ui/window_places.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "Talm";
constexpr int INITIAL_WINDOW_OCTAVES = 5;

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset: with DISPLAY= the check goes on to the next name.
  return value != nullptr && *value != '\0';
}

// Runs `work` on the window thread; from any thread, never waiting.
template <class Work>
void on_window_thread(KeyboardGUI& window, Work work) {
  // The window is the context object, so Qt drops calls still pending when it is destroyed, and
  // `work` may refer to the window.
  QMetaObject::invokeMethod(&window, std::move(work), Qt::QueuedConnection);
}

// Ctrl+C, SIGTERM or SIGHUP closes the window, so that Talm shuts down as
// when the user closes it; Ctrl+Z silences Talm and pauses it.
class CloseOnSignal {
 public:
  CloseOnSignal(QWidget& window, TalmStartup& talm) {
    // Without a descriptor there is nothing to watch, and notifier_ stays null.
    if (signals_.fd() < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signals_.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [this, &window, &talm] {
      const SignalRequests asked = signals_.take();
      // One take() can report both requests; stop then wins and the suspend is dropped.
      if (asked.stop) {
        window.close();
      } else if (asked.suspend) {
        // Silencing has to come first: once the process is paused it can no longer end a sounding
        // note.
        talm.silence_before_suspend();
        suspend_until_continued();
      }
    });
  }
  // The notifier must go before the descriptor it watches. The member order gives the same result,
  // as notifier_ is declared after signals_.
  ~CloseOnSignal() { notifier_.reset(); }

 private:
  StopSignals signals_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

bool window_system_available() {
  return set_in_environment("DISPLAY") || set_in_environment("WAYLAND_DISPLAY") ||
         set_in_environment("QT_QPA_PLATFORM");
}

WindowControls::WindowControls(TalmStartup& talm)
    : ports(talm), tuning(talm), playing(talm), bindings(talm.engine) {}

void attach_window(TalmStartup& talm, KeyboardGUI& window) {
  // The start-up object gets a bare pointer, so it must be given nullptr before the window is
  // destroyed, as run_window does.
  talm.set_window(&window);
  window.mirror_flux_switch(&talm.engine.window_flux_switch);
}

namespace {

// The window's share of bound actions: each step is queued to the window
// thread, so the MIDI worker never waits for the window or touches a widget.
class WindowActionSteps : public ActionWindowSteps {
 public:
  WindowActionSteps(Engine& engine, KeyboardGUI& window) : engine_(engine), window_(window) {}

  void load_tuning_file(const std::filesystem::path& path) override {
    // The lambda captures the window itself and a copy of the path, not `this` or the caller's
    // reference, because it runs after this method has returned.
    KeyboardGUI& window = window_;
    on_window_thread(
        window_, [&window, path] { window.load_custom_intervals_from_path(path, /*quiet=*/true); });
  }
  void temper_intervals_12tet() override {
    Engine& engine = engine_;
    // engine.gui is read when the queued call runs, not when the action fires.
    on_window_thread(window_,
                     [&engine] { talm::temper_intervals_12tet(engine, engine.gui.load()); });
  }

 private:
  Engine& engine_;
  KeyboardGUI& window_;
};

}  // namespace

std::unique_ptr<ActionWindowSteps> make_window_action_steps(TalmStartup& talm,
                                                            KeyboardGUI& window) {
  return std::make_unique<WindowActionSteps>(talm.engine, window);
}

void sync_window_with_engine(TalmStartup& talm, KeyboardGUI& window) {
  Engine& engine = talm.engine;
  refresh_mode_label(engine);
  window.sync_tonic_display();
  // Only a tuning restored at the start brings its flux, bass lock and snap settings into the
  // window; otherwise flux is shown as off and the other three are left alone.
  if (talm.last_tuning_at_start()) {
    window.flux_var.set(engine.FLUX_ENABLED.load());
    window.flux_time.set(engine.FLUX_TIME_MS.load());
    window.lock_bass_var.set(engine.LOCK_LOWEST_BASS.load());
    window.snap_var.set(engine.SNAP_BACK_ENABLED.load());
  } else {
    window.flux_var.set(false);
  }
  window.set_a4_value(engine.tuning.get_a4_hz());
  window.refresh_after_tuning_change();
  window.slider_sync->sync_eq_from_targets();
  window.keyboard_view->layout();
}

int run_window(const CommandLine& options, int& argc, char** argv) {
  set_language_from_preference();
  const auto folder = talm_program_folder(options.data_dir);
  log_info(COMPONENT, "Program folder", {{"path", folder.string()}});
  // Declared before the backend and the start-up object, so it is destroyed after them and the
  // folder stays claimed until they are gone.
  const auto folder_lock = claim_program_folder(folder);
  if (!folder_lock) return EXIT_FOLDER_IN_USE;
  const MidiApi api = choose_midi_api(options.midi_api);
  auto midi = std::make_shared<RtMidiBackend>(RtMidiBackend::Options{
      .api = api, .client_name = "Talm", .virtual_ports = options.virtual_ports});
  auto backend = with_builtin_synth(midi, api, folder, options);

  TalmStartup talm(folder, backend);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Talm"));
  show_qt_texts_in(get_language());
  set_icon_folder_from_program_folder(folder);
  window_places().set_file(folder / WINDOW_PLACES_FILE);

  int status = 0;
  {
    // This block makes the window and its controls end before `app`, since widgets must not
    // outlive the QApplication. The controls come first because the window refers to them.
    WindowControls controls(talm);
    KeyboardGUI window(controls.ports, controls.tuning, controls.playing, controls.bindings, folder,
                       INITIAL_WINDOW_OCTAVES);
    CloseOnSignal close_on_signal(window, talm);
    attach_window(talm, window);
    const auto action_steps = make_window_action_steps(talm, window);
    // The engine holds only a bare pointer; action_steps owns the object, so the pointer is
    // cleared below before the block ends.
    talm.engine.action_window = action_steps.get();
    AnalysisJobs analyses(talm.engine, [&window](AnalysisJobs::Task task) {
      on_window_thread(window, std::move(task));
    });
    controls.tuning.set_analysis_jobs(&analyses);
    talm.restore_last_tuning();
    // Applied after the restore, so that choices from the command line replace the restored ones.
    apply_tuning_options(talm.engine, options.tuning, options.tonic, options.a4_hz);
    if (options.tuning_file) {
      try {
        load_tuning_file_into_engine(talm.engine, *options.tuning_file, nullptr);
        // Set again after the load, so that the command line's A4 has the last word. If the load
        // throws, this is skipped too.
        if (options.a4_hz) set_a4_and_shift(talm.engine, *options.a4_hz);
      } catch (const std::exception& e) {
        log_error(COMPONENT, "The tuning file was not loaded", &e,
                  {{"file", options.tuning_file->string()}});
      }
    }
    talm.start_threads();
    talm.queue_saved_ports(options.inputs, options.outputs, options.virtual_ports);
    bool in_line = true;
    if (!talm.start_notices().empty()) {
      std::string shown;
      for (const auto& notice : talm.start_notices()) {
        std::fprintf(stderr, "talm: %s\n", notice.c_str());
        // The separator goes only between notices: "a" and "b" become "a | b".
        shown += (shown.empty() ? "" : " | ") + notice;
      }
      talm.engine.post(Event::status(shown));
    }
    try {
      sync_window_with_engine(talm, window);
    } catch (const std::exception& e) {
      log_error(COMPONENT, "The window could not show the restored state", &e);
      // Skips the event loop but not the shutdown below, and the exit status becomes 1.
      in_line = false;
      status = 1;
    }
    if (in_line) {
      try {
        status = window.mainloop();
      } catch (const std::exception& e) {
        log_error(COMPONENT, "The event loop stopped after a failure", &e);
        status = 1;
      }
    }
    // Analyses stop while the window they hand results to still exists, and before the tuning
    // control loses its pointer to them.
    analyses.stop();
    controls.tuning.set_analysis_jobs(nullptr);
    talm.shutdown();
    talm.set_window(nullptr);
    talm.engine.action_window = nullptr;
    // Asked inside the block, before its objects are destroyed, because a thread left behind could
    // still be using them.
    if (talm.threads_left_behind()) end_now_leaving_threads_behind();
  }
  return status;
}

}  // namespace talm
