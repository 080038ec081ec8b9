// The built-in synthesiser's cost and the delay it adds:
//   ./build/bench/talm_synth_bench
// 1. CPU time to render one second of sound while 15 voices (the member
//    channels, each with a bend) hold a note, for the default piano and an
//    organ whose voices never die away; beside it the baseline, the same
//    synth rendering with no voice.
// 2. The time from a key's note-on leaving the MIDI path (send()) to its
//    first sounding sample in the synth's audio buffer, with an audio thread
//    rendering 256-frame periods at the pace of the sound card; beside it the
//    baseline, the same thread taking the key at the start of its next
//    period without a synth (the wait for the period alone).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "midi/midi_message.h"
#include "synth/synth_output_port.h"

namespace {

using namespace talm;
using Clock = std::chrono::steady_clock;

constexpr double RATE = 48000.0;
constexpr int PERIOD = 256;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::shared_ptr<SynthOutputPort> open_synth(int program) {
  SynthOptions options;
  options.settings.program = program;
  options.sample_rate = RATE;
  return SynthOutputPort::open(options);
}

// CPU seconds per second of sound with the member channels' voices held (or none).
double cpu_per_second_of_sound(int program, bool reverb, bool voices = true) {
  SynthOptions options;
  options.settings.program = program;
  options.settings.reverb = reverb;
  options.sample_rate = RATE;
  auto synth = SynthOutputPort::open(options);
  std::vector<float> left(PERIOD), right(PERIOD);
  for (int channel = 2; voices && channel <= 16; ++channel) {
    for (int cc : {101, 100}) synth->send(MidiMessage::control_change(channel, cc, 0));
    synth->send(MidiMessage::control_change(channel, 6, 48));
    synth->send(MidiMessage::pitchwheel_code(channel, 8192 + 37 * channel));
    synth->send(MidiMessage::note_on(channel, 40 + 3 * channel, 90));
  }
  const int seconds = 5;
  const int blocks = static_cast<int>(RATE / PERIOD) * seconds;
  synth->render(left, right);  // the set-up and the note-ons
  const double start = thread_cpu_seconds();
  for (int i = 0; i < blocks; ++i) synth->render(left, right);
  return (thread_cpu_seconds() - start) / (static_cast<double>(blocks) * PERIOD / RATE);
}

struct Latency {
  double mean_ms = 0.0;
  double max_ms = 0.0;
};

// An audio thread renders a period every PERIOD / RATE seconds; the test
// thread sends note-ons at random moments and the audio thread notes when
// the first sounding sample of each is written. Without the synth, a key is
// heard as the first sample of the period after it was sent.
Latency key_to_buffer(int notes, bool through_synth) {
  auto synth = open_synth(16);
  std::atomic<bool> key_down{false};  // the baseline's only message
  const auto play = [&](std::vector<float>& left, std::vector<float>& right) {
    if (through_synth) {
      synth->render(left, right);
    } else {
      std::fill(left.begin(), left.end(), 0.0f);
      if (key_down.load()) left[0] = 1.0f;
    }
  };
  std::atomic<bool> running{true};
  std::atomic<Clock::rep> sent_at{0};   // the pending note-on, 0 for none
  std::atomic<Clock::rep> heard_at{0};  // its first sample, once written
  std::thread audio([&] {
    std::vector<float> left(PERIOD), right(PERIOD);
    const auto period = std::chrono::duration<double>(PERIOD / RATE);
    auto next = Clock::now();
    while (running.load()) {
      const auto block_start = Clock::now();
      play(left, right);
      const auto first = std::find_if(left.begin(), left.end(), [](float x) { return x != 0.0f; });
      if (first != left.end() && sent_at.load() != 0 && heard_at.load() == 0) {
        // The block plays from the moment it is handed over; its sample i
        // i / RATE seconds later.
        const double offset = static_cast<double>(first - left.begin()) / RATE;
        heard_at.store((block_start + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(offset)))
                           .time_since_epoch()
                           .count());
      }
      next += std::chrono::duration_cast<Clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  });
  std::mt19937 random(7);
  std::vector<double> ms;
  for (int i = 0; i < notes; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 7000));
    heard_at.store(0);
    sent_at.store(Clock::now().time_since_epoch().count());
    key_down.store(true);
    synth->send(MidiMessage::note_on(2, 60 + i % 12, 100));
    while (heard_at.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::duration(heard_at.load() - sent_at.load()))
            .count());
    sent_at.store(0);
    key_down.store(false);
    synth->send(MidiMessage::note_off(2, 60 + i % 12, 0));
    synth->send(MidiMessage::control_change(2, 120, 0));  // silent before the next key
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  running.store(false);
  audio.join();
  Latency result;
  for (double v : ms) result.mean_ms += v / static_cast<double>(ms.size());
  result.max_ms = *std::max_element(ms.begin(), ms.end());
  return result;
}

}  // namespace

int main() {
  std::printf("CPU per second of sound, 15 voices held, 48 kHz:\n");
  for (bool reverb : {true, false}) {
    const double idle = cpu_per_second_of_sound(0, reverb, false);
    std::printf("  baseline, no voice, reverb %-3s  %.4f s (%.1f %% of one core)\n",
                reverb ? "on" : "off", idle, 100.0 * idle);
  }
  for (const auto& [program, name] : {std::pair{0, "piano"}, std::pair{16, "organ"}}) {
    for (bool reverb : {true, false}) {
      const double cpu = cpu_per_second_of_sound(program, reverb);
      std::printf("  %-5s reverb %-3s  %.4f s (%.1f %% of one core)\n", name, reverb ? "on" : "off",
                  cpu, 100.0 * cpu);
    }
  }
  std::printf("Key to the audio buffer (period %d frames = %.2f ms):\n", PERIOD,
              1000.0 * PERIOD / RATE);
  for (bool through_synth : {false, true}) {
    const Latency latency = key_to_buffer(100, through_synth);
    std::printf("  %-30s mean %.2f ms, max %.2f ms\n",
                through_synth ? "through the synth" : "baseline: the next period", latency.mean_ms,
                latency.max_ms);
  }
  return 0;
}
