// The built-in synthesiser as an output port. The engine sends it exactly
// what it sends any MPE output (the set-up, bends, notes, thru, or tuning
// changes through the MTS wrapper); FluidSynth plays it.
//
// send() runs on the MIDI worker: it only copies the message into a
// wait-free ring. The audio side drains the ring at the start of every block
// and then synthesises the block, so FluidSynth is touched by one thread only
// and the worker never waits for its lock.
//
//   auto port = SynthOutputPort::open({.audio = SynthAudio::none});  // for tests
//   port->send(MidiMessage::note_on(2, 60, 100));
//   port->render(left, right);  // plays the note into the two buffers
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fluidsynth/types.h>

#include "midi/midi_port.h"
#include "midi/spsc_ring.h"
#include "synth/synth_settings.h"

namespace talm {

// Where the sound goes: nowhere (the owner renders it), a JACK client of the
// running server, or the desktop's sound system (PulseAudio, then ALSA).
enum class SynthAudio { none, jack, desktop };

struct SynthOptions {
  SynthSettings settings;
  SynthAudio audio = SynthAudio::none;
  double sample_rate = 48000.0;  // without audio; a sound system sets its own
  int period_frames = 256;       // FluidSynth's block for the desktop drivers
  // Without audio: each MIDI channel gets outputs of its own (render_channels).
  bool channel_outputs = false;
};

// [any] Why the synth could not sound through `audio` now (a catalogue
// text), or nothing when it can: opens the sound system and closes it again.
std::optional<std::string> synth_audio_problem(SynthAudio audio);

class SynthOutputPort : public MidiOutputPort {
 public:
  // Longest message kept: a single-note tuning change is 12 bytes.
  static constexpr std::size_t MAX_BYTES = 16;
  static constexpr std::size_t QUEUE_CAPACITY = 4096;

  // Loads the font and opens the sound system; throws MidiPortError with the
  // reason (a catalogue text) when either fails.
  static std::shared_ptr<SynthOutputPort> open(const SynthOptions& options);
  ~SynthOutputPort() override;
  SynthOutputPort(const SynthOutputPort&) = delete;
  SynthOutputPort& operator=(const SynthOutputPort&) = delete;

  const std::string& name() const override { return name_; }
  // [rt] Queues the message; MidiPortBusy when the queue is full, so the
  // backlog keeps it. Longer system exclusive messages are not played.
  void send(const MidiMessage& message) override;
  // [rt] Bends to the whole cent nearest `cents`, the finest pitch FluidSynth
  // sounds: the wire code is chosen for that cent, not for `cents`, so the
  // wire step and the synth's rounding never add up past half a cent.
  void send_bend_cents(int channel, double cents) override;
  bool is_closed() const override { return closed_.load(std::memory_order_acquire); }
  // Stops the sound system, so no audio block runs after it returns.
  void close() override;

  // [audio] Applies what was sent, then synthesises `left.size()` frames
  // (both buffers of one length) with the reverb mixed in. Only for a port
  // opened without audio: the sound system's thread renders the others.
  void render(std::span<float> left, std::span<float> right);

  // [audio] The same for a port opened with channel outputs: the left side of
  // each MIDI channel's sound alone, channel 1 first; every buffer of one length.
  void render_channels(std::span<std::vector<float>> left);

  // [any] The sample rate FluidSynth runs at, and the driver that plays
  // ("jack", "pulseaudio", "alsa"; empty without audio).
  double sample_rate() const { return sample_rate_; }
  const std::string& driver() const { return driver_; }
  // [any] Messages not played because they were too long for the queue.
  std::uint64_t skipped() const { return skipped_.load(std::memory_order_relaxed); }

 private:
  struct Event {
    std::array<std::uint8_t, MAX_BYTES> bytes{};
    std::uint8_t size = 0;
  };

  SynthOutputPort();
  static int audio_callback(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
  // [audio] The block: the queued messages, then the sound.
  int process(int len, int nout, float* out[]);
  void apply_queued(fluid_synth_t* synth);
  static void apply(fluid_synth_t* synth, const Event& event);
  // [audio] The half cent that turns FluidSynth's cut to whole cents into rounding.
  static void round_to_whole_cents(fluid_synth_t* synth, int channel);
  void start_synth(const SynthOptions& options);
  void stop();

  std::string name_ = SYNTH_PORT_NAME;
  SpscRing<Event> queue_{QUEUE_CAPACITY};
  fluid_settings_t* settings_ = nullptr;
  std::atomic<fluid_synth_t*> synth_{nullptr};  // set once the driver runs
  fluid_audio_driver_t* driver_handle_ = nullptr;
  std::string driver_;
  double sample_rate_ = 48000.0;
  std::atomic<bool> closed_{false};
  std::mutex stop_lock_;  // close() and the destructor may race
  std::atomic<std::uint64_t> skipped_{0};
};

}  // namespace talm
