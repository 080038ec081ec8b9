#include "midi/backends/jack_midi.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string_view>
#include <thread>
#include <utility>

#include "base/cancellation_shield.h"
#include "base/log.h"
#include "midi/spsc_ring.h"
#include "midi/wake_signal.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "JackMidi";

// Size 0 marks the place of the next record of the system exclusive ring.
struct ShortMidi {
  std::uint8_t size = 0;
  std::array<std::uint8_t, 3> bytes{};
};

struct SysexMidi {
  std::uint16_t size = 0;
  std::array<std::uint8_t, JackMidi::MAX_SYSEX_BYTES> bytes{};
};

bool is_release(const ShortMidi& m) noexcept {
  return talm::is_release(std::span<const std::uint8_t>(m.bytes.data(), m.size));
}

template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds longest) {
  const auto give_up = std::chrono::steady_clock::now() + longest;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

}  // namespace

struct JackMidiSlot {
  std::atomic<jack_port_t*> port{nullptr};  // registered once, kept for reuse
  std::atomic<bool> active{false};          // the process callback serves it
  std::atomic<bool> lost{false};            // its other end went away
  std::atomic<bool> is_virtual{false};
  std::atomic<int> links{0};                // connections in the last cycle's graph (outputs)
  std::atomic<bool> new_listener{false};    // a connection came, not yet reported (outputs)
  std::atomic<std::uint64_t> dropped{0};    // input messages lost to a full ring
  std::string remote;                       // set while inactive; the reuse key
  std::atomic<std::size_t> remote_hash{0};  // what the notification thread compares
  bool in_use = false;                      // handed out (under the side's mutex)
  SpscRing<ShortMidi> ring{JackMidi::RING_CAPACITY};
  SpscRing<SysexMidi> sysex_ring{JackMidi::SYSEX_RING_CAPACITY};  // outputs only
};

struct JackMidi::Side {
  explicit Side(bool is_input) : input(is_input) {}
  ~Side() {
    if (client != nullptr) jack_client_close(client);
  }

  bool usable() const { return client != nullptr && !dead.load(); }

  // Still open: not yet closed after its server went away.
  bool has_client() {
    std::lock_guard lock(mutex);
    return client != nullptr;
  }

  void close_client() {
    std::lock_guard lock(mutex);
    if (client != nullptr) jack_client_close(client);
    client = nullptr;
  }

  // Waits for `count` more process cycles; false when the server is gone or
  // does not run them in time.
  bool wait_cycles(std::uint64_t count, std::chrono::milliseconds longest) const {
    const std::uint64_t start = cycles.load();
    return wait_until([&] { return dead.load() || cycles.load() >= start + count; }, longest) &&
           !dead.load();
  }

  // The callbacks are not noexcept: libjack's cancellation of the thread may
  // unwind through them (see cancellation_shield.h).
  static int process(jack_nframes_t frames, void* arg) {
    shielded_from_cancellation([&] { static_cast<Side*>(arg)->run_cycle(frames); });
    return 0;
  }

  void run_cycle(jack_nframes_t frames) noexcept {
    bool arrived = false;
    bool greet = false;
    for (auto& slot : slots) {
      jack_port_t* port = slot.port.load(std::memory_order_acquire);
      if (port == nullptr) continue;
      void* buffer = jack_port_get_buffer(port, frames);
      if (buffer == nullptr) continue;
      if (input) {
        if (!slot.active.load(std::memory_order_acquire)) continue;
        arrived |= read_events(slot, buffer);
      } else {
        jack_midi_clear_buffer(buffer);
        if (!slot.active.load(std::memory_order_acquire)) continue;
        // A connection carries data from the first cycle whose graph holds
        // it, this one's being what jack_port_connected answers here.
        const int links = jack_port_connected(port);
        const bool is_virtual = slot.is_virtual.load(std::memory_order_relaxed);
        const int before = slot.links.exchange(links, std::memory_order_relaxed);
        // Whoever listens from now on, the device of the opening or anyone
        // connected later (to a virtual port, or by hand), is set up now.
        if (links > before) {
          slot.new_listener.store(true, std::memory_order_release);
          greet = true;
        }
        // Until the device's connection is in the graph, what was sent (the
        // set-up after an opening) waits.
        if (!is_virtual && links <= 0) continue;
        while (const ShortMidi* m = slot.ring.front()) {
          if (m->size == 0) {
            const SysexMidi* x = slot.sysex_ring.front();
            if (x != nullptr) {
              if (jack_midi_event_write(buffer, 0, x->bytes.data(), x->size) != 0) break;
              slot.sysex_ring.drop_front();
            }
          } else if (jack_midi_event_write(buffer, 0, m->bytes.data(), m->size) != 0) {
            break;
          }
          slot.ring.drop_front();
        }
      }
    }
    cycles.fetch_add(1, std::memory_order_release);
    if (arrived || greet) notify();
  }

  bool read_events(JackMidiSlot& slot, void* buffer) noexcept {
    bool arrived = false;
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0) continue;
      // System exclusive, clock and sensing are never used by the pipeline.
      if (event.size == 0 || event.size > 3 || event.buffer[0] >= 0xF0) continue;
      ShortMidi m;
      m.size = static_cast<std::uint8_t>(event.size);
      std::copy_n(event.buffer, event.size, m.bytes.begin());
      // The last part of the ring is kept for releases, so that a flood of
      // other messages cannot leave a note hanging.
      const bool room = is_release(m) || slot.ring.free_space() > JackMidi::RELEASE_RESERVE;
      if (room && slot.ring.push(m)) {
        arrived = true;
      } else {
        slot.dropped.fetch_add(1, std::memory_order_relaxed);
      }
    }
    return arrived;
  }

  static void on_shutdown(jack_status_t code, const char*, void* arg) {
    shielded_from_cancellation([&] { static_cast<Side*>(arg)->mark_dead(code); });
  }
  void mark_dead(jack_status_t code) noexcept {
    // A zombified client is let go by a server that still runs; any other
    // shutdown means the server itself is gone, for the other side too.
    if ((code & JackClientZombie) == 0) server_gone.store(true);
    noticed_at_ns.store(std::chrono::steady_clock::now().time_since_epoch().count());
    dead.store(true);
    notify();
  }

  // libjack cancels the thread that delivered the shutdown notice when the
  // client is closed; while that thread still winds up after the notice, a
  // cancel can leave a lock of libjack's held for good, and the next close
  // hangs. So a dead client is closed only a moment after its notice.
  void let_the_notice_end() const {
    const std::int64_t at = noticed_at_ns.load();
    if (at == 0) return;
    const auto end =
        std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at)) +
        JackMidi::NOTICE_AFTERMATH;
    std::this_thread::sleep_until(end);
  }

  // A connection of one of our ports was removed: when it joined the port to
  // its device, the device is gone.
  static void on_connect(jack_port_id_t a, jack_port_id_t b, int connected, void* arg) {
    if (connected != 0) return;
    shielded_from_cancellation([&] { static_cast<Side*>(arg)->note_disconnection(a, b); });
  }
  void note_disconnection(jack_port_id_t a, jack_port_id_t b) noexcept {
    jack_port_t* first = jack_port_by_id(client, a);
    jack_port_t* second = jack_port_by_id(client, b);
    for (auto& slot : slots) {
      jack_port_t* own = slot.port.load();
      if (own == nullptr || !slot.active.load() || slot.is_virtual.load()) continue;
      if (own != first && own != second) continue;
      jack_port_t* other = own == first ? second : first;
      const char* other_name = other != nullptr ? jack_port_name(other) : nullptr;
      if (other_name == nullptr ||
          slot.remote_hash.load() == std::hash<std::string_view>{}(other_name)) {
        slot.lost.store(true);
        notify();
      }
    }
  }

  void notify() noexcept {
    if (WakeSignal* w = wake.load()) w->notify();
  }

  const bool input;
  jack_client_t* client = nullptr;
  std::string client_name;  // as JACK named it
  std::atomic<bool> dead{false};
  std::atomic<bool> server_gone{false};
  std::atomic<std::int64_t> noticed_at_ns{0};  // steady clock, when the shutdown notice came
  std::atomic<std::uint64_t> cycles{0};
  std::atomic<WakeSignal*> wake{nullptr};
  std::mutex mutex;  // slot hand-out, registration and connections
  std::array<JackMidiSlot, JackMidi::MAX_PORTS> slots;
};

namespace {

using Side = JackMidi::Side;

// Returns a slot to the side once its port is quiet and disconnected.
void retire_slot(Side& side, JackMidiSlot& slot) {
  slot.active.store(false, std::memory_order_release);
  // The process callback may be inside the slot right now; one more cycle
  // and it has left it.
  side.wait_cycles(1, std::chrono::milliseconds(100));
  std::lock_guard lock(side.mutex);
  if (side.usable() && !slot.is_virtual.load()) {
    jack_port_t* port = slot.port.load();
    if (side.input) {
      jack_disconnect(side.client, slot.remote.c_str(), jack_port_name(port));
    } else {
      jack_disconnect(side.client, jack_port_name(port), slot.remote.c_str());
    }
  }
  slot.in_use = false;
}

class JackInputPort : public MidiInputPort {
 public:
  JackInputPort(std::shared_ptr<Side> side, JackMidiSlot& slot, std::string name)
      : side_(std::move(side)), slot_(slot), name_(std::move(name)) {}
  ~JackInputPort() override { close(); }

  const std::string& name() const override { return name_; }
  bool is_closed() const override {
    return closed_.load() || side_->dead.load() || slot_.lost.load();
  }
  std::uint64_t dropped_messages() const override { return slot_.dropped.load(); }
  bool announces_arrivals() const override { return side_->wake.load() != nullptr; }

  std::vector<MidiMessage> read_pending() override {
    std::vector<MidiMessage> out;
    if (closed_.load()) return out;
    ShortMidi m;
    while (slot_.ring.pop(m)) {
      out.emplace_back(std::span<const std::uint8_t>(m.bytes.data(), m.size));
    }
    return out;
  }

  void close() override {
    if (closed_.exchange(true)) return;
    retire_slot(*side_, slot_);
  }

 private:
  std::shared_ptr<Side> side_;
  JackMidiSlot& slot_;
  std::string name_;
  std::atomic<bool> closed_{false};
};

class JackOutputPort : public MidiOutputPort {
 public:
  JackOutputPort(std::shared_ptr<Side> side, JackMidiSlot& slot, std::string name)
      : side_(std::move(side)), slot_(slot), name_(std::move(name)) {}
  ~JackOutputPort() override { close(); }

  const std::string& name() const override { return name_; }
  bool is_closed() const override { return closed_.load(); }
  bool failed() const override { return side_->dead.load() || slot_.lost.load(); }
  bool reports_listeners() const override { return true; }
  bool take_new_listener() override {
    return slot_.new_listener.exchange(false, std::memory_order_acquire);
  }

  void send(const MidiMessage& message) override {
    const auto bytes = message.bytes();
    // Talm sends nothing longer than a tuning change; a longer message is left out.
    if (bytes.empty() || bytes.size() > JackMidi::MAX_SYSEX_BYTES) return;
    ShortMidi m;
    SysexMidi x;
    const bool is_short = bytes.size() <= 3;
    if (is_short) {
      m.size = static_cast<std::uint8_t>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), m.bytes.begin());
    } else {
      x.size = static_cast<std::uint16_t>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), x.bytes.begin());
    }
    // The record goes in before its marker, so the process callback never
    // finds a marker without it.
    const auto push = [&] {
      if (is_short) return slot_.ring.push(m);
      if (slot_.ring.free_space() == 0 || !slot_.sysex_ring.push(x)) return false;
      return slot_.ring.push(ShortMidi{});
    };
    std::lock_guard lock(send_mutex_);  // several threads send; the rings have one producer
    check_usable();
    if (push()) return;
    // Full: the server is behind. Wait a little, never without a limit.
    const auto give_up = std::chrono::steady_clock::now() + JackMidi::SEND_PATIENCE;
    while (!push()) {
      check_usable();
      if (std::chrono::steady_clock::now() >= give_up)
        throw MidiPortError(name_ + ": the JACK server takes no more MIDI");
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  void wait_until_sent(std::chrono::milliseconds patience) override {
    if (closed_.load()) return;
    drain(patience, patience);
  }

  void close() override {
    {
      std::lock_guard lock(send_mutex_);
      if (closed_.exchange(true)) return;
    }
    // What was sent last (the silencing before a disconnect) leaves first.
    drain(std::chrono::milliseconds(200), std::chrono::milliseconds(100));
    retire_slot(*side_, slot_);
  }

 private:
  // Waits for the process callback to take what the rings hold, then for
  // the cycle that carries it to the other end.
  void drain(std::chrono::milliseconds ring_patience, std::chrono::milliseconds cycle_patience) {
    if (!side_->usable() || slot_.lost.load()) return;
    if (wait_until([&] { return slot_.ring.size() == 0 || side_->dead.load(); }, ring_patience)) {
      side_->wait_cycles(1, cycle_patience);
    }
  }

  void check_usable() const {
    if (closed_.load()) throw MidiPortError(name_ + " is closed");
    if (side_->dead.load()) throw MidiPortError(name_ + ": the JACK server has gone");
    if (slot_.lost.load()) throw MidiPortError(name_ + " has gone");
  }

  std::shared_ptr<Side> side_;
  JackMidiSlot& slot_;
  std::string name_;
  std::atomic<bool> closed_{false};
  std::mutex send_mutex_;
};

std::vector<std::string> ports_of_others(jack_client_t* client, unsigned long flags,
                                         const std::string& own_in, const std::string& own_out) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
  if (ports == nullptr) return names;
  for (const char** p = ports; *p != nullptr; ++p) {
    const std::string name = *p;
    if (name.starts_with(own_in + ":") || name.starts_with(own_out + ":")) continue;
    names.push_back(name);
  }
  jack_free(ports);
  return names;
}

}  // namespace

JackMidi::JackMidi(std::string client_name) : client_name_(std::move(client_name)) {}

JackMidi::~JackMidi() {
  std::shared_ptr<Side> inputs;
  std::shared_ptr<Side> outputs;
  {
    std::lock_guard lock(mutex_);
    inputs = std::move(inputs_);
    outputs = std::move(outputs_);
  }
  if (!inputs && !outputs) return;
  // A server that stopped answering never returns from the closing of a
  // client: the clients close on a thread of their own, left to it in time.
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  std::thread closer([inputs = std::move(inputs), outputs = std::move(outputs), closed]() mutable {
    inputs.reset();
    outputs.reset();
    closed->set_value();
  });
  if (done.wait_for(CLOSE_PATIENCE) == std::future_status::ready) {
    closer.join();
    return;
  }
  log_warning(COMPONENT, "The JACK server does not answer; its clients are left open");
  closer.detach();
}

void JackMidi::set_input_wake(WakeSignal* wake) {
  std::lock_guard lock(mutex_);
  wake_ = wake;
  for (auto* side : {inputs_.get(), outputs_.get()}) {
    if (side != nullptr) side->wake.store(wake);
  }
}

std::shared_ptr<JackMidi::Side> JackMidi::live_side(bool input) {
  auto& current = input ? inputs_ : outputs_;
  if (current && current->usable()) return current;
  if (current && current->dead.load()) {
    log_warning(COMPONENT, "The JACK server went away; a new client is made", nullptr,
                {{"side", input ? "inputs" : "outputs"}});
  }
  const std::array<Side*, 2> sides = {inputs_.get(), outputs_.get()};
  // libjack keeps process-wide state of the server it last talked to until
  // every client of it is closed; a client opened before that crashes or
  // finds no ports on a restarted server, and closing the old one after it
  // crashes. So when the server is gone, both sides are closed now, also the
  // one whose shutdown notice has not come yet; a side closed so earlier
  // condemns no newer one. Ports still holding a dead side see it closed and
  // leave its client alone.
  const bool server_gone = std::any_of(sides.begin(), sides.end(), [](Side* side) {
    return side != nullptr && side->server_gone.load() && side->has_client();
  });
  if (server_gone) {
    // The other side's notice comes at once as a rule; it is closed anyway.
    wait_until(
        [&] {
          return std::all_of(sides.begin(), sides.end(), [](Side* side) {
            return side == nullptr || side->dead.load() || !side->has_client();
          });
        },
        NOTICE_PATIENCE);
  }
  for (Side* side : sides) {
    if (side == nullptr) continue;
    if (server_gone) side->dead.store(true);
    if (!side->dead.load()) continue;
    side->let_the_notice_end();
    side->close_client();
  }
  auto side = std::make_shared<Side>(input);
  side->wake.store(wake_);
  const std::string wanted = input ? client_name_ + " in" : client_name_;
  jack_status_t status{};
  side->client = jack_client_open(wanted.c_str(), JackNoStartServer, &status);
  if (side->client == nullptr) throw MidiPortError("the JACK server cannot be reached");
  side->client_name = jack_get_client_name(side->client);
  jack_set_process_callback(side->client, &Side::process, side.get());
  jack_on_info_shutdown(side->client, &Side::on_shutdown, side.get());
  jack_set_port_connect_callback(side->client, &Side::on_connect, side.get());
  if (jack_activate(side->client) != 0) throw MidiPortError("the JACK client cannot be activated");
  current = side;
  return current;
}

std::vector<std::string> JackMidi::input_names() {
  std::lock_guard lock(mutex_);
  auto side = live_side(false);
  return ports_of_others(side->client, JackPortIsOutput, client_name_ + " in", side->client_name);
}

std::vector<std::string> JackMidi::output_names() {
  std::lock_guard lock(mutex_);
  auto side = live_side(false);
  return ports_of_others(side->client, JackPortIsInput, client_name_ + " in", side->client_name);
}

namespace {

// A slot for `remote`: the idle one that served it before, else a new port.
JackMidiSlot& claim_slot(Side& side, const std::string& remote, bool is_virtual) {
  JackMidiSlot* chosen = nullptr;
  for (auto& slot : side.slots) {
    if (!slot.in_use && slot.port.load() != nullptr && slot.remote == remote) {
      chosen = &slot;
      break;
    }
  }
  if (chosen == nullptr) {
    std::size_t index = 0;
    for (auto& slot : side.slots) {
      ++index;
      if (slot.port.load() != nullptr) continue;
      const std::string own =
          is_virtual ? remote : std::string(side.input ? "in " : "out ") + std::to_string(index);
      jack_port_t* port = jack_port_register(side.client, own.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                             side.input ? JackPortIsInput : JackPortIsOutput, 0);
      if (port == nullptr) throw MidiPortError("JACK refused a new port for \"" + remote + "\"");
      slot.port.store(port, std::memory_order_release);
      chosen = &slot;
      break;
    }
  }
  if (chosen == nullptr) throw MidiPortError("too many MIDI ports are open");
  chosen->ring.clear();  // inactive: the process callback leaves it alone
  chosen->sysex_ring.clear();
  chosen->remote = remote;
  chosen->remote_hash.store(std::hash<std::string_view>{}(remote));
  chosen->lost.store(false);
  chosen->links.store(0);
  chosen->new_listener.store(false);
  chosen->is_virtual.store(is_virtual);
  chosen->in_use = true;
  return *chosen;
}

// Connects a claimed slot to its device; the slot is released on failure.
void connect_slot(Side& side, JackMidiSlot& slot) {
  if (slot.is_virtual.load()) return;
  const char* own = jack_port_name(slot.port.load());
  const int rc = side.input ? jack_connect(side.client, slot.remote.c_str(), own)
                            : jack_connect(side.client, own, slot.remote.c_str());
  if (rc != 0 && rc != EEXIST) {
    slot.in_use = false;
    throw MidiPortError("cannot connect to \"" + slot.remote + "\"");
  }
}

jack_port_t* find_device(Side& side, const std::string& name) {
  jack_port_t* port = jack_port_by_name(side.client, name.c_str());
  if (port == nullptr) return nullptr;
  const char* type = jack_port_type(port);
  if (type == nullptr || std::string(type) != JACK_DEFAULT_MIDI_TYPE) return nullptr;
  const int flags = jack_port_flags(port);
  const bool right_way = side.input ? (flags & JackPortIsOutput) : (flags & JackPortIsInput);
  return right_way ? port : nullptr;
}

}  // namespace

std::pair<std::shared_ptr<JackMidi::Side>, JackMidiSlot*> JackMidi::open_slot(
    bool input, const std::string& name, bool is_virtual) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Side> side = live_side(input);
  std::lock_guard side_lock(side->mutex);
  if (!is_virtual && find_device(*side, name) == nullptr)
    throw MidiPortError("no MIDI port named \"" + name + "\"");
  JackMidiSlot& slot = claim_slot(*side, name, is_virtual);
  if (input) slot.dropped.store(0);
  connect_slot(*side, slot);
  slot.active.store(true, std::memory_order_release);
  return {side, &slot};
}

std::shared_ptr<MidiInputPort> JackMidi::open_input(const std::string& name, bool is_virtual) {
  const auto [side, slot] = open_slot(true, name, is_virtual);
  return std::make_shared<JackInputPort>(side, *slot, name);
}

std::shared_ptr<MidiOutputPort> JackMidi::open_output(const std::string& name, bool is_virtual) {
  const auto [side, slot] = open_slot(false, name, is_virtual);
  auto port = std::make_shared<JackOutputPort>(side, *slot, name);
  if (!is_virtual) {
    // A new connection carries MIDI from a later cycle on; what is sent
    // before (the MPE set-up after every opening) would be lost.
    jack_port_t* own = slot->port.load();
    const Side& opened = *side;  // clang before 16 cannot capture a structured binding
    wait_until([&] { return opened.dead.load() || jack_port_connected(own) > 0; }, OPEN_PATIENCE);
    if (!side->wait_cycles(2, OPEN_PATIENCE)) {
      throw MidiPortError("the JACK server does not run");
    }
  }
  return port;
}

}  // namespace talm
