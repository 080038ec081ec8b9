/*
 * Turns MIDI messages into text keys and finds the bound action in an immutable table, a JSON map
 * with a hash index over it. A lookup splits the message into parts, writes candidate keys into a
 * stack buffer one at a time and stops at the first that is in the index. A change holds
 * change_lock_ while it builds a new map and installs it as a new table; readers go on with the
 * old one through their shared_ptr. Saves write the table current when they were asked for, and
 * unreadable_file_ holds automatic saves back from a damaged file.
 */
#include "engine/midi_bindings.h"

#include <array>
#include <charconv>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/json_file.h"
#include "base/log.h"
#include "i18n/messages.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "MIDIBindings";

// Returns literals, so the view stays valid in KeyParts after the message is gone. Other status
// bytes, and the 0 passed for an empty message, share the name "system".
std::string_view system_type_name(std::uint8_t status) {
  switch (status) {
    case 0xF1:
      return "quarter_frame";
    case 0xF2:
      return "songpos";
    case 0xF3:
      return "song_select";
    case 0xF6:
      return "tune_request";
    case 0xF8:
      return "clock";
    case 0xFA:
      return "start";
    case 0xFB:
      return "continue";
    case 0xFC:
      return "stop";
    case 0xFE:
      return "active_sensing";
    case 0xFF:
      return "reset";
    default:
      return "system";
  }
}

// Writes keys into a buffer on the stack, so that a lookup allocates nothing.
// A device name too long for it marks the writer as overflowed.
class KeyWriter {
 public:
  void put(std::string_view text) {
    if (text.size() > buffer_.size() - size_) {
      overflow_ = true;
      return;
    }
    text.copy(buffer_.data() + size_, text.size());
    size_ += text.size();
  }
  void put(int number) {
    const auto [end, ec] =
        std::to_chars(buffer_.data() + size_, buffer_.data() + buffer_.size(), number);
    if (ec != std::errc()) {
      overflow_ = true;
      return;
    }
    size_ = static_cast<std::size_t>(end - buffer_.data());
  }
  // Starts over for each key, so one writer serves a whole lookup. The text must match build_key
  // byte for byte, since the index is searched for keys in that form: "Keys", "note_on", 1, 60
  // gives "Keys|note_on:1:60". After an overflow later pieces may still be added, so view() counts
  // only while overflowed() is false.
  void key(std::string_view device, std::string_view type, int channel, int number,
           std::optional<std::string_view> edge, std::optional<int> value) {
    size_ = 0;
    overflow_ = false;
    put(device.empty() ? std::string_view("*") : device);
    put("|");
    put(type);
    put(":");
    put(channel);
    put(":");
    put(number);
    if (edge) {
      put(":");
      put(*edge);
      if (value) {
        put(":");
        put(*value);
      }
    }
  }
  bool overflowed() const { return overflow_; }
  std::string_view view() const { return {buffer_.data(), size_}; }

 private:
  std::array<char, 384> buffer_{};
  std::size_t size_ = 0;
  bool overflow_ = false;
};

// Visits the keys to try for a message, in order, until `visit` returns true.
template <typename Visit>
void for_each_lookup_key(std::string_view device, const MidiMessage& message, const KeyParts& parts,
                         Visit&& visit) {
  const std::string_view own = device.empty() ? std::string_view("*") : device;
  // Learned notes are bound under the plain note_on key, so a note-off looks there too and reaches
  // the same action as the press. For note 60 on channel 1 from "Keys" the first tries are
  // "Keys|note_on:1:60" and "*|note_on:1:60"; a plain binding therefore wins over one with edge or
  // velocity.
  if (const MidiKind kind = message.kind();
      kind == MidiKind::note_on || kind == MidiKind::note_off) {
    for (std::string_view d : {own, std::string_view("*")}) {
      if (visit(d, "note_on", parts.channel, parts.number, std::nullopt, std::nullopt)) return;
    }
  }
  // For a note-on with velocity 100 the device's tries then run "Keys|note_on:1:60:ON:100",
  // "Keys|note_on:1:60:ON", "Keys|note_on:1:60", then the same three with "*". Keep the order in
  // step with candidate_keys.
  for (std::string_view d : {own, std::string_view("*")}) {
    if (parts.edge && parts.value &&
        visit(d, parts.type, parts.channel, parts.number, parts.edge, parts.value)) {
      return;
    }
    if (parts.edge && visit(d, parts.type, parts.channel, parts.number, parts.edge, std::nullopt)) {
      return;
    }
    if (visit(d, parts.type, parts.channel, parts.number, std::nullopt, std::nullopt)) return;
  }
}

}  // namespace

// Fields that a kind does not set keep the defaults of KeyParts, so every pitch bend on a channel
// ends up with number 0 and one key, whatever its position.
KeyParts msg_to_key_parts(const MidiMessage& message) {
  KeyParts parts;
  parts.channel = message.has_channel() ? message.channel() : 1;
  switch (message.kind()) {
    case MidiKind::note_on:
      parts.type = "note_on";
      parts.number = message.note();
      // A note-on with velocity 0 is a release in MIDI, so it gets the edge OFF but keeps the type
      // note_on.
      parts.edge = message.velocity() > 0 ? "ON" : "OFF";
      parts.value = message.velocity();
      break;
    case MidiKind::note_off:
      parts.type = "note_off";
      parts.number = message.note();
      parts.edge = "OFF";
      parts.value = message.velocity();
      break;
    case MidiKind::polytouch:
      parts.type = "polytouch";
      parts.number = message.note();
      parts.value = message.value();
      break;
    case MidiKind::control_change:
      parts.type = "control_change";
      parts.number = message.control();
      break;
    case MidiKind::program_change:
      parts.type = "program_change";
      parts.number = message.value();
      break;
    case MidiKind::aftertouch:
      parts.type = "aftertouch";
      parts.value = message.value();
      break;
    case MidiKind::pitchwheel:
      parts.type = "pitchwheel";
      break;
    case MidiKind::sysex:
      parts.type = "sysex";
      break;
    case MidiKind::system:
      parts.type = system_type_name(message.bytes().empty() ? 0 : message.bytes()[0]);
      break;
    case MidiKind::invalid:
      parts.type = "invalid";
      break;
  }
  return parts;
}

std::string build_key(std::string_view device, std::string_view type, int channel, int number,
                      std::optional<std::string_view> edge, std::optional<int> value) {
  std::string key(device.empty() ? std::string_view("*") : device);
  key += '|';
  key += type;
  key += ':' + std::to_string(channel) + ':' + std::to_string(number);
  if (edge) {
    key += ':';
    key += *edge;
    if (value) key += ':' + std::to_string(*value);
  }
  return key;
}

std::vector<std::string> candidate_keys(std::string_view device, const KeyParts& parts) {
  std::vector<std::string> keys;
  for (std::string_view d :
       {device.empty() ? std::string_view("*") : device, std::string_view("*")}) {
    if (parts.edge && parts.value) {
      keys.push_back(
          build_key(d, parts.type, parts.channel, parts.number, parts.edge, parts.value));
    }
    if (parts.edge)
      keys.push_back(build_key(d, parts.type, parts.channel, parts.number, parts.edge));
    keys.push_back(build_key(d, parts.type, parts.channel, parts.number));
  }
  return keys;
}

// Hashes texts and views alike, so that a key on the stack finds its entry.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key);
  }
};

// One version of the map with its index; never changed once installed.
struct MidiBindings::Table {
  explicit Table(Map m) : map(std::move(m)) {
    // The index points at values inside this object's own map, so the map must not be changed or
    // moved afterwards, and a copied table would point into the old one; install therefore builds
    // it in place with make_shared.
    for (auto it = map.begin(); it != map.end(); ++it) index.emplace(it.key(), &it.value());
  }
  Map map;
  std::unordered_map<std::string, const Map*, KeyHash, std::equal_to<>> index;
};

MidiBindings::MidiBindings() : table_(std::make_shared<Table>(Map::object())) {}
MidiBindings::~MidiBindings() = default;

void MidiBindings::set_file(std::filesystem::path path) {
  file_ = std::move(path);
}

std::shared_ptr<const MidiBindings::Table> MidiBindings::table() const {
  std::lock_guard lock(table_lock_);
  return table_;
}

// Callers hold change_lock_, so two changes cannot both start from the same map and lose one. The
// new table and its index are built before table_lock_ is taken, which keeps readers waiting only
// for a pointer swap.
void MidiBindings::install(Map map) {
  auto next = std::make_shared<const Table>(std::move(map));
  std::shared_ptr<const Table> old;
  {
    std::lock_guard lock(table_lock_);
    old = std::exchange(table_, std::move(next));
  }
  // `old` goes here, outside the lock.
}

std::optional<FileFault> MidiBindings::load_from_disk(
    const std::optional<std::filesystem::path>& path) {
  const std::filesystem::path file = path.value_or(file_);
  std::lock_guard change(change_lock_);
  const JsonRead read = read_json_checked(file);
  if (read.value && read.value->is_object()) {
    install(*read.value);
    unreadable_file_ = false;
    return std::nullopt;
  }
  install(Map::object());
  if (read.missing) return std::nullopt;
  const FileFault fault = read.fault.value_or(FileFault::not_json);
  std::string kept_as;
  if (fault == FileFault::not_regular || fault == FileFault::too_large) {
    // A FIFO, a device or a huge file cannot be copied: it is moved aside,
    // and the next save writes a file of its own in its place.
    const auto kept = keep_as_corrupt(file);
    kept_as = kept ? kept->string() : std::string("(move failed)");
    // Once the file is moved, its path is free and saving may go on; if the move failed, automatic
    // saves stay off.
    unreadable_file_ = !kept;
  } else {
    // Keep the user's damaged file as it is, with a copy beside it.
    unreadable_file_ = true;
    std::error_code ec;
    std::filesystem::copy_file(file, corrupt_name(file),
                               std::filesystem::copy_options::overwrite_existing, ec);
    kept_as = ec ? std::string("(copy failed: ") + ec.message() + ")" : corrupt_name(file).string();
  }
  log_warning(COMPONENT, "The binding file cannot be read; starting with no bindings", nullptr,
              {{"file", file.string()},
               {"reason", std::string(file_fault_name(fault))},
               {"kept_as", kept_as}});
  return fault;
}

void MidiBindings::save_locked_file(const std::filesystem::path& path) {
  if (path.empty()) return;
  // The table is never changed once installed: the write reads it as it is now.
  auto write = [path, table = table()] {
    try {
      write_json_file_atomically(path, table->map);
    } catch (const std::exception& e) {
      log_warning(COMPONENT, std::string("Klarte ikkje lagre MIDI-bindingar: ") + e.what());
    }
  };
  if (BackgroundWriter* writer = writer_.load()) {
    writer->submit(std::move(write), path.string());
  } else {
    write();
  }
}

void MidiBindings::save_to_disk(const std::optional<std::filesystem::path>& path) {
  const std::filesystem::path file = path.value_or(file_);
  if (!path && unreadable_file_) return;  // the user has not changed a binding yet
  save_locked_file(file);
}

void MidiBindings::save_bindings_to(const std::filesystem::path& path) const {
  write_json_file_atomically(path, table()->map);
}

void MidiBindings::load_bindings_from(const std::filesystem::path& path) {
  const JsonRead read = read_json_checked(path);
  // These checks come before the lock and install, so a throw leaves map and file as they were.
  if (read.missing || read.fault == FileFault::unreadable) {
    throw BindingPresetError("Kan ikkje opne " + path.string());
  }
  if (!read.value || !read.value->is_object()) throw BindingPresetError(_("invalid_preset_file"));
  Map map = *read.value;
  std::lock_guard change(change_lock_);
  install(std::move(map));
  unreadable_file_ = false;
  save_locked_file(file_);
}

MidiBindings::Map MidiBindings::get_map() const {
  return table()->map;
}

void MidiBindings::set_map(const std::optional<Map>& map) {
  std::lock_guard change(change_lock_);
  install(map && map->is_object() ? *map : Map::object());
  unreadable_file_ = false;
  save_locked_file(file_);
}

void MidiBindings::clear_all() {
  std::lock_guard change(change_lock_);
  install(Map::object());
}

void MidiBindings::set_binding(const std::vector<std::string>& keys, const Map& action) {
  std::lock_guard change(change_lock_);
  // Works on a copy, since lookups may be reading the installed table. An existing key gets the
  // new action in its old place; a new one goes to the end.
  Map map = table()->map;
  for (const auto& key : keys) map[key] = action;
  install(std::move(map));
  unreadable_file_ = false;
  save_locked_file(file_);
}

void MidiBindings::retarget_to_device(const std::string& name) {
  if (name.empty()) return;
  std::lock_guard change(change_lock_);
  // The reference outlives the shared_ptr returned here because table_ still holds that table, and
  // only install replaces it, which needs the lock taken above. Do not use `old` after install.
  const Map& old = table()->map;
  Map map = Map::object();
  bool changed = false;
  for (auto it = old.begin(); it != old.end(); ++it) {
    std::string key = it.key();
    if (const auto bar = key.find('|'); bar != std::string::npos) {
      // Retargeting to "Keys" turns "*|control_change:1:20" into "Keys|control_change:1:20", so
      // wildcard keys become bound to the device too. A key without a bar stays as it is.
      std::string moved = name + key.substr(bar);
      changed = changed || moved != key;
      key = std::move(moved);
    }
    // A key met again takes the later action but keeps its first place.
    map[key] = it.value();
  }
  if (!changed) return;
  install(std::move(map));
  if (!unreadable_file_) save_locked_file(file_);
}

void MidiBindings::retarget_on_first_input(const std::string& name) {
  // An empty name is turned away before the exchange, so it does not use up the one chance; the
  // exchange lets a single caller through when two arrive together.
  if (name.empty() || retargeted_.exchange(true)) return;
  retarget_to_device(name);
}

MidiBindings::Match MidiBindings::lookup(std::string_view device,
                                         const MidiMessage& message) const {
  Match match;
  auto current = table();
  if (current->index.empty()) return match;
  const KeyParts parts = msg_to_key_parts(message);
  KeyWriter writer;
  for_each_lookup_key(
      device, message, parts,
      [&](std::string_view d, std::string_view type, int channel, int number,
          std::optional<std::string_view> edge, std::optional<int> value) {
        writer.key(d, type, channel, number, edge, value);
        const std::string fallback =
            writer.overflowed() ? build_key(d, type, channel, number, edge, value) : std::string();
        const auto it =
            current->index.find(writer.overflowed() ? std::string_view(fallback) : writer.view());
        if (it == current->index.end()) return false;
        // View and pointer lead into the table, not into the stack buffer, so they hold as long as
        // the match keeps the table.
        match.key_ = it->first;
        match.action_ = it->second;
        return true;
      });
  if (match.action_ != nullptr) match.table_ = std::move(current);
  return match;
}

bool MidiBindings::empty() const {
  return table()->index.empty();
}

std::size_t MidiBindings::size() const {
  return table()->index.size();
}

}  // namespace talm
