// The two preference files of the program folder: midi_ports.json (the ports
// that were open) and last_tuning.json (the last tuning with its glide and
// note-release settings). The last tuning is kept in a memory cache, so that
// a save of one changed setting carries every other key over without reading
// the file again. Safe to use from several threads.
//
// A save never waits on the disk: it updates the cache and hands the file's
// new content to a writer thread, which writes it atomically and durably and
// merges the saves of one file that pile up behind a slow disk (the newest
// wins). The cache is what the next save starts from, so a change still
// waiting for the disk is never lost or written back stale.
//
//   PreferenceFiles prefs(program_folder);
//   PortPrefs ports = prefs.load_midi_prefs();
//   prefs.save_last_tuning({.mode = "Eigendefinert", .a4_hz = 442.0});
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/background_writer.h"
#include "base/bounded_file.h"
#include "base/setting_ranges.h"
#include "prefs/port_prefs.h"

namespace talm {

inline constexpr const char* MIDI_PORTS_FILE = "midi_ports.json";
inline constexpr const char* LAST_TUNING_FILE = "last_tuning.json";
// The writer's rest between rounds of writes: a knob that turns A4 saves on
// every step, and each write flushes the disk.
inline constexpr std::chrono::milliseconds PREFERENCE_WRITE_SPACING{250};

inline constexpr bool DEFAULT_SAVED_FLUX_ENABLED = true;
inline constexpr double DEFAULT_SAVED_FLUX_TIME_S = 0.8;
// The glide times last_tuning.json may hold, in seconds as it holds them.
inline constexpr SettingRange SAVED_FLUX_TIME_RANGE{FLUX_TIME_RANGE.min / 1000.0,
                                                    FLUX_TIME_RANGE.max / 1000.0, "s"};

// What one save of last_tuning.json passes. The first six keys are written
// exactly as given (an absent "reference_targets" is left out); an absent one
// of the last four is carried over from the cache (or takes its default).
struct LastTuningSave {
  std::string mode{};
  std::optional<std::string> tonic{};
  std::optional<std::vector<double>> custom_intervals{};
  double a4_hz = 440.0;
  std::optional<std::string> preset_name{};
  // The named tuning's own targets, when the mode is one: "mode" keeps the
  // bare name, and an edit shows as targets that differ from these.
  std::optional<std::vector<double>> reference_targets{};
  std::optional<bool> flux_enabled{};
  std::optional<double> flux_time{};  // seconds
  std::optional<bool> lock_lowest_bass{};
  std::optional<bool> snap_back_enabled{};
};

// A preference file found unusable when it was read: moved aside (when that
// worked) so that the defaults apply and can be saved.
struct UnusableFile {
  std::filesystem::path file;
  FileFault fault = FileFault::unreadable;
  std::optional<std::filesystem::path> kept_as{};
};

class PreferenceFiles {
 public:
  // [window] Every operation below is [any]: one lock guards the cache, and it
  // is never held while a file is written.
  explicit PreferenceFiles(std::filesystem::path folder);
  // [window] Writes what waits (a bounded wait, BackgroundWriter::STOP_PATIENCE).
  ~PreferenceFiles();
  PreferenceFiles(const PreferenceFiles&) = delete;
  PreferenceFiles& operator=(const PreferenceFiles&) = delete;

  // [any but the writer] Waits until every save made before the call is on the
  // disk, at most `limit`. True when all are.
  bool flush(std::chrono::milliseconds limit = std::chrono::seconds(2)) const;
  // [any] The thread that writes these files, for other saves that must not
  // wait on the disk.
  BackgroundWriter& writer() { return *writer_; }

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path midi_ports_path() const { return folder_ / MIDI_PORTS_FILE; }
  std::filesystem::path last_tuning_path() const { return folder_ / LAST_TUNING_FILE; }

  // [any] Primary names and the lists of open ports. An empty name counts as none;
  // a missing list takes the primary name alone. Missing or unreadable file:
  // all empty.
  PortPrefs load_midi_prefs();
  // [any] Empty names are written as null; failures are ignored.
  void save_midi_prefs(const PortPrefs& prefs);
  void save_midi_prefs(const std::string& in_name, const std::string& out_name);

  // [any] Reads the file into the cache and returns it (after the saves still
  // waiting are written); none (and an empty cache) when it is missing or
  // unreadable.
  std::optional<nlohmann::ordered_json> load_last_tuning();
  // [any] A write that fails is logged as a warning and takes the cache back
  // to what the file holds, unless a newer save came meanwhile.
  void save_last_tuning(const LastTuningSave& save);
  std::optional<nlohmann::ordered_json> get_cached_last_tuning() const;

  // [any] The files the loads above found unusable, in the order read.
  std::vector<UnusableFile> unusable_files() const;

  // [any] The save of one changed setting: the keys `change` leaves alone are
  // carried over from the cache in the same step, under the lock, so that a
  // save made meanwhile on another thread (a bound action on the MIDI worker)
  // is never written back stale. With `only_when_cached` and no cache,
  // nothing is saved and the answer is false.
  bool save_last_tuning_changing(const std::function<void(LastTuningSave&)>& change,
                                 bool only_when_cached = true);

  // [rt] The save after an A4 change: the cached mode (default "Eigendefinert"),
  // tonic, intervals and preset name with the new A4; without a cache, mode
  // "Eigendefinert" and the new A4 alone. For the MIDI worker it takes no
  // lock and allocates nothing: it leaves the A4 for the writer thread, and
  // every other operation here takes it into the cache first.
  void save_last_tuning_with_a4(double a4_hz);
  // [any] The save after a tonic change: the cached mode (default "Eigendefinert"),
  // intervals, A4 (default 440) and preset name with the new tonic; without a
  // cache, mode "Eigendefinert", the tonic and `current_a4_hz`.
  void save_last_tuning_with_tonic(const std::optional<std::string>& tonic, double current_a4_hz);
  // [any] The save after a move of the tonal centre: the cached mode and preset
  // name with the new tonic, targets and A4; nothing without a cache.
  void save_last_tuning_with_tonal_center(const std::string& tonic,
                                          const std::vector<double>& targets, double a4_hz);

 private:
  // What the writer thread shares with the callers; it holds this itself, so
  // a write left behind by a disk that does not answer finds it still there.
  struct Memory;
  struct LastTuningSaves;

  // Locks the cache with the worker's waiting A4 taken in, for every reader
  // and saver of the last tuning, so that they build on it.
  std::unique_lock<std::mutex> lock_cache() const;

  void save_last_tuning_locked(const LastTuningSave& save);
  void write_midi_prefs(const nlohmann::ordered_json& file);
  std::optional<nlohmann::ordered_json> read_noting_faults(const std::filesystem::path& path);

  std::filesystem::path folder_;
  std::shared_ptr<Memory> memory_;
  std::unique_ptr<LastTuningSaves> saves_;
  // Last, so that it stops (writing what waits) before the rest goes.
  std::unique_ptr<BackgroundWriter> writer_;
};

// Connects the port manager to midi_ports.json.
std::function<void(const PortPrefs&)> port_prefs_saver(PreferenceFiles& prefs);

}  // namespace talm
