#include "prefs/preference_files.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/json_file.h"
#include "base/log.h"
#include "base/setting_ranges.h"

namespace talm {
namespace {

using Json = nlohmann::ordered_json;

// A missing key, a null and any other non-string all read as the empty string, which name_or_null
// writes back as null.
std::string text_or_empty(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> text_list(const Json& object, const char* key) {
  std::vector<std::string> out;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    // An item that is not a string is skipped and the rest keep their order: ["A", 3, "B"] gives
    // A, B.
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

Json name_or_null(const std::string& name) {
  return name.empty() ? Json(nullptr) : Json(name);
}

template <typename T>
Json optional_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The fallback also covers a cache that is empty or not an object, and a value that is not true or
// false.
bool cached_flag(const std::optional<Json>& cache, const char* key, bool fallback) {
  if (!cache || !cache->is_object()) return fallback;
  const auto it = cache->find(key);
  return it != cache->end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A number of the cache within its range: a value refused at start is not
// carried over into the next save.
double cached_number(const std::optional<Json>& cache, const char* key, double fallback,
                     const SettingRange& range) {
  if (!cache || !cache->is_object()) return fallback;
  const auto it = cache->find(key);
  if (it == cache->end() || !it->is_number()) return fallback;
  const double value = it->get<double>();
  return range.contains(value) ? value : fallback;
}

// All or nothing: one item that is not a finite number, or a count other than 12, discards the
// whole list, since dropping one item would shift those after it.
std::optional<std::vector<double>> cached_intervals(const Json& cache,
                                                    const char* key = "custom_intervals") {
  const auto it = cache.find(key);
  if (it == cache.end() || !it->is_array()) return std::nullopt;
  std::vector<double> out;
  for (const auto& item : *it) {
    if (!item.is_number() || !std::isfinite(item.get<double>())) return std::nullopt;
    out.push_back(item.get<double>());
  }
  // Intervals that could not be installed are not written again.
  if (out.size() != 12) return std::nullopt;
  return out;
}

std::optional<std::string> cached_text(const Json& cache, const char* key) {
  const auto it = cache.find(key);
  if (it == cache.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "output_formats": {"port": {"bend_range": 24, "mts": false}}. An entry
// with a bad value is left out, so the port opens with the default.
std::map<std::string, OutputFormat> output_formats(const Json& file) {
  std::map<std::string, OutputFormat> out;
  const auto it = file.find("output_formats");
  if (it == file.end() || !it->is_object()) return out;
  for (const auto& [name, entry] : it->items()) {
    if (!entry.is_object()) {
      log_warning("Prefs", "Ignored the output format of " + name + ": not an object");
      continue;
    }
    // Starts at 48 semitones without MTS, so an entry holding only "mts": true gives 48 with MTS
    // on.
    OutputFormat format;
    if (const auto range = entry.find("bend_range"); range != entry.end()) {
      // The type is tested first because get would throw on a string. 24 passes; 24.0 parses as a
      // floating-point number and is refused.
      if (!range->is_number_integer() || !is_output_bend_range(range->get<int>())) {
        log_warning("Prefs", "Ignored the output format of " + name + ": bend range " +
                                 range->dump() + " is not one of 2, 12, 24, 48, 96");
        // Drops the whole entry, a valid "mts" beside the bad range included.
        continue;
      }
      format.bend_range = range->get<int>();
    }
    if (const auto mts = entry.find("mts"); mts != entry.end()) {
      if (!mts->is_boolean()) {
        log_warning("Prefs", "Ignored the output format of " + name + ": mts " + mts->dump() +
                                 " is not true or false");
        continue;
      }
      format.mts = mts->get<bool>();
    }
    out[name] = format;
  }
  return out;
}

std::map<std::string, int> wheel_ranges(const Json& file) {
  std::map<std::string, int> out;
  const auto it = file.find("input_wheel_ranges");
  if (it == file.end() || !it->is_object()) return out;
  for (const auto& [name, range] : it->items()) {
    // Both ends are allowed: 0 and 96 pass; -1, 97 and 2.0 are refused, and that input is left out
    // of the map.
    if (!range.is_number_integer() || range.get<int>() < 0 || range.get<int>() > MAX_WHEEL_RANGE) {
      log_warning("Prefs", "Ignored the pitch-wheel range of " + name + ": " + range.dump() +
                               " is not a whole number of semitones from 0 to 96");
      continue;
    }
    out[name] = range.get<int>();
  }
  return out;
}

}  // namespace

struct PreferenceFiles::Memory {
  std::mutex mutex;
  // The newest last tuning, saves still waiting for the disk included.
  std::optional<Json> tuning_cache;
  // What last_tuning.json holds, as last read or written.
  std::optional<Json> tuning_on_disk;
  // Raised by every save of the last tuning, so that a failed write knows
  // whether a newer save has replaced its content in the cache.
  std::uint64_t tuning_saves = 0;
  std::vector<UnusableFile> unusable;
  // Only the writer thread makes the folder.
  bool folder_made = false;
  // The newest A4 of the MIDI worker, not yet in the cache: the worker only
  // stores it, and the writer thread or the next save takes it in.
  std::atomic<double> waiting_a4{0.0};
  std::atomic<bool> a4_waiting{false};
};

namespace {

// An existing folder is no error. The flag is set even when creation fails, so it is tried once;
// the write that follows then reports the failure.
void make_folder_once(bool& made, const std::filesystem::path& folder) {
  if (made) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  made = true;
}

// What a save that changes one setting starts from: the cached tuning, or
// mode "Eigendefinert" alone without a cache.
LastTuningSave save_from_cache(const std::optional<Json>& tuning_cache) {
  LastTuningSave save{.mode = "Eigendefinert"};
  if (!tuning_cache || !tuning_cache->is_object()) return save;
  const Json& cache = *tuning_cache;
  save.mode = cached_text(cache, "mode").value_or("Eigendefinert");
  save.tonic = cached_text(cache, "tonic");
  save.custom_intervals = cached_intervals(cache);
  save.a4_hz = cached_number(tuning_cache, "a4_hz", save.a4_hz, A4_RANGE);
  save.preset_name = cached_text(cache, "preset_name");
  save.reference_targets = cached_intervals(cache, "reference_targets");
  return save;
}

// The file for `save`; its absent settings come from the cache.
Json last_tuning_file(const LastTuningSave& save, const std::optional<Json>& tuning_cache) {
  Json file = Json::object();
  file["mode"] = save.mode;
  file["tonic"] = optional_or_null(save.tonic);
  file["custom_intervals"] = optional_or_null(save.custom_intervals);
  file["a4_hz"] = save.a4_hz;
  file["preset_name"] = optional_or_null(save.preset_name);
  if (save.reference_targets) file["reference_targets"] = *save.reference_targets;
  file["flux_enabled"] = save.flux_enabled.value_or(
      cached_flag(tuning_cache, "flux_enabled", DEFAULT_SAVED_FLUX_ENABLED));
  file["flux_time"] = save.flux_time.value_or(
      cached_number(tuning_cache, "flux_time", DEFAULT_SAVED_FLUX_TIME_S, SAVED_FLUX_TIME_RANGE));
  file["lock_lowest_bass"] =
      save.lock_lowest_bass.value_or(cached_flag(tuning_cache, "lock_lowest_bass", false));
  file["snap_back_enabled"] =
      save.snap_back_enabled.value_or(cached_flag(tuning_cache, "snap_back_enabled", false));
  return file;
}

}  // namespace

// The cache and the writer's queue change together under the cache's lock.
struct PreferenceFiles::LastTuningSaves {
  std::shared_ptr<Memory> memory;
  std::filesystem::path folder;
  std::filesystem::path path;

  // [writer] Writes `file`, the content of save number `save_number`.
  static void write(const std::shared_ptr<Memory>& memory, const std::filesystem::path& folder,
                    const std::filesystem::path& path, const Json& file,
                    std::uint64_t save_number) {
    make_folder_once(memory->folder_made, folder);
    try {
      write_json_file_atomically(path, file);
      // Copied before the lock and swapped in under it: other threads wait
      // on this lock, and this thread runs at low priority.
      std::optional<Json> written = file;
      std::lock_guard lock(memory->mutex);
      memory->tuning_on_disk.swap(written);
    } catch (const std::exception& e) {
      log_warning("Prefs", std::string("Kunne ikkje lagre tuning-prefs: ") + e.what());
      std::lock_guard lock(memory->mutex);
      if (memory->tuning_saves == save_number) memory->tuning_cache = memory->tuning_on_disk;
    }
  }

  // With the lock: makes `save` the cache and the content of the next write.
  std::pair<Json, std::uint64_t> cache_locked(const LastTuningSave& save) const {
    Json file = last_tuning_file(save, memory->tuning_cache);
    memory->tuning_cache = file;
    return {std::move(file), ++memory->tuning_saves};
  }

  // With the lock: caches `save` and hands its write over.
  void submit_locked(BackgroundWriter& writer, const LastTuningSave& save) const {
    auto content = cache_locked(save);
    writer.submit([memory = memory, folder = folder, path = path, file = std::move(content.first),
                   number = content.second] { write(memory, folder, path, file, number); },
                  LAST_TUNING_FILE);
  }

  // With the lock: the worker's waiting A4 as a save, taken (once) from it.
  std::optional<LastTuningSave> take_waiting_a4_locked() const {
    if (!memory->a4_waiting.exchange(false)) return std::nullopt;
    LastTuningSave save = save_from_cache(memory->tuning_cache);
    save.a4_hz = memory->waiting_a4.load();
    return save;
  }

  // With the lock: takes a waiting A4 into the cache and hands its write
  // over, so that what the caller reads or saves next builds on it.
  void fold_waiting_a4_locked(BackgroundWriter& writer) const {
    if (const auto save = take_waiting_a4_locked()) submit_locked(writer, *save);
  }

  // [writer] The write a wake of the worker asks for: the cache with the
  // waiting A4, as it stands when the write runs. It may have replaced a
  // waiting save, and a save on another thread may have taken the A4 in
  // first, so it writes the cache even without an A4 of its own.
  BackgroundWriter::KeyedJob waiting_a4_write() const {
    return {LAST_TUNING_FILE, [saves = *this] {
              std::pair<Json, std::uint64_t> content;
              {
                std::lock_guard lock(saves.memory->mutex);
                if (const auto save = saves.take_waiting_a4_locked()) {
                  content = saves.cache_locked(*save);
                } else if (saves.memory->tuning_cache) {
                  content = {*saves.memory->tuning_cache, saves.memory->tuning_saves};
                } else {
                  return;
                }
              }
              write(saves.memory, saves.folder, saves.path, content.first, content.second);
            }};
  }
};

PreferenceFiles::PreferenceFiles(std::filesystem::path folder)
    : folder_(std::move(folder)),
      memory_(std::make_shared<Memory>()),
      saves_(std::make_unique<LastTuningSaves>(
          LastTuningSaves{memory_, folder_, folder_ / LAST_TUNING_FILE})),
      writer_(std::make_unique<BackgroundWriter>(
          BackgroundWriter::DEFAULT_MAX_WAITING, PREFERENCE_WRITE_SPACING,
          [saves = *saves_]() -> std::optional<BackgroundWriter::KeyedJob> {
            return saves.waiting_a4_write();
          })) {}

PreferenceFiles::~PreferenceFiles() {
  try {
    const auto lock = lock_cache();
  } catch (const std::exception& e) {
    log_warning("Prefs", "The last A4 was not saved", &e);
  }
  if (!writer_->stop(BackgroundWriter::STOP_PATIENCE)) {
    log_warning("Prefs", "The preference files were not all written before Talm ended");
  }
}

std::unique_lock<std::mutex> PreferenceFiles::lock_cache() const {
  std::unique_lock lock(memory_->mutex);
  saves_->fold_waiting_a4_locked(*writer_);
  return lock;
}

bool PreferenceFiles::flush(std::chrono::milliseconds limit) const {
  { const auto lock = lock_cache(); }
  return writer_->flush(limit);
}

std::optional<nlohmann::ordered_json> PreferenceFiles::read_noting_faults(
    const std::filesystem::path& path) {
  // A save still waiting would make the file read older than the cache.
  flush(BackgroundWriter::STOP_PATIENCE);
  JsonRead read = read_json_file_keeping_corrupt(path);
  if (read.fault) {
    std::lock_guard lock(memory_->mutex);
    memory_->unusable.push_back({path, *read.fault, read.kept_as});
  }
  return std::move(read.value);
}

std::vector<UnusableFile> PreferenceFiles::unusable_files() const {
  std::lock_guard lock(memory_->mutex);
  return memory_->unusable;
}

// A missing file, or one whose top level is not an object, gives default preferences. Inside an
// object each bad value falls back by itself.
PortPrefs PreferenceFiles::load_midi_prefs() {
  const auto file = read_noting_faults(midi_ports_path());
  if (!file || !file->is_object()) return {};
  PortPrefs prefs;
  prefs.primary_input = text_or_empty(*file, "in");
  prefs.primary_output = text_or_empty(*file, "out");
  // Each list gets its fallback separately, and an empty list counts as absent: "in": "A", "out":
  // "B" and "active_outputs": ["C"] give inputs A and outputs C.
  prefs.inputs = text_list(*file, "active_inputs");
  prefs.outputs = text_list(*file, "active_outputs");
  // A file with only "in" and "out" still opens those two ports.
  if (prefs.inputs.empty() && !prefs.primary_input.empty())
    prefs.inputs.push_back(prefs.primary_input);
  if (prefs.outputs.empty() && !prefs.primary_output.empty())
    prefs.outputs.push_back(prefs.primary_output);
  prefs.output_formats = output_formats(*file);
  prefs.input_wheel_ranges = wheel_ranges(*file);
  return prefs;
}

void PreferenceFiles::save_midi_prefs(const PortPrefs& prefs) {
  Json file = Json::object();
  file["in"] = name_or_null(prefs.primary_input);
  file["out"] = name_or_null(prefs.primary_output);
  file["active_inputs"] = prefs.inputs;
  file["active_outputs"] = prefs.outputs;
  // Empty maps are left out of the file; loading reads a missing key as an empty map.
  if (!prefs.output_formats.empty()) {
    Json formats = Json::object();
    for (const auto& [name, format] : prefs.output_formats)
      formats[name] = {{"bend_range", format.bend_range}, {"mts", format.mts}};
    file["output_formats"] = formats;
  }
  if (!prefs.input_wheel_ranges.empty()) file["input_wheel_ranges"] = prefs.input_wheel_ranges;
  write_midi_prefs(file);
}

// Replaces the whole file, so lists, formats and wheel ranges saved earlier are gone from it. The
// next load rebuilds each list from its one name.
void PreferenceFiles::save_midi_prefs(const std::string& in_name, const std::string& out_name) {
  Json file = Json::object();
  file["in"] = name_or_null(in_name);
  file["out"] = name_or_null(out_name);
  write_midi_prefs(file);
}

void PreferenceFiles::write_midi_prefs(const nlohmann::ordered_json& file) {
  // The lock keeps the hand-overs in the order of the calls.
  std::lock_guard lock(memory_->mutex);
  writer_->submit(
      [memory = memory_, folder = folder_, path = midi_ports_path(), file] {
        make_folder_once(memory->folder_made, folder);
        try {
          write_json_file_atomically(path, file);
        } catch (const std::exception& e) {
          // There is no cache of the ports to put back, so the failure is only logged.
          log_debug("Prefs", "Could not save the MIDI ports", {{"error", e.what()}});
        }
      },
      MIDI_PORTS_FILE);
}

// The mutex is taken only after the read, which needs it free. Anything but an object empties the
// cache and returns nullopt.
std::optional<nlohmann::ordered_json> PreferenceFiles::load_last_tuning() {
  auto file = read_noting_faults(last_tuning_path());
  std::lock_guard lock(memory_->mutex);
  if (file && file->is_object()) {
    memory_->tuning_cache = std::move(file);
  } else {
    memory_->tuning_cache.reset();
  }
  // After a load both copies agree; this one is what a failed save falls back to.
  memory_->tuning_on_disk = memory_->tuning_cache;
  return memory_->tuning_cache;
}

void PreferenceFiles::save_last_tuning(const LastTuningSave& save) {
  const auto lock = lock_cache();
  save_last_tuning_locked(save);
}

bool PreferenceFiles::save_last_tuning_changing(const std::function<void(LastTuningSave&)>& change,
                                                bool only_when_cached) {
  const auto lock = lock_cache();
  const auto& tuning_cache = memory_->tuning_cache;
  const bool cached = tuning_cache && tuning_cache->is_object();
  if (!cached && only_when_cached) return false;
  LastTuningSave save = save_from_cache(tuning_cache);
  change(save);
  save_last_tuning_locked(save);
  return true;
}

void PreferenceFiles::save_last_tuning_locked(const LastTuningSave& save) {
  saves_->submit_locked(*writer_, save);
}

std::optional<nlohmann::ordered_json> PreferenceFiles::get_cached_last_tuning() const {
  const auto lock = lock_cache();
  return memory_->tuning_cache;
}

void PreferenceFiles::save_last_tuning_with_a4(double a4_hz) {
  memory_->waiting_a4.store(a4_hz);
  memory_->a4_waiting.store(true);
  writer_->wake();
}

void PreferenceFiles::save_last_tuning_with_tonic(const std::optional<std::string>& tonic,
                                                  double current_a4_hz) {
  // Read and write in one step: another thread may save meanwhile.
  const auto lock = lock_cache();
  const auto& tuning_cache = memory_->tuning_cache;
  LastTuningSave save{.mode = "Eigendefinert", .a4_hz = current_a4_hz};
  if (tuning_cache && tuning_cache->is_object()) {
    save = save_from_cache(tuning_cache);
  }
  save.tonic = tonic;
  save_last_tuning_locked(save);
}

void PreferenceFiles::save_last_tuning_with_tonal_center(const std::string& tonic,
                                                         const std::vector<double>& targets,
                                                         double a4_hz) {
  const auto lock = lock_cache();  // one step, as above
  const auto& tuning_cache = memory_->tuning_cache;
  if (!tuning_cache || !tuning_cache->is_object()) return;
  const Json& cache = *tuning_cache;
  save_last_tuning_locked({.mode = cached_text(cache, "mode").value_or("Eigendefinert"),
                           .tonic = tonic,
                           .custom_intervals = targets,
                           .a4_hz = a4_hz,
                           .preset_name = cached_text(cache, "preset_name"),
                           .reference_targets = cached_intervals(cache, "reference_targets")});
}

// The returned function holds a reference, so the PreferenceFiles object must outlive it.
std::function<void(const PortPrefs&)> port_prefs_saver(PreferenceFiles& prefs) {
  return [&prefs](const PortPrefs& ports) { prefs.save_midi_prefs(ports); };
}

}  // namespace talm
