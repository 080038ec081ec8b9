/*
 * Reaches the system's MIDI ports through the ALSA sequencer or a JACK server, the choice being
 * fixed at construction. With JACK, listing and opening go to JackMidi; with ALSA, one kept pair
 * of RtMidi objects lists devices and each opened port gets an RtMidi object of its own. RtMidi
 * reports trouble through a callback into an ErrorSink, which the calling code clears beforehand
 * and reads afterwards to throw MidiPortError or MidiPortBusy. Arriving messages are queued on
 * RtMidi's thread, which then notifies the shared wake signal, and read_pending() drains the queue
 * on the reader's thread.
 */
#include "midi/backends/rtmidi_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include "base/cancellation_shield.h"
#include "base/log.h"
#include "midi/wake_signal.h"

namespace talm {
namespace {

constexpr std::size_t MAX_QUEUED_INPUT = 8192;  // an unread input must not grow without end

RtMidi::Api rtmidi_api(MidiApi api) {
  return api == MidiApi::alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// libjack writes every failed connection attempt to stderr; Talm reports one
// line of its own instead. libjack also calls this on threads it is about to
// cancel.
void quiet_jack_message(const char* text) {
  shielded_from_cancellation([&] { log_debug("MIDI", text ? text : ""); });
}

// libjack keeps these two handlers for the whole process, so one installation is enough. It has to
// come before the first jack_client_open, whose failure messages would otherwise reach stderr.
void silence_jack() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(quiet_jack_message);
    jack_set_info_function(quiet_jack_message);
  });
}

// RtMidi prints warnings to std::cerr while an object is built, before an error
// callback can be set. Constructions are serialized and their output goes to
// the debug log.
class CerrCapture {
 public:
  CerrCapture() : lock_(mutex()), previous_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  // The old buffer goes back before the text is logged, so anything the logger writes to std::cerr
  // reaches the real stream and not buffer_.
  ~CerrCapture() {
    std::cerr.rdbuf(previous_);
    const std::string text = buffer_.str();
    if (!text.empty()) log_debug("MIDI", "RtMidi: " + text);
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  // The order of these members matters: the lock is taken first, and buffer_ exists before the
  // constructor hands its stream buffer to std::cerr. Destruction runs backwards, so the lock is
  // released last.
  std::lock_guard<std::mutex> lock_;
  std::ostringstream buffer_;
  std::streambuf* previous_;
};

// Collects RtMidi's errors for one object instead of letting it print them.
struct ErrorSink {
  std::mutex mutex;
  std::string error;    // the last error (not warning) since clear()
  std::string warning;  // the last warning since clear()

  void clear() {
    std::lock_guard lock(mutex);
    error.clear();
    warning.clear();
  }
  // Moves the text out and leaves an empty string, so one error is not reported twice. Empty means
  // that nothing was reported.
  std::string take_error() {
    std::lock_guard lock(mutex);
    return std::exchange(error, {});
  }
  std::string take_warning() {
    std::lock_guard lock(mutex);
    return std::exchange(warning, {});
  }
  // `user` is the sink given to setErrorCallback, so the sink must keep its address and outlive
  // the RtMidi object. Warnings are stored apart from errors because send() treats them
  // differently: an error is a failed port, a warning alone a busy one.
  static void callback(RtMidiError::Type type, const std::string& text, void* user) {
    auto* sink = static_cast<ErrorSink*>(user);
    log_debug("MIDI", "RtMidi: " + text);
    std::lock_guard lock(sink->mutex);
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
      sink->warning = text;
    } else {
      sink->error = text;
    }
  }
};

// Builds an RtMidi object with no port open yet. `sink` is registered by address and must outlive
// the result.
template <typename Midi>
std::unique_ptr<Midi> make_rtmidi(MidiApi api, const std::string& client, ErrorSink& sink) {
  std::unique_ptr<Midi> midi;
  {
    // This scope ends before the callback is set, so std::cerr is redirected for the construction
    // alone. It is restored on the throwing path too, by unwinding.
    CerrCapture capture;
    try {
      midi = std::make_unique<Midi>(rtmidi_api(api), client);
    } catch (const RtMidiError& e) {
      throw MidiPortError(e.getMessage());
    }
  }
  // From here on RtMidi hands errors to the callback instead of throwing them, so callers must
  // look into the sink after each operation that can fail.
  midi->setErrorCallback(&ErrorSink::callback, &sink);
  return midi;
}

// The position in the result is RtMidi's port number, which open_named_port() relies on; leaving
// out an entry would shift the numbers after it.
template <typename Midi>
std::vector<std::string> port_names(Midi& midi) {
  std::vector<std::string> names;
  const unsigned count = midi.getPortCount();
  for (unsigned i = 0; i < count; ++i) names.push_back(midi.getPortName(i));
  return names;
}

template <typename Midi>
void open_named_port(Midi& midi, ErrorSink& sink, const std::string& name, bool is_virtual,
                     const std::string& own_port_name) {
  sink.clear();
  try {
    if (is_virtual) {
      midi.openVirtualPort(name);
    } else {
      // Port numbers shift as devices come and go, so the name is looked up afresh at each
      // opening. With the names "Keys" and "Synth", "Synth" gives port 1. Of two ports with the
      // same name the first is taken.
      const auto names = port_names(midi);
      const auto it = std::find(names.begin(), names.end(), name);
      if (it == names.end()) throw MidiPortError("no MIDI port named \"" + name + "\"");
      midi.openPort(static_cast<unsigned>(it - names.begin()), own_port_name);
    }
  } catch (const RtMidiError& e) {
    throw MidiPortError(e.getMessage());
  }
  if (auto error = sink.take_error(); !error.empty()) throw MidiPortError(error);
  // isPortOpen() covers connections made by openPort() and not virtual ports, hence the exception.
  // A refused connection may have left just a warning, which then serves as the error text.
  if (!is_virtual && !midi.isPortOpen()) {
    auto warning = sink.take_warning();
    throw MidiPortError(warning.empty() ? "could not open \"" + name + "\"" : warning);
  }
}

// Two threads meet here: RtMidi's appends to queue_ and the reader empties it, both under
// queue_mutex_. state_mutex_ guards the handover of midi_ in close() and is not taken by the
// callback.
class RtMidiInputPort : public MidiInputPort {
 public:
  RtMidiInputPort(std::string name, MidiApi api, const std::string& client, bool is_virtual,
                  std::shared_ptr<const std::atomic<WakeSignal*>> wake)
      : name_(std::move(name)), wake_(std::move(wake)) {
    // Kept in a local until the port is open: if opening throws, the object is destroyed while
    // sink_ and queue_, which its callbacks use, still exist.
    auto midi = make_rtmidi<RtMidiIn>(api, client, sink_);
    // Sysex, clock and active sensing are never used by the pipeline.
    midi->ignoreTypes(true, true, true);
    // Set before the port opens, so that the first message already comes to on_message and does
    // not end up in RtMidi's own queue, which is not read here.
    midi->setCallback(&RtMidiInputPort::on_message, this);
    open_named_port(*midi, sink_, name_, is_virtual, "in");
    midi_ = std::move(midi);
  }
  ~RtMidiInputPort() override { close(); }

  const std::string& name() const override { return name_; }
  bool is_closed() const override { return closed_; }
  // Reads the shared pointer anew, so a wake signal set or removed after the opening counts for
  // this port as well.
  bool announces_arrivals() const override { return wake_->load() != nullptr; }

  // Swapping holds the lock for a moment only, whatever the queue's length, and keeps the messages
  // in order of arrival. Messages queued before close() can still be read.
  std::vector<MidiMessage> read_pending() override {
    std::vector<MidiMessage> out;
    std::lock_guard lock(queue_mutex_);
    out.swap(queue_);
    return out;
  }

  // May be called repeatedly: the first call takes midi_ out under the lock and later ones find it
  // null. closed_ is set first, so messages arriving during the shutdown are dropped. The object
  // dies at the return, after state_mutex_ is released.
  void close() override {
    std::unique_ptr<RtMidiIn> midi;
    {
      std::lock_guard lock(state_mutex_);
      closed_ = true;
      midi = std::move(midi_);
    }
    if (!midi) return;
    // The destructor calls close(), and an exception leaving a destructor would end the program.
    try {
      midi->cancelCallback();
      midi->closePort();
    } catch (...) {
    }
    // Destroying the RtMidi object waits for its callback thread to finish.
  }

 private:
  // Runs on RtMidi's (or JACK's) thread.
  static void on_message(double, std::vector<unsigned char>* bytes, void* user) noexcept {
    if (bytes == nullptr || bytes->empty()) return;
    auto* self = static_cast<RtMidiInputPort*>(user);
    if (self->closed_) return;
    try {
      std::lock_guard lock(self->queue_mutex_);
      // With 8191 messages waiting one more is accepted; at 8192 the new one is dropped without a
      // wake, and the older ones stay.
      if (self->queue_.size() >= MAX_QUEUED_INPUT) return;
      self->queue_.emplace_back(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    } catch (...) {
      return;  // out of memory: the message is lost, as with a full queue
    }
    // The message is in the queue and queue_mutex_ released by now, so a reader woken here finds
    // it without waiting for this thread.
    if (WakeSignal* wake = self->wake_->load()) wake->notify();
  }

  std::string name_;
  // Shared ownership keeps the atomic alive if a port outlives the backend. The WakeSignal it
  // points to is not owned.
  std::shared_ptr<const std::atomic<WakeSignal*>> wake_;  // the backend's, shared
  ErrorSink sink_;
  std::atomic<bool> closed_{false};
  std::mutex queue_mutex_;
  std::vector<MidiMessage> queue_;
  std::mutex state_mutex_;
  std::unique_ptr<RtMidiIn> midi_;  // last: destroyed first, before the queue it fills
};

class RtMidiOutputPort : public MidiOutputPort {
 public:
  RtMidiOutputPort(std::string name, MidiApi api, const std::string& client, bool is_virtual)
      : name_(std::move(name)) {
    midi_ = make_rtmidi<RtMidiOut>(api, client, sink_);
    open_named_port(*midi_, sink_, name_, is_virtual, "out");
  }
  ~RtMidiOutputPort() override { close(); }

  const std::string& name() const override { return name_; }
  bool is_closed() const override { return closed_; }

  void send(const MidiMessage& message) override {
    std::lock_guard lock(send_mutex_);
    // Tested under the mutex that close() also takes, so midi_ cannot be moved away in the middle
    // of a send.
    if (closed_ || !midi_) throw MidiPortError(name_ + " is closed");
    // A warning left from an earlier operation would otherwise make this message look refused.
    sink_.clear();
    const auto bytes = message.bytes();
    try {
      midi_->sendMessage(bytes.data(), bytes.size());
    } catch (const RtMidiError& e) {
      throw MidiPortError(e.getMessage());
    }
    if (auto error = sink_.take_error(); !error.empty()) throw MidiPortError(error);
    // RtMidi's ALSA output only warns when the sequencer refuses an event,
    // which a full buffer does: the message is kept for later. A device that
    // went away is noticed by the device list, or by staying busy.
    if (auto warning = sink_.take_warning(); !warning.empty()) throw MidiPortBusy(warning);
  }

  // Waits for a send in progress, then takes midi_ away, so later sends throw. Closing again does
  // nothing.
  void close() override {
    std::unique_ptr<RtMidiOut> midi;
    {
      std::lock_guard lock(send_mutex_);
      closed_ = true;
      midi = std::move(midi_);
    }
    if (!midi) return;
    try {
      midi->closePort();
    } catch (...) {
    }
    if (midi->getCurrentApi() == RtMidi::UNIX_JACK) keep_until_exit(std::move(midi));
  }

 private:
  // RtMidi's JACK output frees its ring buffers before it closes its JACK
  // client, so a process callback still running reads freed memory. A closed
  // JACK output is therefore never destroyed; ports are opened rarely, so the
  // cost is a few kilobytes for each port opened in a run.
  static void keep_until_exit(std::unique_ptr<RtMidiOut> midi) {
    static std::mutex mutex;
    // The vector is allocated and deliberately not deleted: a plain static would be destroyed at
    // exit, and the ports in it too.
    static auto* retired = new std::vector<std::unique_ptr<RtMidiOut>>();
    std::lock_guard lock(mutex);
    retired->push_back(std::move(midi));
  }

  std::string name_;
  ErrorSink sink_;
  std::atomic<bool> closed_{false};
  std::mutex send_mutex_;  // RtMidi ports are not safe for concurrent sends
  std::unique_ptr<RtMidiOut> midi_;
};

}  // namespace

struct RtMidiBackend::Lister {
  // The sinks stand before the RtMidi objects that point to them, so they are destroyed after
  // them.
  ErrorSink in_sink;
  ErrorSink out_sink;
  std::unique_ptr<RtMidiIn> in;
  std::unique_ptr<RtMidiOut> out;
};

std::string_view midi_api_name(MidiApi api) {
  return api == MidiApi::alsa ? "alsa" : "jack";
}

// Ignores case but not spaces: "ALSA" is accepted, " alsa" is not. Anything unknown gives nullopt.
std::optional<MidiApi> parse_midi_api(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "alsa") return MidiApi::alsa;
  if (lower == "jack") return MidiApi::jack;
  return std::nullopt;
}

// Opening the device for reading and writing shows both that it exists and that this process has
// the rights to it.
bool alsa_sequencer_available() {
  const int fd = ::open("/dev/snd/seq", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The forced choice wins, then the environment variable, then the probe. A value such as "oss" is
// warned about and falls through to the probe. JACK is the fallback without a check that a server
// runs; reachable() finds that out.
MidiApi choose_midi_api(std::optional<MidiApi> forced) {
  if (forced) return *forced;
  if (const char* env = std::getenv("TALM_MIDI_API"); env != nullptr && *env != '\0') {
    if (auto api = parse_midi_api(env)) return *api;
    log_warning("MIDI", std::string("TALM_MIDI_API is neither alsa nor jack: ") + env);
  }
  return alsa_sequencer_available() ? MidiApi::alsa : MidiApi::jack;
}

// Keeps the client name different from the server's, which is "default" when the variable is unset
// or empty. With JACK_DEFAULT_SERVER=studio, "studio" becomes "studio client" and other names stay
// as they are.
std::string jack_safe_client_name(std::string name) {
  const char* env = std::getenv("JACK_DEFAULT_SERVER");
  const std::string server = env != nullptr && *env != '\0' ? env : "default";
  if (name == server) name += " client";
  return name;
}

// For JACK the order counts: messages are silenced before any client opens, and the name is
// adjusted before JackMidi receives it. An unreachable system does not make the constructor fail;
// it is logged and available() returns false.
RtMidiBackend::RtMidiBackend(Options options) : options_(std::move(options)) {
  if (options_.api == MidiApi::jack) {
    silence_jack();
    options_.client_name = jack_safe_client_name(options_.client_name);
    jack_ = std::make_unique<JackMidi>(options_.client_name);
  }
  available_ = reachable();
  if (available_) {
    log_info("MIDI", "MIDI through RtMidi", {{"api", std::string(midi_api_name(options_.api))}});
  }
}

RtMidiBackend::~RtMidiBackend() = default;

// Gives the result of the latest probe and does not probe again. The lock is needed because
// listing can update the value.
bool RtMidiBackend::available() const {
  std::lock_guard lock(list_mutex_);
  return available_;
}

// Called under list_mutex_ (or from the constructor).
bool RtMidiBackend::reachable() {
  bool ok = false;
  if (options_.api == MidiApi::alsa) {
    ok = alsa_sequencer_available();
  } else {
    jack_status_t status{};
    const std::string probe = jack_safe_client_name(options_.client_name + " probe");
    // JackNoStartServer keeps the probe from launching a server. The client is closed at once, as
    // its opening was the whole test.
    if (jack_client_t* client = jack_client_open(probe.c_str(), JackNoStartServer, &status)) {
      jack_client_close(client);
      ok = true;
    }
  }
  // Logs once per outage: failure, failure, success, failure gives two log entries, because a
  // success resets the flag.
  if (!ok && !reported_unavailable_) {
    reported_unavailable_ = true;
    log_error("MIDI", options_.api == MidiApi::alsa
                          ? "The ALSA sequencer cannot be opened; no MIDI ports are available"
                          : "No JACK server is running; no MIDI ports are available");
  }
  if (ok) reported_unavailable_ = false;
  return ok;
}

// Call with list_mutex_ held, and use the result under it. Until a lister exists each call probes
// again, so a system that appears later is picked up; null means it is still unreachable.
RtMidiBackend::Lister* RtMidiBackend::lister_locked() {
  if (lister_) return lister_.get();
  available_ = reachable();
  if (!available_) return nullptr;
  // Stored in lister_ only when both halves are built; if one throws, the next call starts over.
  auto lister = std::make_unique<Lister>();
  const std::string client = options_.client_name + " list";
  lister->in = make_rtmidi<RtMidiIn>(options_.api, client, lister->in_sink);
  lister->out = make_rtmidi<RtMidiOut>(options_.api, client, lister->out_sink);
  lister_ = std::move(lister);
  return lister_.get();
}

// Open RtMidi inputs load this atomic at each message, so the change reaches them without
// reopening; JackMidi has to be told separately.
void RtMidiBackend::set_input_wake(WakeSignal* wake) {
  input_wake_->store(wake);
  if (jack_) jack_->set_input_wake(wake);
}

std::vector<std::string> RtMidiBackend::input_names() {
  std::vector<std::string> names;
  if (jack_) {
    names = jack_->input_names();
  } else {
    // The listing object is shared, so the lock is held for the whole enumeration and not just for
    // fetching it.
    std::lock_guard lock(list_mutex_);
    if (Lister* lister = lister_locked()) names = port_names(*lister->in);
  }
  // Added even when no device could be listed.
  if (options_.virtual_ports) names.emplace_back(VIRTUAL_INPUT_NAME);
  return names;
}

std::vector<std::string> RtMidiBackend::output_names() {
  std::vector<std::string> names;
  if (jack_) {
    names = jack_->output_names();
  } else {
    std::lock_guard lock(list_mutex_);
    if (Lister* lister = lister_locked()) names = port_names(*lister->out);
  }
  if (options_.virtual_ports) names.emplace_back(VIRTUAL_OUTPUT_NAME);
  return names;
}

std::shared_ptr<MidiInputPort> RtMidiBackend::open_input(const std::string& name) {
  // With virtual ports switched off, this name is looked up like that of a device.
  const bool is_virtual = options_.virtual_ports && name == VIRTUAL_INPUT_NAME;
  if (jack_) return jack_->open_input(name, is_virtual);
  return std::make_shared<RtMidiInputPort>(name, options_.api, options_.client_name, is_virtual,
                                           input_wake_);
}

std::shared_ptr<MidiOutputPort> RtMidiBackend::open_output(const std::string& name) {
  const bool is_virtual = options_.virtual_ports && name == VIRTUAL_OUTPUT_NAME;
  if (jack_) return jack_->open_output(name, is_virtual);
  return std::make_shared<RtMidiOutputPort>(name, options_.api, options_.client_name, is_virtual);
}

}  // namespace talm
