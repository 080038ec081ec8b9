// MIDI ports on a JACK server through libjack itself. Talm has two JACK
// clients: one holds every input port, the other every output port, so that
// in the graph the inputs run after the keyboards and the outputs before the
// synthesisers; a key played in one cycle can sound in the next.
//
// Nothing in the process callback waits or allocates: incoming messages go
// into a preallocated ring per input and wake the MIDI worker; outgoing ones
// wait in a ring per output until the next cycle; system exclusive messages
// (tuning changes) wait in a second ring of larger records, with a marker in
// the first that keeps them in order. A send never waits longer
// than SEND_PATIENCE for room. An output opened to a device passes nothing
// on before the cycle whose graph holds the connection. Every connection
// that comes to an output, the device of the opening or one made later (to
// a virtual port, or by hand), is reported once through take_new_listener()
// from the first cycle that carries it, for the MPE set-up to follow.
//
// When the server dies (its shutdown callback) every port of it fails at once:
// outputs throw on send, inputs report closed. A port whose other end goes
// away (a synth's client killed, a cable pulled) fails the same way. The next
// listing or opening builds new clients. A closed port stays registered and
// is reused when the same device is opened again.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "midi/midi_port.h"

namespace talm {

class WakeSignal;
struct JackMidiSlot;

class JackMidi {
 public:
  static constexpr std::size_t MAX_PORTS = 32;             // per direction
  static constexpr std::size_t RING_CAPACITY = 4096;       // messages per port
  static constexpr std::size_t RELEASE_RESERVE = 256;      // kept for releases in a full input ring
  static constexpr std::size_t MAX_SYSEX_BYTES = 64;       // longer system exclusive is not sent
  static constexpr std::size_t SYSEX_RING_CAPACITY = 512;  // system exclusive messages per output
  static constexpr std::chrono::milliseconds SEND_PATIENCE{250};
  static constexpr std::chrono::milliseconds OPEN_PATIENCE{1000};
  static constexpr std::chrono::milliseconds CLOSE_PATIENCE{1000};
  // After a server goes away: how long each client's shutdown notice may take
  // to come, and how long libjack's thread may still need after delivering it.
  static constexpr std::chrono::milliseconds NOTICE_PATIENCE{500};
  static constexpr std::chrono::milliseconds NOTICE_AFTERMATH{50};

  // [window] `client_name` names the output client; the input client gets " in" added.
  explicit JackMidi(std::string client_name);
  // Waits at most CLOSE_PATIENCE for the server to let the clients go.
  ~JackMidi();
  JackMidi(const JackMidi&) = delete;
  JackMidi& operator=(const JackMidi&) = delete;

  // [any] MIDI ports of other clients that Talm can read from, and write to.
  std::vector<std::string> input_names();
  std::vector<std::string> output_names();
  // [any] A virtual port is a port of Talm's own named `name`, for others to connect.
  std::shared_ptr<MidiInputPort> open_input(const std::string& name, bool is_virtual);
  std::shared_ptr<MidiOutputPort> open_output(const std::string& name, bool is_virtual);

  // [window] Notified from the JACK thread when input arrives or a port fails.
  void set_input_wake(WakeSignal* wake);

  struct Side;

 private:
  std::shared_ptr<Side> live_side(bool input);  // under mutex_
  // Claims and connects a slot of the live side for `name`.
  std::pair<std::shared_ptr<Side>, JackMidiSlot*> open_slot(bool input, const std::string& name,
                                                            bool is_virtual);

  std::string client_name_;
  std::mutex mutex_;
  std::shared_ptr<Side> inputs_;
  std::shared_ptr<Side> outputs_;
  WakeSignal* wake_ = nullptr;  // under mutex_; copied into every side
};

}  // namespace talm
