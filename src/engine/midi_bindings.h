// MIDI bindings: a map from a text key that names a device, a message type,
// a channel and a number (optionally an edge and a value) to an action, kept
// in "current.json" of the binding presets folder and exported or imported as
// preset files.
//
//   MidiBindings bindings;
//   bindings.load_from_disk(folder / "current.json");
//   bindings.set_binding({"Keys|control_change:1:20", "*|control_change:1:20"},
//                        {{"temper", "Werckmeister III"}});
//   if (auto match = bindings.lookup("Keys", message)) run(match.action());
//
// Threads: the window thread and the MIDI worker change the map, the worker
// reads it for every message. The map is an immutable table swapped in whole
// under a lock held only for the swap, so a lookup never sees half a change
// and never allocates.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/background_writer.h"
#include "base/bounded_file.h"
#include "midi/midi_message.h"

namespace talm {

inline constexpr const char* BINDINGS_FILE = "current.json";

// A preset file that cannot be imported; its text is for the user.
class BindingPresetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The pieces of a binding key. Edge and value exist for notes only.
struct KeyParts {
  std::string_view type;                 // "note_on", "control_change", ...
  int channel = 1;                       // 1..16; a message without a channel counts as 1
  int number = 0;                        // note, controller or program; 0 for the others
  std::optional<std::string_view> edge;  // "ON" or "OFF"
  std::optional<int> value;              // velocity, pressure
};

KeyParts msg_to_key_parts(const MidiMessage& message);

// device + "|" + type + ":" + channel + ":" + number [":" edge [":" value]].
// An empty device counts as "*"; a value without an edge is left out.
std::string build_key(std::string_view device, std::string_view type, int channel, int number,
                      std::optional<std::string_view> edge = std::nullopt,
                      std::optional<int> value = std::nullopt);

// The keys a message may be bound under, most specific first: the device's
// keys with edge and value, with edge, plain; then the same for "*".
std::vector<std::string> candidate_keys(std::string_view device, const KeyParts& parts);

class MidiBindings {
 public:
  using Map = nlohmann::ordered_json;  // an object: key -> action, in file order

  // What a lookup found; keeps the table it came from alive.
  class Match {
   public:
    Match() = default;
    explicit operator bool() const { return action_ != nullptr; }
    std::string_view key() const { return key_; }
    const Map& action() const { return *action_; }

   private:
    friend class MidiBindings;
    std::shared_ptr<const void> table_;
    std::string_view key_;
    const Map* action_ = nullptr;
  };

  // [window] Every operation below is [any]; lookup is [rt].
  MidiBindings();
  ~MidiBindings();

  // [any] The file that load_from_disk and save_to_disk use when given none.
  void set_file(std::filesystem::path path);
  // [window] The thread that writes the saves of the binding file, so that a
  // binding learned on the MIDI worker never waits on the disk. Without
  // one, a save is written on the caller's thread. The writer must outlive
  // this object or be taken back (nullptr) first.
  void set_writer(BackgroundWriter* writer) { writer_ = writer; }
  const std::filesystem::path& file() const { return file_; }

  // [any] A JSON object becomes the map. A missing file, or one that is not an
  // object, gives an empty map; a file that exists but cannot be used is
  // also copied to "<name>.corrupt" and left as it is: automatic saves do not
  // write over it until the user changes a binding. What is not a regular
  // file, or is too large to copy, is moved to "<name>.corrupt" instead.
  // Returns why a file that is there was not used.
  std::optional<FileFault> load_from_disk(
      const std::optional<std::filesystem::path>& path = std::nullopt);
  // [any] Failures are logged as a warning.
  void save_to_disk(const std::optional<std::filesystem::path>& path = std::nullopt);

  // [any] Export; failures are thrown to the caller.
  void save_bindings_to(const std::filesystem::path& path) const;
  // [any] Import: the file's object becomes the map, which is saved. Anything but
  // an object throws BindingPresetError and leaves the map as it was.
  void load_bindings_from(const std::filesystem::path& path);

  // [any] A copy of the map.
  Map get_map() const;
  // [any] The map becomes `map` (empty for none or anything but an object) and is saved.
  void set_map(const std::optional<Map>& map);
  // [any] Empties the map without saving; the caller saves.
  void clear_all();
  // [any] Binds every key to the action (the user's change) and saves.
  void set_binding(const std::vector<std::string>& keys, const Map& action);

  // [any] Replaces the device part of every key with `name`; saves only when that
  // changed a key. When two keys meet, the later one in the map wins.
  void retarget_to_device(const std::string& name);
  // [any] The same, once per run: for the first input that connects.
  void retarget_on_first_input(const std::string& name);

  // [rt] The binding for a message from `device` (empty: "*"). Notes are first
  // looked up as the learned note key of their device, then of "*"; then
  // every message tries its candidate keys. No allocation for a message
  // without a binding.
  Match lookup(std::string_view device, const MidiMessage& message) const;

  // [any] Size of the map.
  bool empty() const;
  std::size_t size() const;

 private:
  struct Table;
  std::shared_ptr<const Table> table() const;
  void install(Map map);
  void save_locked_file(const std::filesystem::path& path);

  std::filesystem::path file_;
  mutable std::mutex table_lock_;  // held only to read or swap the pointer
  std::shared_ptr<const Table> table_;
  std::mutex change_lock_;  // one change (and its save) at a time
  std::atomic<bool> unreadable_file_{false};
  std::atomic<bool> retargeted_{false};
  std::atomic<BackgroundWriter*> writer_{nullptr};
};

}  // namespace talm
