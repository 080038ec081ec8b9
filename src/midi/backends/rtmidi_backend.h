// MIDI ports: through RtMidi on ALSA where the sequencer can be opened, on
// JACK through libjack (JackMidi) otherwise, or the API the user forces
// (--midi-api, TALM_MIDI_API).
//
// A port is identified by the name RtMidi lists for it ("synth:in" under
// JACK, "Synth:Synth MIDI 1 20:0" under ALSA). Every open port has its own
// locks, so several threads may send to one output at once, and a closed flag;
// ports are shared-owned, so closing one while another thread still holds it
// only makes its later sends fail.
//
//   auto backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Options{choose_midi_api({})});
//   auto out = backend->open_output("synth:in");
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/backends/jack_midi.h"
#include "midi/midi_port.h"

namespace talm {

enum class MidiApi { alsa, jack };

std::string_view midi_api_name(MidiApi api);
// "alsa" or "jack" in any letter case; none for anything else.
std::optional<MidiApi> parse_midi_api(std::string_view text);
// Whether the ALSA sequencer device can be opened on this machine.
bool alsa_sequencer_available();
// The forced API if given, else TALM_MIDI_API if it names one, else ALSA when
// its sequencer works, else JACK.
MidiApi choose_midi_api(std::optional<MidiApi> forced);

// The virtual ports offered with --virtual-ports.
inline constexpr std::string_view VIRTUAL_INPUT_NAME = "Talm In";
inline constexpr std::string_view VIRTUAL_OUTPUT_NAME = "Talm MPE Out";

// A client name that differs from the JACK server's name: a client named like
// its server takes over the server's socket.
std::string jack_safe_client_name(std::string name);

class RtMidiBackend : public MidiBackend {
 public:
  struct Options {
    MidiApi api = MidiApi::jack;
    std::string client_name = "Talm";
    // Offer "Talm In" and "Talm MPE Out" in the lists; opening them creates
    // ports of Talm's own that other programs connect to.
    bool virtual_ports = false;
  };

  // [window] Probes the API once.
  explicit RtMidiBackend(Options options);
  ~RtMidiBackend() override;

  // [any] Fixed at construction.
  MidiApi api() const { return options_.api; }
  // [any] False when the API could not be reached at all (no sequencer, no server).
  bool available() const;

  // [any] As MidiBackend: each call takes the backend's own lock.
  std::vector<std::string> input_names() override;
  std::vector<std::string> output_names() override;
  std::shared_ptr<MidiInputPort> open_input(const std::string& name) override;
  std::shared_ptr<MidiOutputPort> open_output(const std::string& name) override;
  // [window] As MidiBackend; the ports read it atomically.
  void set_input_wake(WakeSignal* wake) override;

 private:
  struct Lister;
  bool reachable();
  Lister* lister_locked();  // created once the API is reachable

  Options options_;
  mutable std::mutex list_mutex_;  // the lister is not thread-safe
  std::unique_ptr<Lister> lister_;
  bool available_ = false;
  bool reported_unavailable_ = false;
  std::unique_ptr<JackMidi> jack_;  // the JACK ports, when the API is JACK
  // Notified by every input on arrival; shared with the ports, which may
  // outlive the backend.
  std::shared_ptr<std::atomic<WakeSignal*>> input_wake_ =
      std::make_shared<std::atomic<WakeSignal*>>(nullptr);
};

}  // namespace talm
