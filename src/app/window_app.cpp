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
#include <QMessageBox>
#include <QMetaObject>
#include <QSocketNotifier>

#include "app/analysis_jobs.h"
#include "app/startup.h"
#include "app/stop_signals.h"
#include "base/log.h"
#include "engine/a4_reference.h"
#include "engine/midi_learn.h"
#include "engine/midi_ports.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "engine/retune.h"
#include "engine/tonic_operations.h"
#include "engine/tuning_file_loader.h"
#include "midi/backends/rtmidi_backend.h"
#include "prefs/program_folder.h"
#include "ui/button_icon.h"
#include "ui/keyboard_gui.h"
#include "ui/keyboard_view.h"
#include "ui/slider_sync.h"
#include "ui/window_callbacks.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "Talm";
constexpr int INITIAL_WINDOW_OCTAVES = 5;

bool set_in_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

PortAnswer as_pair(const PortResult& result) {
  return {result.ok, result.text};
}

// Runs `work` on the window thread; from any thread, never waiting.
template <class Work>
void on_window_thread(KeyboardGUI& window, Work work) {
  QMetaObject::invokeMethod(&window, std::move(work), Qt::QueuedConnection);
}

// Ctrl+C or SIGTERM closes the window, so that Talm shuts down as when the
// user closes it.
class CloseOnSignal {
 public:
  explicit CloseOnSignal(QWidget& window) {
    if (signals_.fd() < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signals_.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [this, &window] {
      if (signals_.take()) window.close();
    });
  }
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

WindowCallbacks make_window_callbacks(TalmStartup& talm) {
  Engine& engine = talm.engine;
  WindowCallbacks cb;
  cb.list_midi_inputs = [&engine] { return list_midi_inputs(engine); };
  cb.list_midi_outputs = [&engine] { return list_midi_outputs(engine); };
  cb.get_active_midi_inputs = [&engine] { return get_active_midi_inputs(engine); };
  cb.get_active_midi_outputs = [&engine] { return get_active_midi_outputs(engine); };
  cb.connect_in = [&talm](const std::string& name) { return talm.connect_in(name); };
  cb.connect_out = [&talm](const std::string& name) { return talm.connect_out(name); };
  cb.reopen_ports = [&talm] { return talm.reopen_ports(); };
  cb.disconnect_in = [&engine](const std::string& name) {
    return as_pair(disconnect_midi_input_by_name(engine, name));
  };
  cb.disconnect_out = [&engine](const std::string& name) {
    return as_pair(disconnect_midi_output_by_name(engine, name));
  };
  cb.set_midi_thru = [&engine](bool on) { engine.thru.set_thru_enabled(on); };
  cb.get_output_format = [&engine](const std::string& name) {
    return engine.ports.output_format(name);
  };
  cb.set_output_format = [&talm, &engine](const std::string& name, const OutputFormat& format) {
    if (engine.ports.output_format(name) == format) return;
    engine.ports.set_output_format(name, format);
    // An open output takes the new format by opening again.
    const auto open = get_active_midi_outputs(engine);
    if (std::find(open.begin(), open.end(), name) == open.end()) return;
    disconnect_midi_output_by_name(engine, name);
    talm.connect_out(name);
  };
  cb.get_wheel_range = [&engine](const std::string& name) {
    return engine.ports.wheel_range(name);
  };
  cb.set_wheel_range = [&engine](const std::string& name, int semitones) {
    engine.ports.set_wheel_range(name, semitones);
  };

  cb.get_a4 = [&engine] { return engine.tuning.get_a4_hz(); };
  cb.get_a4_hz = cb.get_a4;
  cb.set_a4_and_shift = [&talm](double hz) { return talm.set_a4_and_shift(hz); };
  cb.get_global_offset_cents = [&engine] { return get_global_offset_cents(engine); };
  cb.gui_cents_rel_to_a4 = [](double cents) { return cents; };

  cb.get_current_targets = [&engine] { return get_current_targets(engine); };
  cb.get_temperament_cents_for_midi = [&engine](int note) {
    return get_temperament_cents_for_midi(engine, note);
  };
  cb.temper_intervals_12tet = [&engine] { temper_intervals_12tet(engine, engine.gui.load()); };
  cb.select_temperament = [&engine](const std::string& name) {
    select_temperament(engine, name, engine.gui.load());
  };
  cb.select_world_temperament = [&engine](const std::string& name) {
    select_world_temperament(engine, name, engine.gui.load());
  };
  cb.activate_groven_auto = [&engine] { activate_groven_auto(engine, engine.gui.load()); };
  cb.activate_harm_min = [&engine] { activate_harm_min(engine, engine.gui.load()); };
  cb.activate_harm_min_total = [&engine] { activate_harm_min_total(engine, engine.gui.load()); };
  cb.get_auto_mode_offsets = [&engine] { return get_auto_mode_offsets(engine); };
  cb.apply_custom_intervals = [&engine](const Targets& vals) {
    apply_custom_intervals(engine, vals, engine.gui.load());
  };
  cb.apply_custom_intervals_realtime = [&engine](const Targets& vals) {
    apply_custom_intervals_realtime(engine, vals);
  };
  cb.activate_custom_mode = [&engine] { activate_custom_mode(engine, engine.gui.load()); };
  cb.reset_custom_intervals = [&engine] { reset_custom_intervals(engine, engine.gui.load()); };
  // The slider panel passes the window; tuner-driven changes pass none.
  cb.retune_active_notes = [&engine](KeyboardGUI* window) {
    retune_active_notes(engine, window != nullptr ? engine.gui.load() : nullptr);
  };
  cb.on_mode_changed = [&engine](const std::string& name) {
    set_mode_name(engine, name, engine.gui.load());
  };
  cb.on_tonic_changed = [&talm](const std::optional<std::string>& tonic) {
    talm.on_tonic_changed(tonic);
  };
  cb.update_mode_label = [&engine] { refresh_mode_label(engine); };
  cb.set_loaded_tuning_name = [&engine](const std::string& name) {
    engine.tuning.set_loaded_preset_name(name);
    refresh_mode_label(engine);
  };
  cb.get_current_tonic = [&engine] { return engine.state.get_current_tonic(); };
  cb.get_mode_name = [&engine] { return engine.tuning.get_mode_name(); };
  cb.load_tuning_file = [&engine](const std::filesystem::path& path) {
    return load_tuning_file_into_engine(engine, path, engine.gui.load());
  };
  cb.is_custom_mode = [&engine] { return engine.tuning.is_custom_mode(); };

  cb.toggle_flux = [&talm](bool on) { talm.toggle_flux(on); };
  cb.update_flux_time = [&talm](double ms) { talm.update_flux_time(ms); };
  cb.set_snap_back = [&talm](bool on) { talm.set_snap_back(on); };
  cb.toggle_lock_bass = [&talm](bool on) { talm.toggle_lock_bass(on); };

  cb.get_ref_freq_for_midi = [&engine](int note) { return ref_freq_for_midi(engine, note); };
  cb.play_reference_note = [&talm](int note, int duration_ms) {
    talm.reference_notes.play_reference_note(note, duration_ms);
  };
  cb.stop_reference_note = [&talm](int note) { talm.reference_notes.stop_reference_note(note); };
  cb.update_reference_pitches = [&talm] { talm.reference_notes.update_reference_pitches(); };

  cb.start_midi_learn = [&engine](const nlohmann::json& action) {
    start_midi_learn(engine, action);
  };
  cb.get_midi_learn_status = [&engine] { return get_midi_learn_status(engine); };
  cb.cancel_midi_learn = [&engine] { cancel_midi_learn(engine); };
  cb.clear_all_bindings = [&engine] {
    engine.bindings.clear_all();
    engine.bindings.save_to_disk();
  };
  cb.save_bindings_to = [&engine](const std::filesystem::path& path) {
    engine.bindings.save_bindings_to(path);
  };
  cb.load_bindings_from = [&engine](const std::filesystem::path& path) {
    engine.bindings.load_bindings_from(path);
  };
  return cb;
}

void attach_window(TalmStartup& talm, KeyboardGUI& window) {
  Engine& engine = talm.engine;
  talm.set_window(&window);
  window.mirror_flux_switch(&engine.window_flux_switch);
  // The tonal-centre move runs on the window thread and shows its result in
  // the tonic display and the A4 field, or its failure in a message box.
  window.cb.recalculate_tonal_center = [&engine, &window](const std::string& tonic) {
    try {
      recalculate_tonal_center(engine, tonic, engine.gui.load());
      window.sync_tonic_display();
      window.set_a4_value(engine.tuning.get_a4_hz());
    } catch (const std::exception& e) {
      log_error(COMPONENT, "Tonal centre not moved", &e);
      QMessageBox::critical(&window, QStringLiteral("Feil"),
                            QStringLiteral("Kunne ikkje re-kalkulere tonalt sentrum:\n") +
                                QString::fromStdString(e.what()));
    }
  };
}

namespace {

// The window's share of bound actions: each step is queued to the window
// thread, so the MIDI worker never waits for the window or touches a widget.
class WindowActionSteps : public ActionWindowSteps {
 public:
  WindowActionSteps(Engine& engine, KeyboardGUI& window) : engine_(engine), window_(window) {}

  void load_tuning_file(const std::filesystem::path& path) override {
    KeyboardGUI& window = window_;
    on_window_thread(
        window_, [&window, path] { window.load_custom_intervals_from_path(path, /*quiet=*/true); });
  }
  void temper_intervals_12tet() override {
    Engine& engine = engine_;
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
  const MidiApi api = choose_midi_api(options.midi_api);
  auto backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Options{
      .api = api, .client_name = "Talm", .virtual_ports = options.virtual_ports});

  TalmStartup talm(folder, backend);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Talm"));
  set_icon_folder_from_program_folder(folder);

  int status = 0;
  {
    KeyboardGUI window(make_window_callbacks(talm), folder, INITIAL_WINDOW_OCTAVES);
    CloseOnSignal close_on_signal(window);
    attach_window(talm, window);
    const auto action_steps = make_window_action_steps(talm, window);
    talm.engine.action_window = action_steps.get();
    AnalysisJobs analyses(talm.engine, [&window](AnalysisJobs::Task task) {
      on_window_thread(window, std::move(task));
    });
    window.cb.analyze_file = [&analyses](const std::filesystem::path& path,
                                         WindowCallbacks::AnalysisDone on_done) {
      analyses.analyze_file_async(path, std::move(on_done));
    };
    talm.restore_last_tuning();
    apply_tuning_options(talm.engine, options.tuning, options.tonic, options.a4_hz);
    if (options.tuning_file) {
      try {
        load_tuning_file_into_engine(talm.engine, *options.tuning_file, nullptr);
        if (options.a4_hz) set_a4_and_shift(talm.engine, *options.a4_hz);
      } catch (const std::exception& e) {
        log_error(COMPONENT, "The tuning file was not loaded", &e,
                  {{"file", options.tuning_file->string()}});
      }
    }
    talm.start_threads();
    talm.queue_saved_ports(options.inputs, options.outputs, options.virtual_ports);
    bool in_line = true;
    try {
      sync_window_with_engine(talm, window);
    } catch (const std::exception& e) {
      log_error(COMPONENT, "The window could not show the restored state", &e);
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
    analyses.stop();
    talm.shutdown();
    talm.set_window(nullptr);
    talm.engine.action_window = nullptr;
    if (talm.threads_left_behind()) end_now_leaving_threads_behind();
  }
  return status;
}

}  // namespace talm
