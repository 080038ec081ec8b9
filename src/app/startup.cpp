/*
 * Builds the running program around one Engine: it finds and claims the program folder, restores
 * the saved tuning, starts the threads, asks for ports and takes everything down again. The
 * TalmStartup constructor connects the parts and loads the last record; restore_last_tuning
 * applies it, and start_threads starts the MIDI worker and its companions. Ports are requested by
 * pushing commands to engine.midi_cmd_q and waking the worker. The tonic is held by the engine
 * state, the strategy manager and the field relay, so a restore tells all three. Shutdown stops
 * the threads, silences the outputs and closes the ports, with time limits throughout.
 */
#include "app/startup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <system_error>
#include <utility>

#include "app/builtin_synth.h"
#include "base/json_file.h"
#include "base/kept_for_stuck_threads.h"
#include "base/log.h"
#include "base/numbers.h"
#include "base/pitch.h"
#include "base/setting_ranges.h"
#include "engine/a4_reference.h"
#include "engine/flux_window_callback.h"
#include "engine/midi_worker.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "engine/mpe.h"
#include "engine/tonic_operations.h"
#include "i18n/language_preference.h"
#include "i18n/messages.h"
#include "i18n/refusal_texts.h"
#include "midi/backends/rtmidi_backend.h"
#include "prefs/leftover_files.h"
#include "prefs/program_folder.h"
#include "tuning/note_names.h"
#include "tuning/pitch_field.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "Startup";
// The answer to connect_in/connect_out with an empty name.

using Json = nlohmann::ordered_json;

// A missing key and a value of the wrong type are treated alike, so a caller's default stands in
// for both. Whole numbers count: 440 and 440.0 read the same.
std::optional<double> saved_number(const Json& file, const char* key) {
  const auto it = file.find(key);
  if (it == file.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The notice for a saved number that is refused; none when it is absent or fits.
std::optional<std::string> refused_saved_number(const std::filesystem::path& path, const Json& file,
                                                const char* key, const SettingRange& range,
                                                double instead) {
  const auto value = saved_number(file, key);
  if (!value || range.contains(*value)) return std::nullopt;
  log_warning(COMPONENT, "A saved value is out of range and was not used", nullptr,
              {{"file", path.string()}, {"key", key}, {"value", *value}});
  // `instead` serves the text alone. Nothing is replaced here; the default is put in where the
  // value is read for use.
  return saved_out_of_range_text(path, key, *value, range,
                                 format_number(instead) + " " + std::string(range.unit));
}

// A number such as 1 or the string "true" is not a boolean and gives the fallback.
bool flag_or(const Json& file, const char* key, bool fallback) {
  const auto it = file.find(key);
  return it != file.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::optional<std::string> text(const Json& file, const char* key) {
  const auto it = file.find(key);
  return it != file.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>())
                                             : std::nullopt;
}

// Twelve finite numbers, or none: a list of another shape cannot be installed.
std::optional<std::vector<double>> intervals(const Json& file) {
  // There are two ways to fail. A missing, empty or non-array entry gives none, and
  // restore_saved_record goes on with equal steps under the saved name. A filled list with a bad
  // value, or with 11 entries, throws, and restore_last_tuning gives up the whole record.
  const auto it = file.find("custom_intervals");
  if (it == file.end() || !it->is_array() || it->empty()) return std::nullopt;
  std::vector<double> out;
  for (const auto& item : *it) {
    // The type is tested first because get<double> throws its own error on a string.
    if (!item.is_number() || !std::isfinite(item.get<double>())) {
      throw std::invalid_argument("custom_intervals holds a value that is not a finite number");
    }
    out.push_back(item.get<double>());
  }
  if (out.size() != 12) throw std::invalid_argument("custom_intervals must have exactly 12 values");
  return out;
}

// The named tuning's own targets: as saved, or, in files written before
// they were, the catalogue's for the mode name. A saved list of another
// shape counts as none.
std::optional<StepCents> reference_targets(const Json& file, const std::string& mode) {
  const auto it = file.find("reference_targets");
  if (it != file.end() && it->is_array() && it->size() == 12) {
    StepCents out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      const Json& item = (*it)[i];
      if (!item.is_number() || !std::isfinite(item.get<double>())) return std::nullopt;
      out[i] = item.get<double>();
    }
    return out;
  }
  // Reached when there is no list or one that does not have twelve entries. A list of twelve with
  // a bad item has already returned none above.
  return named_tuning_targets(mode);
}

std::vector<double> equal_targets() {
  std::vector<double> targets;
  targets.reserve(12);
  // The targets are cents above the tonic: 0, 100, 200 and so on up to 1100.
  for (int i = 0; i < 12; ++i) targets.push_back(100.0 * i);
  return targets;
}

bool is_virtual_name(const std::string& name) {
  return name == VIRTUAL_INPUT_NAME || name == VIRTUAL_OUTPUT_NAME;
}

// Hands the path back so that the constructor can create the subfolders while it initialises
// folder_.
std::filesystem::path made_folders(std::filesystem::path folder) {
  make_program_folders(folder);
  return folder;
}

}  // namespace

// _Exit runs no destructors and no exit handlers, so a thread still stuck in a call cannot find
// its objects destroyed under it. It does not flush the standard streams either, hence the calls
// before it. The exit status is 0 even when threads were left behind.
void end_now_leaving_threads_behind() {
  std::fflush(stdout);
  std::fflush(stderr);
  shutdown_logging();
  std::_Exit(0);
}

void set_language_from_preference() {
  const std::string code = load_language_preference();
  // A code that set_language turns down is logged and the start goes on.
  if (!set_language(code)) log_info(COMPONENT, "Stored language not usable", {{"code", code}});
}

std::filesystem::path talm_program_folder(const std::optional<std::filesystem::path>& data_dir) {
  const char* talm_home = std::getenv("TALM_HOME");
  // An empty argument or an empty TALM_HOME counts as no choice.
  const bool chosen = (data_dir && !data_dir->empty()) || (talm_home != nullptr && *talm_home);
  if (!chosen) {
    if (const auto exe = executable_folder()) {
      std::error_code ec;
      // An executable in /usr/bin with a folder /usr/share/talm counts as installed; one in a
      // build folder does not, unless that is called bin and has the same neighbour. With the
      // error_code a failed check reads as false instead of throwing.
      const bool installed = exe->filename() == "bin" &&
                             std::filesystem::is_directory(*exe / ".." / "share" / "talm", ec);
      if (installed) {
        if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data) {
          return std::filesystem::path(data) / "talm";
        }
        if (const char* home = std::getenv("HOME"); home != nullptr && *home) {
          return std::filesystem::path(home) / ".local" / "share" / "talm";
        }
      }
    }
  }
  // Decides for an explicit choice, for a program that is not installed, and for an installed one
  // when neither XDG_DATA_HOME nor HOME is set.
  return resolve_program_folder(data_dir);
}

std::optional<ProgramFolderLock> claim_program_folder(const std::filesystem::path& folder) {
  auto lock = ProgramFolderLock::acquire(folder);
  if (!lock) {
    const std::string message = tr("program_folder_in_use", {{"name", folder.string()}});
    log_error(COMPONENT, "Another Talm holds the program folder", nullptr,
              {{"folder", folder.string()}});
    std::fprintf(stderr, "talm: %s\n", message.c_str());
    return std::nullopt;
  }
  // Done after the lock is held: before that, a temporary file could belong to another Talm that
  // is still writing it.
  remove_leftover_temporary_files(folder);
  return lock;
}

void make_program_folders(const std::filesystem::path& program_folder) {
  // create_directories reports no error for a folder that exists, and it makes missing parents
  // too, so the program folder itself appears on the first run. After a failure the next folder is
  // still tried, and nothing is thrown.
  for (const char* name : {PRESETS_FOLDER, TUNINGS_FOLDER, BINDING_PRESETS_FOLDER}) {
    std::error_code ec;
    std::filesystem::create_directories(program_folder / name, ec);
    if (ec) {
      log_warning(COMPONENT, "Could not create a folder of the program folder: " +
                                 (program_folder / name).string() + ": " + ec.message());
    }
  }
}

// Each setting is read on its own, so one unusable value leaves the others in force. A file that
// is not an object gives the defaults throughout.
SavedPlayingSettings read_saved_playing_settings(const Json& file) {
  SavedPlayingSettings settings;
  if (!file.is_object()) return settings;
  settings.flux_enabled = flag_or(file, "flux_enabled", settings.flux_enabled);
  if (const auto seconds = saved_number(file, "flux_time");
      seconds && SAVED_FLUX_TIME_RANGE.contains(*seconds)) {
    // The file holds seconds and the engine milliseconds: a saved 0.25, if in range, becomes 250.
    // The range is checked in seconds, before the conversion.
    settings.flux_time_ms = *seconds * 1000.0;
  }
  settings.lock_lowest_bass = flag_or(file, "lock_lowest_bass", false);
  settings.snap_back_enabled = flag_or(file, "snap_back_enabled", false);
  return settings;
}

namespace {
// The strategy manager keeps its own copy of the program's tonic.
void tell_strategy_tonic(Engine& engine) {
  // The pointer is loaded once, so that the null test and the call see the same manager. A refusal
  // is logged and must not stop the start or the restore that called this.
  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    try {
      strategy->set_tonic(engine.state.get_current_tonic());
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "Strategy manager refused the tonic", &e);
    }
  }
}
}  // namespace

void apply_tuning_options(Engine& engine, const std::optional<std::string>& tuning,
                          const std::optional<std::string>& tonic, std::optional<double> a4_hz) {
  // The tonic goes to the state, the strategy manager and the relay's lock before the tuning is
  // activated, so that the tuning is built on it. It is applied once more below.
  if (tonic) {
    engine.state.set_current_tonic(*tonic);
    tell_strategy_tonic(engine);
    if (FieldRelaySystem* relay = engine.state.get_field_relay_system()) {
      relay->set_tonic_lock(*tonic);
    }
  }
  if (tuning) activate_tuning_by_name(engine, *tuning);
  // Applied after the tuning, which may clear it (Groven does), and the way
  // the tonic menu applies and remembers it: alone it changes only the tonic
  // of the restored tuning.
  if (tonic) on_tonic_changed_with_pitch_field_update(engine, *tonic, nullptr);
  // A4 comes last and so acts on the tuning now in force. Without the option the restored
  // reference stays.
  if (a4_hz) talm::set_a4_and_shift(engine, *a4_hz);
}

namespace {
// In these modes a note's pitch is worked out while it sounds, so what is shown comes from the
// sounding notes and not from the fixed targets.
bool automatic_offsets_shown(const Engine& engine) {
  return engine.state.hyper_tuning_mode() || engine.tuning.mode_name_is(GROVEN_MODE_NAME);
}
}  // namespace

// Gives cents away from equal temperament for the twelve steps above the tonic, or none outside
// the automatic modes. Steps on which nothing sounds stay at 0, and a missing tonic counts as
// index 0.
std::optional<std::vector<double>> get_auto_mode_offsets(const Engine& engine) {
  if (!automatic_offsets_shown(engine)) return std::nullopt;
  std::vector<double> offsets(12, 0.0);
  const int tonic = engine.state.get_current_tonic_index().value_or(0);
  // Latest note-on last, so that it overwrites an earlier note of its position.
  auto notes = engine.active_notes.snapshot();
  for (const auto& [note, record] : notes) {
    // With tonic index 2, note 66 gives 64 and so step 4, a major third. The difference can be
    // negative (note 1 with tonic 5 gives -4), so the index depends on pitch_class folding it into
    // 0 to 11.
    const int position = pitch_class(note - tonic);
    offsets[static_cast<std::size_t>(position)] = record.cents;
  }
  return offsets;
}

std::vector<double> get_current_targets(const Engine& engine) {
  if (automatic_offsets_shown(engine)) {
    // get_auto_mode_offsets tests the mode again. If it changed in between, the result is none,
    // and zeros stand in for it.
    const auto offsets = get_auto_mode_offsets(engine).value_or(std::vector<double>(12, 0.0));
    std::vector<double> targets;
    targets.reserve(12);
    // Adds the equal step back: an offset of -14 at step 4 becomes a target of 386 cents.
    for (int i = 0; i < 12; ++i)
      targets.push_back(100.0 * i + offsets[static_cast<std::size_t>(i)]);
    return targets;
  }
  const auto custom = engine.tuning.get_custom_targets();
  return {custom.begin(), custom.end()};
}

TalmStartup::TalmStartup(std::filesystem::path program_folder, std::shared_ptr<MidiBackend> backend)
    : folder_(made_folders(std::move(program_folder))),
      prefs(folder_),
      engine(std::move(backend), prefs.load_midi_prefs(), port_prefs_saver(prefs)) {
  // Noted before any port is asked for, because a later opening may write this file.
  // queue_saved_ports uses the answer to recognise a first start.
  ports_saved_at_start_ = std::filesystem::exists(prefs.midi_ports_path());
  // The engine gets plain pointers to parts owned by this object. Shutdown and the destructor take
  // back those for the reference notes, the glides, the strategy manager and the relay.
  engine.prefs = &prefs;
  engine.reference_notes = &reference_notes;
  relay_ = std::make_unique<FieldRelaySystem>();
  FieldRelaySystem* relay = relay_.get();
  relay->set_active_field(PitchField::RF1);
  relay->set_program_tonic([this] { return engine.state.get_current_tonic_index(); });
  relay->set_variant_cache_reset([this] { engine.variants.reset(); });
  // Runs with the relay system's lock released, on the thread that completed
  // the change; the window's mode label is thread-safe.
  relay->set_on_field_change([this](std::optional<PitchField> old_field, PitchField new_field) {
    refresh_mode_label(engine);
    FieldRelaySystem::FieldChangeCallback listener;
    {
      // The listener is copied under the lock and called after its release. A listener that sets
      // another one therefore cannot deadlock, and a slow one does not block
      // set_field_change_listener.
      std::lock_guard lock(listener_mutex_);
      listener = field_change_listener_;
    }
    if (listener) listener(old_field, new_field);
  });
  set_field_trace_output(nullptr);
  engine.state.set_field_relay_system(relay);
  // The callback asks the engine state for the relay instead of using relay_ directly, so it
  // answers none once the relay is unregistered.
  strategy_ = std::make_unique<TuningStrategyManager>(
      engine.tuning.get_a4_hz(), [this]() -> std::optional<std::string> {
        const FieldRelaySystem* registered = engine.state.get_field_relay_system();
        if (registered == nullptr) return std::nullopt;
        const auto field = registered->get_active_field();
        if (!field) return std::nullopt;
        return std::string(pitch_field_name(*field));
      });
  strategy_->set_on_strategy_changed(
      [this](const std::string& /*mode*/) { refresh_mode_label(engine); });
  engine.strategy = strategy_.get();
  std::optional<std::string> bindings_notice;
  // The path must be known before load_from_disk reads from it.
  engine.bindings.set_file(folder_ / BINDING_PRESETS_FOLDER / BINDINGS_FILE);
  engine.bindings.set_writer(&prefs.writer());
  if (const auto fault = engine.bindings.load_from_disk()) {
    const auto& file = engine.bindings.file();
    // symlink_status does not follow links, so a link whose target is gone still counts as a kept
    // file. The notice names the copy when there is one.
    const bool kept = std::filesystem::exists(std::filesystem::symlink_status(corrupt_name(file)));
    bindings_notice =
        unusable_file_text(file, *fault, kept ? std::optional(corrupt_name(file)) : std::nullopt);
  }
  engine.ports.set_input_connected_listener(
      [this](const std::string& name) { engine.bindings.retarget_on_first_input(name); });
  // The list of unusable files is read after this load, so that a fault found in the last tuning
  // can be among the notices.
  saved_ = prefs.load_last_tuning();
  for (const auto& file : prefs.unusable_files()) {
    notices_.push_back(unusable_file_text(file.file, file.fault, file.kept_as));
  }
  if (bindings_notice) notices_.push_back(*bindings_notice);
  if (saved_ && saved_->is_object()) {
    for (auto notice : {refused_saved_number(prefs.last_tuning_path(), *saved_, "a4_hz", A4_RANGE,
                                             MIDI_DEFAULT_A4_HZ),
                        refused_saved_number(prefs.last_tuning_path(), *saved_, "flux_time",
                                             SAVED_FLUX_TIME_RANGE, DEFAULT_SAVED_FLUX_TIME_S)}) {
      if (notice) notices_.push_back(std::move(*notice));
    }
  }
  if (saved_) {
    const SavedPlayingSettings settings = read_saved_playing_settings(*saved_);
    // Not final for each start: restoring a fixed tuning with its own targets switches glides off
    // again.
    engine.FLUX_ENABLED = settings.flux_enabled;
    // Must be set before start_threads, which hands this time to the new glide manager.
    engine.FLUX_TIME_MS = settings.flux_time_ms;
    engine.LOCK_LOWEST_BASS = settings.lock_lowest_bass;
    engine.SNAP_BACK_ENABLED = settings.snap_back_enabled;
  }
}

// Shutdown does nothing when it has already run. The two pointers are cleared here, before the
// members they point to are destroyed.
TalmStartup::~TalmStartup() {
  shutdown();
  engine.strategy = nullptr;
  engine.state.set_field_relay_system(nullptr);
}

void TalmStartup::set_window(Gui* window) {
  // The engine borrows the window; nothing here deletes it.
  engine.gui = window;
}

// There are three ways out: no record gives the first-start tuning, a usable one is applied, and
// an exception on the way leads to equal temperament. A damaged record therefore does not stop the
// program.
void TalmStartup::restore_last_tuning() {
  if (!saved_) {
    restore_first_start();
    return;
  }
  try {
    restore_saved_record(*saved_);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "The last tuning could not be restored; equal temperament instead", &e);
    use_equal_temperament_after_failure();
  }
}

void TalmStartup::restore_saved_record(const Json& saved) {
  if (!saved.is_object()) throw std::invalid_argument("last_tuning.json is not an object");
  const std::string mode = text(saved, "mode").value_or(CUSTOM_MODE_NAME);
  // A value out of range was reported at start; the default stands in.
  double a4 = saved_number(saved, "a4_hz").value_or(MIDI_DEFAULT_A4_HZ);
  if (!A4_RANGE.contains(a4)) a4 = MIDI_DEFAULT_A4_HZ;
  if (a4 != MIDI_DEFAULT_A4_HZ) {
    engine.tuning.set_a4_hz(a4);
    // The previous offset is made equal to the new one, so that no difference remains between them
    // that could be taken for a later change of A4.
    engine.tuning.set_prev_global_offset(engine.tuning.get_global_offset_cents());
    if (StrategyManagerLink* strategy = engine.strategy.load()) {
      try {
        strategy->set_a4(a4);
      } catch (const std::exception& e) {
        log_warning(COMPONENT, "Strategy manager refused the restored A4", &e);
      }
    }
  }
  // A record without a tonic clears it. This comes before the modes, which are activated on the
  // tonic found here.
  engine.state.set_current_tonic(text(saved, "tonic"));
  tell_strategy_tonic(engine);
  // Reads the tonic back from the state, so the lock gets the value held there. Without a tonic no
  // lock is set.
  if (const auto tonic = engine.state.get_current_tonic()) relay_->set_tonic_lock(*tonic);

  // The automatic modes come before the saved intervals are looked at, so a faulty list does not
  // keep one of them from being restored.
  if (mode == GROVEN_MODE_NAME) {
    // Groven would otherwise clear the tonic set above. Here and in the other restoring calls
    // skip_save keeps the record just read from being written again, and the null pointer means no
    // window is told.
    activate_groven_auto(engine, nullptr, /*preserve_tonic=*/true, /*skip_save=*/true);
  } else if (mode == MILD_CONSONANCE_MODE_NAME) {
    activate_harm_min(engine, nullptr, /*skip_save=*/true);
  } else if (mode == STRICT_CONSONANCE_MODE_NAME) {
    activate_harm_min_total(engine, nullptr, /*skip_save=*/true);
  } else if (const auto targets = intervals(saved)) {
    // A fixed tuning with its own targets comes back as installing user
    // targets leaves it: consonance and glides off, the solver's memory empty.
    engine.state.set_hyper_tuning_mode(false);
    engine.state.set_hyper_tuning_total(false);
    engine.tuning.clear_analyzed_tuning();
    engine.consonance_solver.clear_history();
    engine.tuning.set_custom_targets(*targets);
    engine.tuning.set_custom_mode(true);
    engine.FLUX_ENABLED = false;
    engine.window_flux_switch = false;
    set_mode_name(engine, mode, nullptr);
    if (const auto preset = text(saved, "preset_name"))
      engine.tuning.set_loaded_preset_name(preset);
    engine.tuning.set_reference_targets(reference_targets(saved, mode));
  } else {
    // No intervals were saved, so equal steps are installed. The saved name is set after the call,
    // so that it is the one that stays.
    temper_intervals_12tet(engine, nullptr, /*skip_save=*/true);
    set_mode_name(engine, mode, nullptr);
    engine.tuning.set_reference_targets(reference_targets(saved, mode));
  }
}

void TalmStartup::restore_first_start() {
  // Sets up by hand what a restored fixed tuning also has: equal targets in custom mode, an empty
  // solver memory and glides off.
  strategy_equal_temperament();
  engine.state.set_hyper_tuning_mode(false);
  engine.tuning.clear_analyzed_tuning();
  engine.tuning.set_loaded_preset_name(std::nullopt);
  engine.consonance_solver.clear_history();
  engine.tuning.set_custom_targets(equal_targets());
  engine.tuning.set_custom_mode(true);
  engine.FLUX_ENABLED = false;
  engine.window_flux_switch = false;
  set_mode_name(engine, CUSTOM_MODE_NAME, nullptr);
}

void TalmStartup::strategy_equal_temperament() {
  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    try {
      strategy->activate_equal_temperament();
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "Strategy manager refused equal temperament", &e);
    }
  }
}

void TalmStartup::use_equal_temperament_after_failure() {
  strategy_equal_temperament();
  // This runs inside the catch of restore_last_tuning, so a second exception would leave the start
  // altogether. If the activation fails as well, the targets are installed directly, and the mode
  // name is set either way.
  try {
    temper_intervals_12tet(engine, nullptr, /*skip_save=*/true);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Equal temperament could not be activated", &e);
    engine.tuning.set_custom_targets(equal_targets());
    engine.tuning.set_custom_mode(true);
  }
  set_mode_name(engine, CUSTOM_MODE_NAME, nullptr);
}

void TalmStartup::start_threads() {
  // A second call while the worker runs changes nothing, and after shutdown no thread starts
  // again.
  if (worker_.joinable() || shut_down_) return;
  worker_ = std::thread([this] { midi_worker(engine); });
  flux_ = std::make_unique<FluxManager>(
      [this](int channel, double cents) { engine.send_bend(channel, cents); },
      engine.FLUX_TIME_MS.load(), FLUX_TICK_MS, make_flux_window_callback(engine));
  // Published once the manager is complete, since the worker is already running and may look at
  // it.
  engine.flux = flux_.get();
  relay_timing_ = std::make_unique<RelayTimingThread>(*relay_);
  hot_plug_ = std::make_unique<PortHotPlug>(engine);
  hot_plug_->start();
}

void TalmStartup::set_field_change_listener(FieldRelaySystem::FieldChangeCallback listener) {
  std::lock_guard lock(listener_mutex_);
  // An empty function removes the listener.
  field_change_listener_ = std::move(listener);
}

void TalmStartup::set_field_trace_output(std::function<void(const std::string&)> output) {
  // An empty output means the default: standard output in debug mode, and no trace otherwise.
  if (!output && log_debug_mode()) {
    output = [](const std::string& trace) {
      // The newline is joined to the text first, so that one call writes the whole line and output
      // from another thread does not split it.
      std::fputs((trace + "\n").c_str(), stdout);
      std::fflush(stdout);
    };
  }
  relay_->set_trace_output(std::move(output));
}

void TalmStartup::queue_saved_ports(const std::vector<std::string>& extra_inputs,
                                    const std::vector<std::string>& extra_outputs,
                                    bool virtual_ports) {
  auto queue = [&](bool input, const std::vector<std::string>& saved,
                   const std::vector<std::string>& extra, std::string_view own_virtual) {
    std::vector<std::string> names;
    // Saved names come first, then those from the command line, then the virtual port, and a
    // repeated name keeps its first place: saved A, B with extra B, C gives A, B, C.
    auto add = [&](const std::string& name) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const auto& name : saved) {
      // The test applies to saved names alone; a name given on the command line is queued as it
      // is.
      if (is_virtual_name(name) && !virtual_ports) {
        log_info(COMPONENT, "Saved virtual port skipped; start with --virtual-ports to offer it",
                 {{"name", name}});
        continue;
      }
      add(name);
    }
    for (const auto& name : extra) add(name);
    if (virtual_ports) add(std::string(own_virtual));
    for (auto& name : names) {
      if (input) {
        engine.midi_cmd_q.push(OpenInputCommand{std::move(name)});
      } else {
        engine.midi_cmd_q.push(OpenOutputCommand{std::move(name)});
      }
    }
    // One wake after all the pushes is enough for the whole batch.
    engine.worker_wake.notify();
  };
  queue(true, engine.ports.saved_ports().inputs, extra_inputs, VIRTUAL_INPUT_NAME);
  std::vector<std::string> outputs = extra_outputs;
  const auto* synth = dynamic_cast<const SynthBackend*>(&engine.ports.backend());
  // The synthesiser counts as available when the backend is a SynthBackend that gives no reason
  // against it. With another backend the cast yields null.
  const bool synth_available = synth != nullptr && !synth->unavailable_reason();
  if (!virtual_ports && opens_synth_on_first_start(ports_saved_at_start_, synth_available,
                                                   extra_outputs, engine.ports.list_outputs())) {
    log_info(COMPONENT, "First start with no other output: the built-in synthesiser opens");
    // Added to the requested outputs, so it passes through the same duplicate check as the others.
    outputs.emplace_back(SYNTH_PORT_NAME);
  }
  queue(false, engine.ports.saved_ports().outputs, outputs, VIRTUAL_OUTPUT_NAME);
}

// True means that the request was queued, not that the port is open. The outcome arrives later as
// a status notice from the worker.
std::pair<bool, std::string> TalmStartup::connect_in(const std::string& name) {
  if (name.empty()) return {false, _("midi_no_input_selected")};
  engine.midi_cmd_q.push(OpenInputCommand{name});
  engine.worker_wake.notify();
  return {true, name};
}

std::pair<bool, std::string> TalmStartup::connect_out(const std::string& name) {
  if (name.empty()) return {false, _("midi_no_output_selected")};
  engine.midi_cmd_q.push(OpenOutputCommand{name});
  engine.worker_wake.notify();
  return {true, name};
}

// Failed ports are dropped first, so that ports_to_reopen answers for what is left. The result
// counts the requests queued, not the ports that open, and is 0 when there is nothing to reopen.
int TalmStartup::reopen_ports() {
  engine.ports.drop_failed_inputs();
  engine.ports.drop_failed_outputs();
  const PortPrefs wanted = engine.ports.ports_to_reopen();
  for (const auto& name : wanted.inputs) engine.midi_cmd_q.push(OpenInputCommand{name});
  for (const auto& name : wanted.outputs) engine.midi_cmd_q.push(OpenOutputCommand{name});
  engine.worker_wake.notify();
  return static_cast<int>(wanted.inputs.size() + wanted.outputs.size());
}

void TalmStartup::save_setting_if_cached(const std::function<void(LastTuningSave&)>& change) {
  // Read and write in one step: a bound action may save from the worker meanwhile.
  prefs.save_last_tuning_changing(change);
}

// The live value changes first, so the switch takes effect whatever becomes of the saving. The two
// toggles below work the same way.
void TalmStartup::set_snap_back(bool on) {
  engine.SNAP_BACK_ENABLED = on;
  save_setting_if_cached([on](LastTuningSave& save) { save.snap_back_enabled = on; });
}

void TalmStartup::toggle_lock_bass(bool on) {
  engine.LOCK_LOWEST_BASS = on;
  save_setting_if_cached([on](LastTuningSave& save) { save.lock_lowest_bass = on; });
}

void TalmStartup::toggle_flux(bool on) {
  engine.FLUX_ENABLED = on;
  save_setting_if_cached([on](LastTuningSave& save) { save.flux_enabled = on; });
}

bool TalmStartup::update_flux_time(double ms) {
  // A refused time changes neither the engine nor the saved record.
  if (!FLUX_TIME_RANGE.contains(ms)) return false;
  engine.FLUX_TIME_MS = ms;
  // Before start_threads there is no manager yet; it will then be created with the value stored
  // above.
  if (flux_) flux_->set_time(ms);
  // Saved in seconds, so 250 ms is written as 0.25.
  save_setting_if_cached([ms](LastTuningSave& save) { save.flux_time = ms / 1000.0; });
  return true;
}

std::optional<double> TalmStartup::set_a4_and_shift(double hz) {
  // The namespace is needed: the member of the same name hides the free function, and an
  // unqualified call would not compile.
  return talm::set_a4_and_shift(engine, hz);
}

void TalmStartup::on_tonic_changed(const std::optional<std::string>& tonic) {
  // The window is passed along here, unlike in apply_tuning_options, so that it can follow the
  // change.
  on_tonic_changed_with_pitch_field_update(engine, tonic, engine.gui.load());
}

void TalmStartup::silence_outputs(const std::vector<ActiveNotes::Entry>& also_sounding) {
  // An output stuck in a send is passed over.
  auto notes = engine.active_notes.snapshot();
  // The notes passed in are added to the active ones; at shutdown these are the reference notes
  // handed over by stop_threads. Each output reached is silenced for the whole list.
  notes.insert(notes.end(), also_sounding.begin(), also_sounding.end());
  try {
    engine.ports.send_to_all_within([&](MidiOutputPort& port) { mpe_silence(&port, notes); },
                                    SHUTDOWN_SEND_PATIENCE);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Silencing the outputs failed", &e);
  }
}

void TalmStartup::silence_before_suspend() {
  log_info(COMPONENT, "Pausing: every key and the pedal are let go");
  // The promise travels inside the command, so a worker that answers after the wait has ended
  // still finds it. The future is waited on and not read, so a promise dropped unanswered causes
  // no exception here.
  auto done = std::make_shared<std::promise<void>>();
  auto released = done->get_future();
  engine.midi_cmd_q.push(ReleaseAllKeysCommand{std::move(done)});
  engine.worker_wake.notify();
  // A late worker is logged and the pause goes on: the outputs are then silenced directly from the
  // active notes.
  if (released.wait_for(SUSPEND_RELEASE_PATIENCE) != std::future_status::ready) {
    log_warning(COMPONENT, "The MIDI worker did not let go of the keys in time");
  }
  silence_outputs();
  // Once stopped, Talm passes nothing on: what is queued must leave first.
  engine.ports.wait_until_sent(SHUTDOWN_SEND_PATIENCE);
}

void TalmStartup::shutdown() {
  if (shut_down_) return;
  // Set before the work begins, so that the call from the destructor finds it done and
  // start_threads refuses from now on.
  shut_down_ = true;
  log_info(COMPONENT, "Stopping");
  // Taken away before the threads stop, so that no new reference note is started through the
  // engine.
  engine.reference_notes = nullptr;
  // Nothing else sends while the outputs are silenced and closed.
  const auto reference = stop_threads();
  engine.flux = nullptr;
  // The relay's callbacks reach back into this object, so they are removed once the threads have
  // been dealt with.
  relay_->set_on_field_change(nullptr);
  relay_->set_trace_output(nullptr);
  silence_outputs(reference);
  close_ports();
  // The process may end without destroying this object: what the threads
  // and the closing ports saved must reach the disk now.
  if (!prefs.flush(SHUTDOWN_SAVE_PATIENCE)) {
    log_warning(COMPONENT, "The preference files were not all written before Talm ended");
  }
  log_info(COMPONENT, "Stopped");
}

std::vector<ActiveNotes::Entry> TalmStartup::stop_threads() {
  // The flag is set before the wake: a sleeping worker that wakes must find it already false.
  engine.running = false;
  engine.worker_wake.notify();
  // The threads are stopped from a helper, so that one stuck in a send (a
  // device that never answers) cannot hold the window open: what has not
  // ended by the deadline is left behind.
  using Notes = std::vector<ActiveNotes::Entry>;
  // Two promises, because the notes are ready long before the last thread has ended. They are
  // shared, so a helper left behind can still fulfil them after this function has returned.
  auto references_ended = std::make_shared<std::promise<Notes>>();
  auto ended = std::make_shared<std::promise<void>>();
  auto references = references_ended->get_future();
  // The helper takes the worker by move, which leaves worker_ empty. Destroying a std::thread that
  // is still joinable would end the process.
  auto stopped = ended->get_future();
  // The helper gets what it stops by value: left behind, it must not read
  // members this thread goes on to change.
  std::thread stopper([reference_notes = &reference_notes, relay_timing = relay_timing_.get(),
                       flux = flux_.get(), hot_plug = hot_plug_.get(), worker = std::move(worker_),
                       references_ended, ended]() mutable {
    // Handed over first, so that a stuck worker does not keep them sounding.
    references_ended->set_value(reference_notes->stop_and_hand_over());
    // No port reopens while the ports close.
    if (hot_plug) hot_plug->stop();
    // The timing thread goes before the worker: it runs callbacks that reach the window.
    if (relay_timing) relay_timing->stop();
    // Null when start_threads was never called, as are the other two pointers. An exception that
    // left the helper's function would terminate the program, so it is caught here.
    if (flux) {
      try {
        flux->stop();
      } catch (const std::exception& e) {
        log_warning(COMPONENT, "The glide thread did not stop cleanly", &e);
      }
    }
    if (worker.joinable()) worker.join();
    ended->set_value();
  });
  // One fixed point in time serves both waits. Once it has passed, the wait for the notes at the
  // end returns at once, so the limit is not doubled.
  const auto deadline = std::chrono::steady_clock::now() + SHUTDOWN_THREAD_PATIENCE;
  if (stopped.wait_until(deadline) == std::future_status::ready) {
    // Fulfilling `ended` is the helper's last step, so this join is short.
    stopper.join();
    return references.get();
  }
  log_error(COMPONENT, "A thread did not stop in time and is left behind");
  stopper.detach();
  // What the threads use must outlive them; the runner ends the process.
  keep_for_stuck_threads(relay_timing_.release());
  keep_for_stuck_threads(flux_.release());
  keep_for_stuck_threads(hot_plug_.release());
  threads_left_behind_ = true;
  // If even the reference notes did not stop in time the list is empty, and the outputs are
  // silenced for the active notes alone.
  return references.wait_until(deadline) == std::future_status::ready ? references.get() : Notes{};
}

void TalmStartup::close_ports() {
  // With no port open nothing is written, so that the saved lists stay.
  if (engine.ports.get_active_inputs().empty() && engine.ports.get_active_outputs().empty()) return;
  // On a helper too: a JACK server that stopped answering never returns
  // from a disconnect, and the close waiting on it is left behind.
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  // The promise is captured by value and the ports by pointer: a closer left behind goes on using
  // the engine's ports.
  std::thread closer([ports = &engine.ports, closed] {
    ports->close_all(SHUTDOWN_SEND_PATIENCE);
    closed->set_value();
  });
  if (done.wait_for(SHUTDOWN_CLOSE_PATIENCE) == std::future_status::ready) {
    closer.join();
    return;
  }
  log_error(COMPONENT, "The ports did not close in time and are left behind");
  closer.detach();
  // Records that a thread may still be using the engine, so ending the process must not depend on
  // destroying it.
  threads_left_behind_ = true;
}

}  // namespace talm
