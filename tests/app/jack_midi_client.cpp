/*
 * Lets a test exchange MIDI with other JACK clients through ports of its own. Data crosses between
 * the test thread and JACK's process thread only through byte rings: send packs a message into a
 * ring that process empties into the port buffer, and process packs incoming events into other
 * rings. Drain later turns those into ReceivedMidi lists, when a test asks for them. The process
 * callback takes no lock; received_mutex_ guards only the lists and the reading end of the
 * incoming rings. Ports, rings and lists share one index, fixed in the constructor before the
 * client is activated.
 */
#include "jack_midi_client.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace talm::testing {
namespace {

// Room per port for messages not yet taken by the other side: a three-byte message takes 4 bytes
// on the way out and 12 on the way in. As a power of two it also divides the range of the ring's
// counters, so positions stay right if those wrap.
constexpr std::size_t RING_BYTES = 1 << 20;
// The largest length that fits the single size byte of a record.
constexpr std::size_t MAX_MESSAGE = 255;

// Swallows JACK's own error and info texts, which would otherwise mix with the test output.
void quiet(const char*) {}

}  // namespace

// For the reading side. The acquire load pairs with the release store in write, so bytes counted
// here are visible to the reader; its own counter needs no ordering.
std::size_t ByteRing::read_space() const {
  return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
}

// For the writing side. The counters only grow, so their difference is the number of bytes queued:
// with a capacity of 8, written 10 and read 6, 4 are queued and 4 are free, and the next byte goes
// to position 10 % 8 = 2.
std::size_t ByteRing::write_space() const {
  return bytes_.size() -
         (written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

bool ByteRing::write(const void* data, std::size_t size) {
  if (write_space() < size) return false;
  const std::size_t start = written_.load(std::memory_order_relaxed);
  const auto* in = static_cast<const char*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes_[(start + i) % bytes_.size()] = in[i];
  // Published after the bytes are in place; in the other order the reader could copy bytes not yet
  // written.
  written_.store(start + size, std::memory_order_release);
  return true;
}

bool ByteRing::peek(void* data, std::size_t size) const {
  if (read_space() < size) return false;
  const std::size_t start = read_.load(std::memory_order_relaxed);
  auto* out = static_cast<char*>(data);
  for (std::size_t i = 0; i < size; ++i) out[i] = bytes_[(start + i) % bytes_.size()];
  return true;
}

bool ByteRing::read(void* data, std::size_t size) {
  if (!peek(data, size)) return false;
  // Moving the counter hands the space back to the writer, so it must follow the copy made by
  // peek.
  read_.store(read_.load(std::memory_order_relaxed) + size, std::memory_order_release);
  return true;
}

// Activation comes last because process may run from then on, and it reads the port and ring
// vectors without a lock. They must not change size afterwards. The atomics in send_frames_ cannot
// be moved, so that vector gets its final size at once.
JackMidiClient::JackMidiClient(const std::string& client_name,
                               const std::vector<std::string>& outputs,
                               const std::vector<std::string>& inputs)
    : send_frames_(outputs.size()), received_(inputs.size()) {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  jack_status_t status{};
  // JackNoStartServer makes the open fail when no server runs, instead of launching one.
  client_ = jack_client_open(client_name.c_str(), JackNoStartServer, &status);
  if (client_ == nullptr) throw std::runtime_error("cannot open JACK client " + client_name);
  for (const auto& name : outputs) {
    outputs_.push_back(
        jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
    to_send_.push_back(std::make_unique<ByteRing>(RING_BYTES));
  }
  for (const auto& name : inputs) {
    inputs_.push_back(
        jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
    arrived_.push_back(std::make_unique<ByteRing>(RING_BYTES));
  }
  for (auto* port : outputs_) {
    if (port == nullptr) throw std::runtime_error("cannot register a JACK port");
  }
  for (auto* port : inputs_) {
    if (port == nullptr) throw std::runtime_error("cannot register a JACK port");
  }
  jack_set_process_callback(client_, &JackMidiClient::process, this);
  if (jack_activate(client_) != 0) throw std::runtime_error("cannot activate the JACK client");
}

JackMidiClient::~JackMidiClient() {
  if (client_ != nullptr) {
    // Ends the callbacks before the rings they use are destroyed with the members.
    jack_deactivate(client_);
    jack_client_close(client_);
  }
}

std::string JackMidiClient::output_name(int index) const {
  return jack_port_name(outputs_.at(index));
}
std::string JackMidiClient::input_name(int index) const {
  return jack_port_name(inputs_.at(index));
}
bool JackMidiClient::output_connected(int index) const {
  return jack_port_connected(outputs_.at(index)) > 0;
}
bool JackMidiClient::input_connected(int index) const {
  return jack_port_connected(inputs_.at(index)) > 0;
}
std::vector<std::string> JackMidiClient::input_connections(int index) const {
  std::vector<std::string> names;
  // JACK returns null for a port without connections. Otherwise the array is the caller's to free,
  // after the names have been copied.
  const char** ports = jack_port_get_all_connections(client_, inputs_.at(index));
  if (ports == nullptr) return names;
  for (const char** p = ports; *p != nullptr; ++p) names.emplace_back(*p);
  jack_free(ports);
  return names;
}

std::vector<std::string> JackMidiClient::outputs_ending_in(const std::string& suffix) const {
  std::vector<std::string> names;
  // The null name pattern matches ports of all clients, this one included; the suffix is tested
  // below.
  const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  if (ports == nullptr) return names;
  for (const char** p = ports; *p != nullptr; ++p) {
    const std::string name = *p;
    if (name.ends_with(suffix)) names.push_back(name);
  }
  jack_free(ports);
  return names;
}

bool JackMidiClient::connect(const std::string& source, const std::string& destination) {
  // JACK also answers non-zero when the two ports are already connected, so a repeated connect
  // gives false.
  return jack_connect(client_, source.c_str(), destination.c_str()) == 0;
}

std::uint32_t JackMidiClient::sample_rate() const {
  return jack_get_sample_rate(client_);
}

void JackMidiClient::send(int output, const MidiMessage& message) {
  const auto bytes = message.bytes();
  // Such messages are dropped silently: a length above 255 would not fit the size byte.
  if (bytes.empty() || bytes.size() > MAX_MESSAGE) return;
  ByteRing& ring = *to_send_.at(output);
  const auto size = static_cast<std::uint8_t>(bytes.size());
  // One write per message, so the process thread never sees half of one.
  std::uint8_t record[MAX_MESSAGE + 1];
  record[0] = size;
  std::copy(bytes.begin(), bytes.end(), record + 1);
  if (!ring.write(record, bytes.size() + 1)) throw std::runtime_error("send queue full");
}

std::uint64_t JackMidiClient::last_send_frame(int output) const {
  // Stays 0 until a cycle has written something for this output.
  return send_frames_.at(output).load();
}

int JackMidiClient::process(jack_nframes_t frames, void* self) {
  // JACK takes a plain function pointer, so the object travels as the argument registered in the
  // constructor.
  return static_cast<JackMidiClient*>(self)->process(frames);
}

// Runs on JACK's thread once per cycle: first queued messages go out, then incoming events are
// stamped and stored. It must not block, hence the rings in place of a mutex.
int JackMidiClient::process(jack_nframes_t frames) {
  const std::uint64_t cycle_start = jack_last_frame_time(client_);
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    void* buffer = jack_port_get_buffer(outputs_[i], frames);
    // JACK does not empty an output buffer itself; without this, events of an earlier cycle could
    // be sent again.
    jack_midi_clear_buffer(buffer);
    ByteRing& ring = *to_send_[i];
    bool wrote = false;
    std::uint8_t size = 0;
    // The size byte is peeked first because it tells how long the whole record is; a size of 3
    // means reading 4 bytes.
    while (ring.peek(&size, 1)) {
      std::uint8_t record[MAX_MESSAGE + 1];
      if (!ring.read(record, std::size_t{size} + 1u)) break;
      // All messages get offset 0, the start of the cycle, and keep their queue order. After a
      // refusal the records still in the ring wait for the next cycle.
      if (jack_midi_event_write(buffer, 0, record + 1, size) != 0) break;  // a full buffer loses it
      wrote = true;
    }
    if (wrote) send_frames_[i].store(cycle_start);
  }
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    void* buffer = jack_port_get_buffer(inputs_[i], frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t e = 0; e < count; ++e) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, e) != 0 || event.size == 0 ||
          event.size > MAX_MESSAGE)
        continue;
      // The event time is an offset within the cycle: a cycle starting at frame 48000 and an
      // offset of 17 give 48017.
      const std::uint64_t frame = cycle_start + event.time;
      const auto size = static_cast<std::uint8_t>(event.size);
      char record[sizeof frame + 1 + MAX_MESSAGE];
      std::memcpy(record, &frame, sizeof frame);
      record[sizeof frame] = static_cast<char>(size);
      std::memcpy(record + sizeof frame + 1, event.buffer, size);
      arrived_[i]->write(record, sizeof frame + 1 + size);  // a full queue loses the event
    }
  }
  return 0;
}

// The caller must hold received_mutex_: the rings allow one reader at a time, and the lists are
// shared. Every input is emptied, whichever one was asked for.
void JackMidiClient::drain() {
  for (std::size_t i = 0; i < arrived_.size(); ++i) {
    ByteRing& ring = *arrived_[i];
    constexpr std::size_t head = sizeof(std::uint64_t) + 1;
    char header[head];
    // The header is 9 bytes, the frame and the size; the size then tells how much to take, 12
    // bytes in all for a three-byte message.
    while (ring.peek(header, head)) {
      const auto size = static_cast<std::uint8_t>(header[sizeof(std::uint64_t)]);
      char record[head + MAX_MESSAGE];
      if (!ring.read(record, head + size)) break;
      ReceivedMidi received;
      std::memcpy(&received.frame, record, sizeof received.frame);
      received.message = MidiMessage(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(record + head), size));
      received_[i].push_back(std::move(received));
    }
  }
}

// Returns a copy and keeps the list, so a test can poll it repeatedly and see earlier messages
// again.
std::vector<ReceivedMidi> JackMidiClient::received(int input) {
  std::lock_guard lock(received_mutex_);
  drain();
  return received_.at(input);
}

std::vector<ReceivedMidi> JackMidiClient::take_received(int input) {
  std::lock_guard lock(received_mutex_);
  drain();
  std::vector<ReceivedMidi> taken;
  // The swap happens under the same lock as the drain, so each message is handed out once.
  taken.swap(received_.at(input));
  return taken;
}

void JackMidiClient::clear_received() {
  std::lock_guard lock(received_mutex_);
  // Draining first also discards what still waits in the rings; otherwise it would show up in the
  // next received call as if it were new.
  drain();
  for (auto& list : received_) list.clear();
}

}  // namespace talm::testing
