// A JACK client with MIDI ports of its own, for end-to-end tests and the
// latency benchmark: it sends messages from its outputs and records what its
// inputs receive, with the JACK frame of each event.
//
//   JackMidiClient client("e2e", {"keyboard"}, {"synth"});
//   client.send(0, MidiMessage::note_on(1, 60, 100));
//   auto received = client.received(0);
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/midi_message.h"

namespace talm::testing {

// A single-producer, single-consumer byte queue between the JACK thread and
// the test thread, lock-free so the process callback never waits.
class ByteRing {
 public:
  explicit ByteRing(std::size_t capacity) : bytes_(capacity) {}
  std::size_t read_space() const;
  std::size_t write_space() const;
  // Whole records only: false, and nothing written, when there is no room.
  bool write(const void* data, std::size_t size);
  // Copies `size` bytes without consuming them; false when fewer are queued.
  bool peek(void* data, std::size_t size) const;
  bool read(void* data, std::size_t size);

 private:
  std::vector<char> bytes_;
  std::atomic<std::size_t> written_{0};  // total bytes ever written
  std::atomic<std::size_t> read_{0};     // total bytes ever read
};

struct ReceivedMidi {
  MidiMessage message;
  std::uint64_t frame = 0;  // JACK frame time at which the event arrived
};

class JackMidiClient {
 public:
  // Throws std::runtime_error when the server cannot be reached.
  JackMidiClient(const std::string& client_name, const std::vector<std::string>& outputs,
                 const std::vector<std::string>& inputs);
  ~JackMidiClient();
  JackMidiClient(const JackMidiClient&) = delete;
  JackMidiClient& operator=(const JackMidiClient&) = delete;

  // "client:port", as other programs list it.
  std::string output_name(int index) const;
  std::string input_name(int index) const;
  bool output_connected(int index) const;
  bool input_connected(int index) const;
  // The ports `input` is connected to, "client:port".
  std::vector<std::string> input_connections(int index) const;
  // MIDI output ports of any client whose full name ends in `suffix`.
  std::vector<std::string> outputs_ending_in(const std::string& suffix) const;
  // Connects two ports of any clients, as a patchbay would; false when JACK refuses.
  bool connect(const std::string& source, const std::string& destination);

  // Queues a message; it leaves in the next process cycle. Not for several
  // threads at once.
  void send(int output, const MidiMessage& message);
  // The frame time of the last cycle that wrote queued messages for `output`.
  std::uint64_t last_send_frame(int output) const;

  // Everything received on `input` since the start (or the last clear).
  std::vector<ReceivedMidi> received(int input);
  void clear_received();
  // What arrived on `input` since the last take, forgotten here; nothing is
  // lost between two takes, as it can be between received and clear_received.
  std::vector<ReceivedMidi> take_received(int input);

  std::uint32_t sample_rate() const;

 private:
  static int process(jack_nframes_t frames, void* self);
  int process(jack_nframes_t frames);
  void drain();

  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> outputs_;
  std::vector<jack_port_t*> inputs_;
  std::vector<std::unique_ptr<ByteRing>> to_send_;  // per output: [size][bytes]...
  std::vector<std::unique_ptr<ByteRing>> arrived_;  // per input: [frame u64][size][bytes]...
  std::vector<std::atomic<std::uint64_t>> send_frames_;
  std::mutex received_mutex_;
  std::vector<std::vector<ReceivedMidi>> received_;
};

}  // namespace talm::testing
