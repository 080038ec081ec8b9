/*
 * Runs the listening commands and prints their results. The analysis is one blocking call followed
 * by a report. The tuner takes its reference pitches from a TalmStartup built on an in-memory MIDI
 * backend; its listener queues finished lines under a mutex, and the main loop prints them until a
 * signal sets g_stop.
 */
#include "app/listening.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "app/startup.h"
#include "audio/audio_devices.h"
#include "audio/temperament_analysis.h"
#include "audio/tuner_service.h"
#include "base/log.h"
#include "base/numbers.h"
#include "engine/a4_reference.h"
#include "midi/backends/memory_midi.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

std::string signed_fixed(double value, int decimals) {
  // Adds the plus that plain formatting leaves out: 1.5 with two decimals gives "+1.50", and zero
  // gives "+0.00". A negative value brings its own minus.
  return (value >= 0.0 ? "+" : "") + format_fixed(value, decimals);
}

// Shared by the signal handler and the tuner's loop. The handler does no more than set it, since
// printing or locking a mutex is not allowed inside a signal handler.
std::atomic<bool> g_stop{false};
extern "C" void on_stop(int) {
  g_stop = true;
}

}  // namespace

int run_analyse(const CommandLine& options) {
  try {
    // The path is read without a check, so options.analyse must be set; main() calls this only
    // then.
    const TemperamentProfile p = analyze_file(*options.analyse);
    std::printf("File: %s (%s Hz, %s s)\n", options.analyse->filename().string().c_str(),
                format_fixed(p.sample_rate, 0).c_str(), format_fixed(p.duration_s, 1).c_str());
    std::printf("A4: %s Hz, the pitch of A (nearest standard: %s Hz)\n",
                format_fixed(p.measured_a4_hz, 2).c_str(),
                format_fixed(p.nearest_standard_hz, 0).c_str());
    std::printf(
        "Reference: %s Hz, where %s sounds at its equal-tempered pitch (median deviation of "
        "all frames %s cents)\n",
        format_fixed(p.a4_hz_est, 2).c_str(), p.reference_tone.c_str(),
        signed_fixed(p.global_offset_cents, 2).c_str());
    std::printf("Class offsets in cents from equal temperament at that reference (%s = 0):\n",
                p.reference_tone.c_str());
    for (const auto name : note_names) {
      const std::string key(name);
      // at() throws for a missing class instead of inserting a zero, and the catch below turns
      // that into exit status 1.
      std::printf("  %-2s %8s  (%d frames)\n", key.c_str(),
                  signed_fixed(p.offsets_by_class.at(key), 2).c_str(), p.counts_by_class.at(key));
    }
    // Coverage is a fraction: 0.873 prints as 87.3 %.
    std::printf("Coverage: %s %% (%d of %d frames voiced)\n",
                format_fixed(100.0 * p.coverage, 1).c_str(), p.frames_used, p.frames_total);
    std::printf("Left out as not one note (chords, overlapping notes): %d frames\n",
                p.frames_left_out);
    std::printf("Nearest temperaments (RMS distance after the best common shift):\n");
    int rank = 0;
    for (const auto& match : p.nearest_temperaments) {
      // The tonic is an index into note_names and must lie within it.
      std::printf("  %d. %s on %s: %s cents\n", ++rank, match.name.c_str(),
                  std::string(note_names[static_cast<std::size_t>(match.tonic)]).c_str(),
                  format_fixed(match.rms_cents, 2).c_str());
    }
    std::printf("Most used: %s\n", p.most_used_tone.c_str());
    std::printf("Targets on %s:", p.most_used_tone.c_str());
    for (const double t : *p.custom_targets) std::printf(" %s", format_fixed(t, 2).c_str());
    std::printf("\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talm: the analysis of %s failed: %s\n", options.analyse->string().c_str(),
                 e.what());
    return 1;
  }
}

int run_list_audio_devices() {
  const auto labels = list_audio_input_devices();
  // Finding no input is an answer, not a failure, so the status stays 0.
  if (labels.empty()) std::printf("No audio input found.\n");
  for (const auto& label : labels) std::printf("%s\n", label.c_str());
  return 0;
}

int run_tuner(const CommandLine& options) {
  // Cleared before the handlers are installed; the other way round, a signal arriving in between
  // would be lost.
  g_stop = false;
  std::signal(SIGINT, on_stop);
  std::signal(SIGTERM, on_stop);
  // The tuning the retuner would play: the last one, then --tuning, --tonic, --a4.
  TalmStartup talm(talm_program_folder(options.data_dir), std::make_shared<MemoryMidiBackend>());
  talm.restore_last_tuning();
  apply_tuning_options(talm.engine, options.tuning, options.tonic, options.a4_hz);
  Engine& engine = talm.engine;

  // The device's own rate: the chosen input's, else the default input's.
  double sr = AUDIO_DEFAULT_SR;
  for (const auto& device : audio_input_devices()) {
    const bool chosen =
        options.audio_device ? device.index == *options.audio_device : device.is_default;
    // A chosen device that is not in the list, or one that reports no positive rate, leaves
    // AUDIO_DEFAULT_SR in place.
    if (chosen && device.default_sample_rate > 0.0) sr = device.default_sample_rate;
  }
  // Both callbacks refer to the engine and read it at each call, so talm must outlive the tuner.
  // Being declared earlier, it is destroyed later.
  TunerService tuner([&engine](int m) { return ref_freq_for_midi(engine, m); },
                     [&engine] { return engine.tuning.get_a4_hz(); },
                     {.device = options.audio_device, .channel = options.audio_channel, .sr = sr});

  std::mutex lock;
  std::deque<std::string> lines;
  bool was_silent = false;
  auto listener = [&](const TunerReport& r) {
    std::string line;
    if (r.silent) {
      // Only the first of a run of silent reports gives a line; the next note clears the flag.
      if (was_silent) return;
      was_silent = true;
      line = "-- silence";
    } else {
      was_silent = false;
      // Whole-number division gives the octave: note 69 is 69 / 12 - 1 = 4, as in A4, and note 59
      // gives 3.
      line = r.note + std::to_string(r.midi / 12 - 1) + "  " + format_fixed(r.frequency_hz, 2) +
             " Hz  ref " + format_fixed(r.reference_hz, 2) + " Hz  " + signed_fixed(r.cents, 2) +
             " cents  (avg " + signed_fixed(r.averaged_cents, 2) + ")";
    }
    // Locked only now, with the text complete, so the printing loop is held up just for the push.
    std::lock_guard guard(lock);
    lines.push_back(std::move(line));
  };

  try {
    tuner.start(listener);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talm: the tuner cannot listen: %s\n", e.what());
    return 1;
  }
  std::printf(
      "Tuner listens (device %s, channel %d, %s Hz, tuning %s, A4 %s Hz). Stop with Ctrl+C.\n",
      tuner.device() ? std::to_string(*tuner.device()).c_str() : "default", tuner.channel.load(),
      format_fixed(tuner.sample_rate(), 0).c_str(), engine.tuning.get_mode_name().c_str(),
      format_fixed(engine.tuning.get_a4_hz(), 2).c_str());
  std::fflush(stdout);
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::deque<std::string> ready;
    {
      std::lock_guard guard(lock);
      // Swapping takes all waiting lines at once, and printing happens outside the lock, so a slow
      // terminal does not hold up the listener.
      ready.swap(lines);
    }
    for (const auto& line : ready) std::printf("%s\n", line.c_str());
    // Output to a pipe or file is buffered in blocks, so without the flush a reader would get the
    // lines late.
    if (!ready.empty()) std::fflush(stdout);
  }
  // Stopped before returning, because the listener refers to lock, lines and was_silent, which are
  // declared after the tuner and destroyed before it.
  tuner.stop();
  // Put back only after the stop: until then another Ctrl+C merely sets g_stop again and cannot
  // cut the stopping short.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::printf("Tuner stopped.\n");
  return 0;
}

}  // namespace talm
