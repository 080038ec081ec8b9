// The live tuner: one channel of an audio input, its pitch every hop,
// smoothed, against the reference frequency of the nearest note in the
// running tuning, reported to a listener.
//
//   TunerService tuner([&](int m) { return ref_freq_for_midi(engine, m); },
//                      [&] { return engine.tuning.get_a4_hz(); }, {.device = 3});
//   tuner.start([](const TunerReport& r) { ... });  // on the worker thread
//   ...
//   tuner.stop();
//
// Threads: PortAudio's callback thread only copies the chosen channel into a
// queue of 8 blocks (no lock, no allocation, no logging; a full queue drops
// the block); one worker thread does all the analysis and calls the
// listener; start, stop, restart and the settings belong to the caller's
// thread. The settings are atomics the worker reads every hop.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/highpass.h"
#include "audio/pitch_estimator.h"
#include "audio/string_fit.h"
#include "base/thread_check.h"

struct PaStreamCallbackTimeInfo;

namespace talm {

struct TunerReport {
  bool silent = true;  // the five-value form: no note
  std::string note;    // note name of `midi`
  int midi = 0;
  double frequency_hz = 0.0;  // smoothed
  double reference_hz = 0.0;
  double cents = 0.0;
  double averaged_cents = 0.0;
  double inharmonicity = 0.0;  // B of a stiff string's partials; 0 when not fitted
};

// start() failed; the text is for the user.
class TunerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TunerOptions {
  std::optional<int> device;  // none: the default input
  int channel = 1;            // 1-based
  double sr = 0.0;            // 0: AUDIO_DEFAULT_SR
  int frame = 0;              // 0: AUDIO_FRAME_SIZE
  int hop = 0;                // 0: AUDIO_HOP_SIZE
  double fmin = 0.0;          // 0: AUDIO_FMIN_HZ
  double fmax = 0.0;          // 0: AUDIO_FMAX_HZ
};

class TunerService {
 public:
  using TemperamentFn = std::function<double(int midi_note)>;
  using A4Fn = std::function<double()>;
  using Listener = std::function<void(const TunerReport&)>;

  // [window] The owner's thread (the tuner window, or the listening run)
  // builds, starts and stops it.
  TunerService(TemperamentFn temperament_fn, A4Fn a4_fn, TunerOptions options = {});
  ~TunerService();
  TunerService(const TunerService&) = delete;
  TunerService& operator=(const TunerService&) = delete;

  // [window] Opens the input and starts the worker. Falls back to the default input,
  // channel 1, when the chosen device fails; throws TunerError when that
  // fails too.
  void start(Listener on_update);
  // [window] Stops and closes the stream, then joins the worker.
  void stop();
  void restart();
  // [any] True between start and stop.
  bool running() const { return running_.load(); }

  // [any] 0..100: the smoothing factor 0.03..0.3 and the report interval 40..10 ms.
  void set_responsiveness(double percent);
  double get_responsiveness() const;
  double smoothing_alpha() const { return alpha_.load(); }
  double listener_interval_ms() const { return interval_ms_.load(); }

  // [any] Act at once: the worker reads them every hop.
  std::atomic<double> level_db_threshold{TUNER_LEVEL_DB_THRESHOLD};
  std::atomic<int> channel;
  std::atomic<double> avg_window_ms{TUNER_AVG_WINDOW_MS_DEFAULT};
  std::atomic<bool> median_mode{false};
  // [window] Act at the next start or restart.
  void set_device(std::optional<int> device) { device_ = device; }
  std::optional<int> device() const { return device_; }
  void set_sample_rate(double sr);
  double sample_rate() const { return sr_; }
  // [any] Channels of the open stream.
  int stream_channels() const { return stream_channels_.load(); }

  // [window] The listener without a stream, for tests that call analyse().
  void set_listener(Listener listener) {
    if (!running_) listener_ = std::move(listener);
  }
  // [worker] The tuner worker's analysis of new samples (any count; hop by hop), with `now`
  // in seconds of a steady clock. Public for tests that feed samples
  // without a device; never while the worker runs.
  void analyse(std::span<const float> samples, double now_s);

  // [rt] Copies `channel` (1-based, limited to 1..channels) of interleaved input.
  static void copy_channel(const float* interleaved, unsigned long frames, int channels,
                           int channel, float* out) noexcept;

 private:
  struct Block {
    std::vector<float> samples;
    int count = 0;
  };
  static int audio_callback(const void* input, void* output, unsigned long frames,
                            const ::PaStreamCallbackTimeInfo* time_info, unsigned long status,
                            void* self) noexcept;
  int on_audio(const float* input, unsigned long frames) noexcept;
  void open_stream(std::optional<int> device, int channels);
  // The estimator and the partial fit at the current rate and frame.
  void make_pitch_tools();
  void worker();
  void analyse_hop(const float* hop, double now_s);
  double settled_pitch(double level);
  void begin_note();

  TemperamentFn temperament_fn_;
  A4Fn a4_fn_;
  std::optional<int> device_;
  double sr_;
  int frame_;
  int hop_;
  double fmin_;
  double fmax_;

  std::atomic<bool> running_{false};
  Listener listener_;
  void* stream_ = nullptr;  // PaStream
  std::unique_ptr<class PortAudioSession> session_;
  std::thread worker_;
  ThreadOwner worker_thread_;  // the worker, while it runs
  std::atomic<int> stream_channels_{1};

  // The queue: written only by the callback, read only by the worker.
  std::vector<Block> blocks_;
  std::atomic<unsigned> written_{0};
  std::atomic<unsigned> read_{0};
  sem_t available_;
  std::atomic<unsigned> dropped_{0};

  // The worker's state; lives as long as the service.
  std::unique_ptr<PitchEstimator> estimator_;
  std::unique_ptr<StringFitter> fitter_;
  // A note is shown once the frame holds only its sound and its pitch holds:
  // hops since its onset, the pitch it holds and for how many hops, hops
  // measured far from the note shown.
  double previous_level_ = -120.0;
  int hops_since_onset_ = 0;
  double candidate_hz_ = 0.0;
  int candidate_hops_ = 0;
  int off_note_hops_ = 0;
  double inharmonicity_ = 0.0;
  HighPassFilter highpass_;
  std::vector<float> ring_;
  int write_pos_ = 0;
  std::vector<float> frame_buffer_;
  std::vector<float> filtered_hop_;
  std::vector<float> pending_;
  std::atomic<double> alpha_{TUNER_SMOOTH_ALPHA_INITIAL};
  std::atomic<double> interval_ms_{TUNER_LISTENER_INTERVAL_MS_INITIAL};
  double smoothed_ = 0.0;
  double last_loud_ = 0.0;
  double last_report_ = 0.0;
  struct Sample {
    double time;
    double cents;
    double weight;
  };
  std::deque<Sample> averaging_;
};

// The note name of a MIDI note number.
std::string tuner_note_name(int midi);

}  // namespace talm
