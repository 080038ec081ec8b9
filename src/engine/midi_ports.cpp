/*
 * Keeps the open MIDI inputs and outputs as lists of named entries and moves ports in and out as
 * they are connected, fail or are shut down. A connect reserves the name under the port lock,
 * opens the device unlocked, then locks again to record the outcome. Changes to the outputs
 * publish a fresh immutable copy, which the sends walk while taking one output's gate at a time.
 * Preference snapshots are numbered under the port lock and handed to write() after its release.
 * The cached device names live apart, under their own lock, and are renewed by a background
 * thread.
 */
#include "engine/midi_ports.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "base/log.h"
#include "engine/active_notes.h"
#include "engine/engine.h"
#include "engine/mpe.h"
#include "engine/output_format.h"
#include "i18n/messages.h"
#include "midi/backlogged_output.h"

namespace talm {
namespace {

// Text of nothing but whitespace gives an empty string. For " Piano \n" first is 1 and last is 5,
// so five characters are kept.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Menus offer a "Velg ..." entry; choosing it means no port.
bool is_no_choice(const std::string& name) {
  if (name.empty()) return true;
  // Only the first four characters decide, in upper or lower case: "VELG inngang" means no port,
  // while "Vel" is too short to match.
  if (name.size() < 4) return false;
  std::string head = name.substr(0, 4);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // the bytes of a non-ASCII name can be where char is signed.
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return head == "velg";
}

// Tries a send lock until `patience` has passed: at shutdown a send that
// never returns must not hold up the silencing of the other outputs. (A
// plain mutex tried in a loop: timed locks are invisible to the thread
// checker on this toolchain.)
bool try_lock_within(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds patience) {
  // The deadline is looked at only after a failed try, so even a patience of zero gets one
  // attempt. The lock must come in unowned: try_lock throws on one that is already held.
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A template so that it serves input and output lists, const or not. It answers end() when nothing
// matches, and the caller must hold the port lock unless it searches a published view.
template <typename Entries>
auto find_entry(Entries& entries, const std::string& name) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const auto& e) { return e.name == name; });
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Accepts null and swallows what close() throws, so that a port failing on its way out does not
// stop the caller from closing the rest.
template <typename Port>
void close_quietly(const std::shared_ptr<Port>& port) {
  if (!port) return;
  try {
    port->close();
  } catch (...) {
  }
}

}  // namespace

// The formats and wheel ranges are copied from the member saved_, since the parameter has been
// moved from by then; this relies on saved_ being declared before them. The view starts as an
// empty list, never null, so a send before the first connect simply finds no outputs.
MIDIPorts::MIDIPorts(std::shared_ptr<MidiBackend> backend, PortPrefs saved, SavePrefs save)
    : backend_(std::move(backend)),
      saved_(std::move(saved)),
      save_(std::move(save)),
      formats_(saved_.output_formats),
      wheel_ranges_(saved_.input_wheel_ranges),
      outputs_view_(std::make_shared<Outputs>()) {
  try {
    // A failure here is only logged. last_refresh_ then stays unset, which counts as stale, so the
    // first listing starts another try.
    refresh_device_cache();
  } catch (const std::exception& e) {
    log_warning("MIDIPorts", std::string("Initial MIDI cache refresh failed: ") + e.what());
  }
}

MIDIPorts::~MIDIPorts() {
  // Threads are started under this same lock after a look at stopping_, so none can start once the
  // join is done. The refresh thread never takes this lock, so joining while holding it cannot
  // deadlock.
  std::lock_guard lock(refresh_thread_lock_);
  stopping_ = true;
  if (refresh_thread_.joinable()) refresh_thread_.join();
}

void MIDIPorts::set_input_connected_listener(InputConnected listener) {
  std::lock_guard lock(port_lock_);
  input_connected_ = std::move(listener);
}

void MIDIPorts::set_port_lost_listener(PortLost listener) {
  std::lock_guard lock(port_lock_);
  port_lost_ = std::move(listener);
}

PortPrefs MIDIPorts::refresh_device_cache() {
  PortPrefs lists;
  // Both enumerations come before the lock and before any member changes. If either throws,
  // last_refresh_ keeps its old value too, and the next listing tries again.
  lists.inputs = backend_->input_names();
  lists.outputs = backend_->output_names();
  std::lock_guard lock(cache_lock_);
  cached_inputs_ = lists.inputs;
  cached_outputs_ = lists.outputs;
  last_refresh_ = std::chrono::steady_clock::now();
  return lists;
}

void MIDIPorts::start_refresh_if_stale() {
  {
    std::lock_guard lock(cache_lock_);
    // With the default limit, a cache 1999 ms old is still fresh and one of 2000 ms is stale.
    if (last_refresh_ && std::chrono::steady_clock::now() - *last_refresh_ < cache_max_age_) return;
  }
  bool idle = false;
  // Only the caller that turns the flag from false to true goes on, so two listings at the same
  // moment cannot both start a thread.
  if (!refreshing_.compare_exchange_strong(idle, true)) return;  // one is running
  std::lock_guard lock(refresh_thread_lock_);
  if (stopping_) {
    refreshing_ = false;
    return;
  }
  // The previous refresh has finished its work; collect its thread.
  if (refresh_thread_.joinable()) refresh_thread_.join();
  ++refreshes_started_;
  // Assigning to a std::thread that is still joinable ends the program, hence the join just
  // before. The body catches everything for the same reason: an exception leaving a thread
  // function also terminates.
  refresh_thread_ = std::thread([this] {
    try {
      refresh_device_cache();
    } catch (const std::exception& e) {
      log_warning("MIDIPorts", std::string("MIDI cache refresh failed: ") + e.what());
    } catch (...) {
      log_warning("MIDIPorts", "MIDI cache refresh failed: unknown error");
    }
    // Reached after a failure as well, otherwise one failed enumeration would block all later
    // refreshes.
    refreshing_ = false;
  });
}

// The answer is a copy of what the cache holds now; names found by a refresh started here show up
// in a later call.
std::vector<std::string> MIDIPorts::list_inputs() {
  start_refresh_if_stale();
  std::lock_guard lock(cache_lock_);
  return cached_inputs_;
}

std::vector<std::string> MIDIPorts::list_outputs() {
  start_refresh_if_stale();
  std::lock_guard lock(cache_lock_);
  return cached_outputs_;
}

void MIDIPorts::set_cache_max_age(std::chrono::milliseconds age) {
  std::lock_guard lock(cache_lock_);
  cache_max_age_ = age;
}

void MIDIPorts::wait_for_background_refresh() {
  std::lock_guard lock(refresh_thread_lock_);
  if (refresh_thread_.joinable()) refresh_thread_.join();
}

PortResult MIDIPorts::connect_input(const std::string& raw_name) {
  const std::string name = trim(raw_name);
  if (is_no_choice(name)) return {false, _("midi_no_input_selected")};
  {
    std::lock_guard lock(port_lock_);
    // A name still being opened by another thread is refused like an open one, so two simultaneous
    // connects cannot open the same device twice.
    if (find_entry(inputs_, name) != inputs_.end() || contains(opening_inputs_, name)) {
      return {false, tr("midi_already_connected", {{"name", name}})};
    }
    // The reservation is taken out again on the second locking below, whether the open succeeded
    // or not; left behind, it would make the name impossible to connect.
    opening_inputs_.push_back(name);
  }
  std::shared_ptr<MidiInputPort> port;
  std::string error;
  try {
    port = backend_->open_input(name);
  } catch (const std::exception& e) {
    log_error("MIDIPorts", "Could not open MIDI input", &e, {{"name", name}});
    error = e.what();
  }
  InputConnected listener;
  std::optional<PendingSave> save;
  {
    std::lock_guard lock(port_lock_);
    std::erase(opening_inputs_, name);
    // A null port is the sign of a failed open, and `error` then holds the text for the user.
    if (!port) {
      // A saved device missing at start is wanted once it is plugged in.
      if (contains(saved_.inputs, name)) note_lost_locked(name, true);
      return {false, tr("midi_error_opening_input", {{"error", error}})};
    }
    inputs_.push_back({name, port});
    std::erase(lost_.inputs, name);
    // The first input opened becomes the primary; later ones do not displace it.
    if (primary_input_.empty()) primary_input_ = name;
    save = save_locked();
    // Copied under the lock but called after its release, so the listener may call back into this
    // class without deadlocking. What it throws is ignored and the input stays connected.
    listener = input_connected_;
  }
  write(save);
  if (listener) {
    try {
      listener(name);
    } catch (...) {
    }
  }
  return {true, name};
}

PortResult MIDIPorts::connect_output(const std::string& raw_name) {
  const std::string name = trim(raw_name);
  if (is_no_choice(name)) return {false, _("midi_no_output_selected")};
  {
    std::lock_guard lock(port_lock_);
    if (find_entry(outputs_, name) != outputs_.end() || contains(opening_outputs_, name)) {
      return {false, tr("midi_already_connected", {{"name", name}})};
    }
    opening_outputs_.push_back(name);
  }
  std::shared_ptr<MidiOutputPort> port;
  std::string error;
  try {
    // Stays at the default format when none is remembered for this name. It is read now because
    // the format is built into the port by the wrapping below.
    OutputFormat format;
    {
      std::lock_guard lock(port_lock_);
      if (const auto it = formats_.find(name); it != formats_.end()) format = it->second;
    }
    // The device port is wrapped first for holding back messages and then for the format. An
    // exception from either wrapper is reported like a failed open.
    port =
        format_output(std::make_shared<BackloggedOutputPort>(backend_->open_output(name)), format);
  } catch (const std::exception& e) {
    log_error("MIDIPorts", "Could not open MIDI output", &e, {{"name", name}});
    error = e.what();
  }
  std::optional<PendingSave> save;
  {
    std::lock_guard lock(port_lock_);
    std::erase(opening_outputs_, name);
    if (!port) {
      if (contains(saved_.outputs, name)) note_lost_locked(name, false);
      return {false, tr("midi_error_opening_output", {{"error", error}})};
    }
    // The entry gets a new gate from its default initialiser, so a reopened output does not
    // inherit the closing mark of its earlier connection.
    outputs_.push_back({name, port});
    std::erase(lost_.outputs, name);
    if (!primary_output_port_) {
      primary_output_ = name;
      primary_output_port_ = port;
    }
    // Must follow the push_back: sends read only the published view, and without this the new
    // output would get nothing.
    publish_outputs_locked();
    save = save_locked();
  }
  write(save);
  return {true, name};
}

PortResult MIDIPorts::disconnect_input(const std::string& name) {
  std::shared_ptr<MidiInputPort> port;
  std::optional<PendingSave> save;
  {
    std::lock_guard lock(port_lock_);
    // The name is compared exactly as given, without the trimming a connect does.
    const auto it = find_entry(inputs_, name);
    if (it == inputs_.end()) return {false, tr("midi_not_connected", {{"name", name}})};
    port = it->port;
    inputs_.erase(it);
    if (primary_input_ == name) {
      // The longest-open input left takes over: with A, B and C open and A primary, disconnecting
      // A makes B primary.
      primary_input_ = inputs_.empty() ? std::string() : inputs_.front().name;
      save = save_locked();
    }
  }
  write(save);
  close_quietly(port);
  return {true, tr("midi_disconnected", {{"name", name}})};
}

PortResult MIDIPorts::disconnect_output(const std::string& name, const ActiveNotes* active_notes) {
  Entry<MidiOutputPort> entry;
  std::optional<PendingSave> save;
  {
    std::lock_guard lock(port_lock_);
    const auto it = find_entry(outputs_, name);
    if (it == outputs_.end()) return {false, tr("midi_not_connected", {{"name", name}})};
    // The copy shares its port and gate with the entries in older views, which is why locking this
    // gate holds off a send that still walks one of them.
    entry = *it;
    outputs_.erase(it);
    // Published before the gate is taken, so that later broadcasts no longer see the output and
    // only those already holding an old view have to be dealt with.
    publish_outputs_locked();
    if (primary_output_ == name) {
      primary_output_.clear();
      primary_output_port_.reset();
      if (!outputs_.empty()) {
        primary_output_ = outputs_.front().name;
        primary_output_port_ = outputs_.front().port;
      }
      save = save_locked();
    }
  }
  {
    // A broadcast that took the old view sends under this lock too: it
    // either finished before, and is silenced now, or finds the port closing.
    std::lock_guard gate(entry.gate->lock);
    entry.gate->closing = true;
    // Silenced even with no note sounding: the player's pedal may be down
    // on it, and would hold whatever the synthesiser plays next.
    try {
      mpe_silence(entry.port.get(), active_notes != nullptr ? active_notes->snapshot()
                                                            : std::vector<ActiveNotes::Entry>{});
    } catch (...) {
      // The port failed on the way out: it is closed just the same.
    }
  }
  // Closed after the gate is released; a send that was waiting for the gate finds the closing mark
  // and leaves the port alone.
  close_quietly(entry.port);
  write(save);
  return {true, tr("midi_disconnected", {{"name", name}})};
}

std::vector<std::string> MIDIPorts::get_active_inputs() const {
  std::lock_guard lock(port_lock_);
  std::vector<std::string> names;
  for (const auto& e : inputs_) names.push_back(e.name);
  return names;
}

std::vector<std::string> MIDIPorts::get_active_outputs() const {
  std::lock_guard lock(port_lock_);
  std::vector<std::string> names;
  for (const auto& e : outputs_) names.push_back(e.name);
  return names;
}

// Lists closed ports too, unlike _get_input_snapshot. The shared pointers keep a port object alive
// after a disconnect, though it may be closed by then.
MIDIPorts::InputSnapshot MIDIPorts::get_input_ports() const {
  std::lock_guard lock(port_lock_);
  InputSnapshot out;
  for (const auto& e : inputs_) out.emplace_back(e.name, e.port);
  return out;
}

MIDIPorts::InputSnapshot MIDIPorts::_get_input_snapshot() const {
  std::lock_guard lock(port_lock_);
  InputSnapshot out;
  out.reserve(inputs_.size());
  for (const auto& e : inputs_) {
    if (e.port && !e.port->is_closed()) out.emplace_back(e.name, e.port);
  }
  return out;
}

// Call with port_lock_ held. `lost` runs under that lock too, so it must not call a method that
// takes it: the mutex is not recursive. The entry is copied and its name noted before erase
// destroys it.
template <typename Port, typename Lost>
std::vector<MIDIPorts::Entry<Port>> MIDIPorts::take_lost_locked(std::vector<Entry<Port>>& list,
                                                                bool input, Lost lost) {
  std::vector<Entry<Port>> taken;
  for (auto it = list.begin(); it != list.end();) {
    if (lost(*it)) {
      taken.push_back(*it);
      note_lost_locked(it->name, input);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

// Meant to run after the port lock is released, as closing a device can be slow.
template <typename Port>
std::vector<std::string> MIDIPorts::close_lost(const std::vector<Entry<Port>>& lost, bool input) {
  std::vector<std::string> names;
  for (const auto& e : lost) {
    log_warning("MIDIPorts",
                std::string(input ? "Input" : "Output") + " failed and was closed: " + e.name);
    close_quietly(e.port);
    names.push_back(e.name);
  }
  return names;
}

std::vector<std::string> MIDIPorts::drop_failed_inputs() {
  // A closed input counts as lost; outputs are judged by failed() instead. Entries without a port
  // are left alone by both.
  return drop_inputs([](const Entry<MidiInputPort>& e) { return e.port && e.port->is_closed(); });
}

// Names in `gone` that are not open are ignored. Inputs and outputs are dropped in two separate
// lockings, so another thread can see the state between them.
PortPrefs MIDIPorts::drop_gone(const PortPrefs& gone) {
  PortPrefs dropped;
  dropped.inputs =
      drop_inputs([&](const Entry<MidiInputPort>& e) { return contains(gone.inputs, e.name); });
  dropped.outputs =
      drop_outputs([&](const Entry<MidiOutputPort>& e) { return contains(gone.outputs, e.name); });
  return dropped;
}

std::vector<std::string> MIDIPorts::drop_inputs(
    const std::function<bool(const Entry<MidiInputPort>&)>& lost) {
  std::vector<Entry<MidiInputPort>> failed;
  {
    std::lock_guard lock(port_lock_);
    failed = take_lost_locked(inputs_, true, lost);
    if (failed.empty()) return {};
    // Looks for the primary among the survivors, since several entries may have gone at once: if A
    // and B of A, B, C are dropped and A was primary, C takes over.
    if (std::none_of(inputs_.begin(), inputs_.end(),
                     [&](const auto& e) { return e.name == primary_input_; })) {
      primary_input_ = inputs_.empty() ? std::string() : inputs_.front().name;
    }
  }
  auto names = close_lost(failed, true);
  tell_lost(names, true);
  return names;
}

std::vector<std::string> MIDIPorts::drop_failed_outputs() {
  return drop_outputs([](const Entry<MidiOutputPort>& e) { return e.port && e.port->failed(); });
}

std::vector<std::string> MIDIPorts::drop_outputs(
    const std::function<bool(const Entry<MidiOutputPort>&)>& lost) {
  std::vector<Entry<MidiOutputPort>> dropped;
  std::optional<PendingSave> save;
  {
    std::lock_guard lock(port_lock_);
    dropped = take_lost_locked(outputs_, false, lost);
    if (dropped.empty()) return {};
    publish_outputs_locked();
    if (std::none_of(outputs_.begin(), outputs_.end(),
                     [&](const auto& e) { return e.name == primary_output_; })) {
      // The primary's name and port are kept in step: both are cleared first and stay empty when
      // no output is left.
      primary_output_.clear();
      primary_output_port_.reset();
      if (!outputs_.empty()) {
        primary_output_ = outputs_.front().name;
        primary_output_port_ = outputs_.front().port;
        save = save_locked();
      }
    }
  }
  auto names = close_lost(dropped, false);
  write(save);
  tell_lost(names, false);
  return names;
}

PortPrefs MIDIPorts::lost_ports() const {
  std::lock_guard lock(port_lock_);
  // The first two fields are the primaries, left empty here.
  return {{}, {}, lost_.inputs, lost_.outputs};
}

PortPrefs MIDIPorts::ports_to_reopen() const {
  std::lock_guard lock(port_lock_);
  PortPrefs wanted;
  // Saved names come first, then lost ones, without repeats. With A and B saved, B and C lost and
  // only A open, the result is B, C.
  auto add = [](std::vector<std::string>& list, const std::vector<std::string>& from,
                const auto& open) {
    for (const auto& name : from) {
      if (find_entry(open, name) == open.end() && !contains(list, name)) list.push_back(name);
    }
  };
  add(wanted.inputs, saved_.inputs, inputs_);
  add(wanted.inputs, lost_.inputs, inputs_);
  add(wanted.outputs, saved_.outputs, outputs_);
  add(wanted.outputs, lost_.outputs, outputs_);
  return wanted;
}

std::shared_ptr<const MIDIPorts::Outputs> MIDIPorts::outputs_view() const {
  // The lock covers just the copying of the pointer. A caller keeps its version of the list alive
  // while others are published.
  std::lock_guard lock(port_lock_);
  return outputs_view_;
}

void MIDIPorts::drop_failed_sends(const std::vector<std::string>& names) {
  // send_to_all calls this after its loop, when no gate is held any more. Names that have been
  // disconnected in the meantime match nothing.
  drop_outputs([&](const Entry<MidiOutputPort>& e) { return contains(names, e.name); });
}

bool MIDIPorts::send_to(const std::string& name, const std::function<void(MidiOutputPort&)>& send) {
  const std::shared_ptr<const Outputs> view = outputs_view();
  const auto it = find_entry(*view, name);
  if (it == view->end() || !it->port || it->port->is_closed()) return false;
  std::lock_guard gate(it->gate->lock);
  // Checked only once the gate is held, because a disconnect may have finished while this call
  // waited. A send that throws gives false but, unlike in send_to_all, leaves the output in the
  // list.
  if (it->gate->closing) return false;
  try {
    send(*it->port);
    return true;
  } catch (const std::exception& e) {
    log_warning("MIDIPorts", "Sending to an output failed", &e, {{"name", name}});
    return false;
  }
}

bool MIDIPorts::send_backlogs() {
  bool waiting = false;
  // send_backlog() has to stand left of the ||. The other way round, the first output still
  // waiting would short-circuit the retries of those after it.
  send_to_all([&waiting](MidiOutputPort& port) { waiting = port.send_backlog() || waiting; });
  return waiting;
}

void MIDIPorts::send_to_all_within(const std::function<void(MidiOutputPort&)>& send,
                                   std::chrono::milliseconds patience) {
  const std::shared_ptr<const Outputs> view = outputs_view();
  for (const auto& e : *view) {
    if (!e.port || e.port->is_closed()) continue;
    // Left unlocked, as try_lock_within makes the first attempt itself. The patience starts anew
    // for each output: three stuck ones at 100 ms take about 300 ms.
    std::unique_lock gate(e.gate->lock, std::defer_lock);
    if (!try_lock_within(gate, patience)) {
      log_warning("MIDIPorts", "An output does not take messages; it is left as it is", nullptr,
                  {{"name", e.name}});
      continue;
    }
    if (e.gate->closing) continue;
    try {
      send(*e.port);
    } catch (...) {
      // The port is gone; the others still get theirs.
    }
  }
}

void MIDIPorts::wait_until_sent(std::chrono::milliseconds patience) const {
  const std::shared_ptr<const Outputs> view = outputs_view();
  for (const auto& e : *view) {
    if (!e.port || e.port->is_closed()) continue;
    try {
      e.port->wait_until_sent(patience);
    } catch (...) {
      // A port that fails here has nothing more to pass on.
    }
  }
}

// The pointer stays valid after a disconnect, but the port may be closed by then.
std::shared_ptr<MidiOutputPort> MIDIPorts::get_primary_output() const {
  std::lock_guard lock(port_lock_);
  return primary_output_port_;
}

std::string MIDIPorts::get_primary_output_name() const {
  std::lock_guard lock(port_lock_);
  return primary_output_;
}

std::string MIDIPorts::get_primary_input_name() const {
  std::lock_guard lock(port_lock_);
  return primary_input_;
}

void MIDIPorts::close_all(std::chrono::milliseconds patience) {
  std::vector<Entry<MidiInputPort>> inputs;
  Outputs outputs;
  std::optional<PendingSave> save;
  {
    std::lock_guard lock(port_lock_);
    // Must come before the swaps: taken afterwards, the snapshot would name no ports and there
    // would be none to reopen at the next start.
    save = save_locked();
    inputs.swap(inputs_);
    outputs.swap(outputs_);
    publish_outputs_locked();
    primary_input_.clear();
    primary_output_.clear();
    primary_output_port_.reset();
  }
  write(save);
  for (auto& e : inputs) close_quietly(e.port);
  for (auto& e : outputs) {
    std::unique_lock gate(e.gate->lock, std::defer_lock);
    if (!try_lock_within(gate, patience)) {
      log_warning("MIDIPorts", "An output stuck in a send is left open", nullptr,
                  {{"name", e.name}});
      continue;
    }
    // A send still holding an old view checks this mark after getting the gate, so it skips the
    // port once the gate is released for closing.
    e.gate->closing = true;
    gate.unlock();
    close_quietly(e.port);
  }
}

OutputFormat MIDIPorts::output_format(const std::string& name) const {
  std::lock_guard lock(port_lock_);
  const auto it = formats_.find(name);
  return it != formats_.end() ? it->second : OutputFormat{};
}

void MIDIPorts::set_output_format(const std::string& name, const OutputFormat& format) {
  std::optional<PendingSave> save;
  {
    std::lock_guard lock(port_lock_);
    // The default is stored as the absence of an entry, which output_format() turns back into a
    // default OutputFormat.
    if (format == OutputFormat{}) {
      formats_.erase(name);
    } else {
      formats_[name] = format;
    }
    save = save_locked();
  }
  write(save);
}

int MIDIPorts::wheel_range(const std::string& input_name) const {
  std::lock_guard lock(port_lock_);
  const auto it = wheel_ranges_.find(input_name);
  return it != wheel_ranges_.end() ? it->second : DEFAULT_WHEEL_RANGE;
}

void MIDIPorts::set_wheel_range(const std::string& input_name, int semitones) {
  // Both ends are allowed, so 0 is a valid range and -1 is refused.
  if (semitones < 0 || semitones > MAX_WHEEL_RANGE) {
    log_warning("MIDIPorts", "Refused a pitch-wheel range outside 0-96 semitones", nullptr,
                {{"input", input_name}, {"semitones", semitones}});
    return;
  }
  std::optional<PendingSave> save;
  {
    std::lock_guard lock(port_lock_);
    const int range = semitones;
    // Kept by absence as well, so changing DEFAULT_WHEEL_RANGE would also change inputs that were
    // set to the default on purpose.
    if (range == DEFAULT_WHEEL_RANGE) {
      wheel_ranges_.erase(input_name);
    } else {
      wheel_ranges_[input_name] = range;
    }
    save = save_locked();
  }
  write(save);
}

// Call with port_lock_ held. Port names come from the open lists alone, in opening order; formats
// and wheel ranges also cover devices that are not open.
PortPrefs MIDIPorts::prefs_locked() const {
  PortPrefs prefs{primary_input_, primary_output_, {}, {}};
  for (const auto& e : inputs_) prefs.inputs.push_back(e.name);
  for (const auto& e : outputs_) prefs.outputs.push_back(e.name);
  prefs.output_formats = formats_;
  prefs.input_wheel_ranges = wheel_ranges_;
  return prefs;
}

// Numbering under the port lock makes the order of the numbers the order of the states. The first
// is 1, above the 0 that saves_written_ starts from.
MIDIPorts::PendingSave MIDIPorts::save_locked() {
  return {prefs_locked(), ++saves_made_};
}

// Call without the port lock, since saving may be slow. write_lock_ stays held during save_, so
// that callback must not call anything here that saves again.
void MIDIPorts::write(const std::optional<PendingSave>& save) {
  if (!save || !save_) return;
  std::lock_guard lock(write_lock_);
  // If snapshots 4 and 5 are made and 5 gets here first, 4 is dropped when it arrives.
  if (save->number <= saves_written_) return;  // a newer state is on disk already
  // Set before the attempt, so a failed save is not repeated; the next snapshot carries the
  // complete preferences anyway.
  saves_written_ = save->number;
  try {
    save_(save->prefs);
  } catch (const std::exception& e) {
    log_warning("MIDIPorts", std::string("Could not save port preferences: ") + e.what());
  }
}

// Call with port_lock_ held. A device that fails to open again and again is still listed once.
void MIDIPorts::note_lost_locked(const std::string& name, bool input) {
  auto& list = input ? lost_.inputs : lost_.outputs;
  if (!contains(list, name)) list.push_back(name);
}

// Runs on the thread that dropped the ports, one call a name. With the lock released the listener
// may connect or query ports, and an exception from it does not keep the remaining names from
// being told.
void MIDIPorts::tell_lost(const std::vector<std::string>& names, bool input) {
  PortLost listener;
  {
    std::lock_guard lock(port_lock_);
    listener = port_lost_;
  }
  if (!listener) return;
  for (const auto& name : names) {
    try {
      listener(name, input);
    } catch (...) {
    }
  }
}

// Call with port_lock_ held after a change to outputs_. The copying is paid for here, so a
// broadcast only copies a pointer; sends under way go on with the version they took.
void MIDIPorts::publish_outputs_locked() {
  outputs_view_ = std::make_shared<const Outputs>(outputs_);
  extra_voices_.store(std::any_of(outputs_.begin(), outputs_.end(), [](const auto& e) {
    return e.port && e.port->plays_extra_voices();
  }));
}

std::vector<std::string> list_midi_inputs(MIDIPorts& ports) {
  return ports.list_inputs();
}
std::vector<std::string> list_midi_outputs(MIDIPorts& ports) {
  return ports.list_outputs();
}
std::vector<std::string> get_active_midi_inputs(const MIDIPorts& ports) {
  return ports.get_active_inputs();
}
std::vector<std::string> get_active_midi_outputs(const MIDIPorts& ports) {
  return ports.get_active_outputs();
}

PortResult open_midi_input_by_name(MIDIPorts& ports, const std::string& name) {
  return ports.connect_input(name);
}

PortResult open_midi_output_by_name(MIDIPorts& ports, const std::string& name) {
  return ports.connect_output(name);
}

PortResult disconnect_midi_input_by_name(MIDIPorts& ports, const std::string& name) {
  return ports.disconnect_input(name);
}

// `active_notes` may be null; the output is then silenced without a list of sounding notes.
PortResult disconnect_midi_output_by_name(MIDIPorts& ports, const std::string& name,
                                          const ActiveNotes* active_notes) {
  return ports.disconnect_output(name, active_notes);
}

void send_to_all_midi_outputs(MIDIPorts& ports, const std::function<void(MidiOutputPort&)>& send) {
  ports.send_to_all(send);
}

std::shared_ptr<MidiOutputPort> get_primary_midi_output(const MIDIPorts& ports) {
  return ports.get_primary_output();
}

std::vector<std::string> list_midi_inputs(Engine& engine) {
  return engine.ports.list_inputs();
}
std::vector<std::string> list_midi_outputs(Engine& engine) {
  return engine.ports.list_outputs();
}
std::vector<std::string> get_active_midi_inputs(const Engine& engine) {
  return engine.ports.get_active_inputs();
}
std::vector<std::string> get_active_midi_outputs(const Engine& engine) {
  return engine.ports.get_active_outputs();
}

PortResult open_midi_input_by_name(Engine& engine, const std::string& name) {
  return engine.ports.connect_input(name);
}

PortResult open_midi_output_by_name(Engine& engine, const std::string& name) {
  return engine.ports.connect_output(name);
}

// The worker is woken after the input has left the list, so it finds it gone. The wake also
// happens when the disconnect was refused.
PortResult disconnect_midi_input_by_name(Engine& engine, const std::string& name) {
  PortResult result = engine.ports.disconnect_input(name);
  engine.worker_wake.notify();  // it releases the keys of that input
  return result;
}

PortResult disconnect_midi_output_by_name(Engine& engine, const std::string& name) {
  return engine.ports.disconnect_output(name, &engine.active_notes);
}

void send_to_all_midi_outputs(Engine& engine, const std::function<void(MidiOutputPort&)>& send) {
  engine.ports.send_to_all(send);
}

std::shared_ptr<MidiOutputPort> get_primary_midi_output(const Engine& engine) {
  return engine.ports.get_primary_output();
}

}  // namespace talm
