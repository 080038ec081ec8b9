/*
 * Turns an audio input into a stream of note reports. The audio callback copies one channel into a
 * lock-free queue of blocks and posts a semaphore; the worker gathers the blocks, cuts them into
 * hops, filters each into a ring, measures the pitch of the unrolled frame, and smooths, averages
 * and reports it. The two threads share only the queue counters, the semaphore and atomics, while
 * the pitch state belongs to the worker. Starting therefore resets the queue before the stream
 * opens and creates the worker last; stopping closes the stream before joining the worker.
 */
#include "audio/tuner_service.h"

#include <portaudio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

#include "audio/audio_devices.h"
#include "base/log.h"
#include "base/pitch.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "Tuner";

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Zero, negative values and NaN all give the fallback.
template <typename T>
T or_default(T value, T fallback) {
  return value > T{} ? value : fallback;
}

std::string device_text(std::optional<int> device) {
  return device ? std::to_string(*device) : "default";
}

}  // namespace

std::string tuner_note_name(int midi) {
  return std::string(note_names[static_cast<std::size_t>(pitch_class(midi))]);
}

// sr_ is declared before highpass_, so the filter can read it here. All blocks get room for hop_
// samples now, because the callback must not allocate.
TunerService::TunerService(TemperamentFn temperament_fn, A4Fn a4_fn, TunerOptions options)
    : channel(std::max(1, options.channel)),
      temperament_fn_(std::move(temperament_fn)),
      a4_fn_(std::move(a4_fn)),
      device_(options.device),
      sr_(or_default(options.sr, AUDIO_DEFAULT_SR)),
      frame_(or_default(options.frame, AUDIO_FRAME_SIZE)),
      hop_(or_default(options.hop, AUDIO_HOP_SIZE)),
      fmin_(or_default(options.fmin, AUDIO_FMIN_HZ)),
      fmax_(or_default(options.fmax, AUDIO_FMAX_HZ)),
      highpass_(AUDIO_HP_CUTOFF_HZ, sr_) {
  make_pitch_tools();
  blocks_.resize(TUNER_QUEUE_BLOCKS);
  for (auto& block : blocks_) block.samples.resize(static_cast<std::size_t>(hop_));
  ring_.assign(static_cast<std::size_t>(frame_), 0.0f);
  frame_buffer_.resize(static_cast<std::size_t>(frame_));
  filtered_hop_.resize(static_cast<std::size_t>(hop_));
  sem_init(&available_, 0, 0);
}

TunerService::~TunerService() {
  stop();
  sem_destroy(&available_);
}

// Replaces both tools, so it must not run while the worker is using them.
void TunerService::make_pitch_tools() {
  estimator_ = std::make_unique<PitchEstimator>(PitchParams{.sample_rate = sr_,
                                                            .frame = frame_,
                                                            .fmin = fmin_,
                                                            .fmax = fmax_,
                                                            .threshold = TUNER_YIN_THRESHOLD,
                                                            .voicing_limit = TUNER_VOICING_LIMIT});
  fitter_ = std::make_unique<StringFitter>(sr_, frame_);
}

void TunerService::set_sample_rate(double sr) {
  if (running_) return;  // acts at the next start
  sr_ = or_default(sr, AUDIO_DEFAULT_SR);
}

// Out-of-range input is clamped. 50 percent gives an interval of 25 ms and an alpha halfway
// between its limits; a higher value means faster smoothing and more frequent reports.
void TunerService::set_responsiveness(double percent) {
  const double q = std::clamp(percent, 0.0, 100.0) / 100.0;
  alpha_ = TUNER_SMOOTH_ALPHA_MIN + (TUNER_SMOOTH_ALPHA_MAX - TUNER_SMOOTH_ALPHA_MIN) * q;
  interval_ms_ = 40.0 - 30.0 * q;
}

// The percentage is not stored but worked back from alpha.
double TunerService::get_responsiveness() const {
  const double a = std::clamp(alpha_.load(), TUNER_SMOOTH_ALPHA_MIN, TUNER_SMOOTH_ALPHA_MAX);
  return (a - TUNER_SMOOTH_ALPHA_MIN) / (TUNER_SMOOTH_ALPHA_MAX - TUNER_SMOOTH_ALPHA_MIN) * 100.0;
}

// Sample i of the channel lies at i * channels + c: channel 2 of 2 in frame 3 is element 7. A
// channel beyond the last one reads the last one.
void TunerService::copy_channel(const float* interleaved, unsigned long frames, int channels,
                                int channel, float* out) noexcept {
  const int c = std::clamp(channel, 1, std::max(1, channels)) - 1;
  for (unsigned long i = 0; i < frames; ++i) {
    out[i] = interleaved[i * static_cast<unsigned long>(channels) + static_cast<unsigned long>(c)];
  }
}

// The self pointer is the one given to Pa_OpenStream, so the service has to stay at its address
// while the stream is open.
int TunerService::audio_callback(const void* input, void*, unsigned long frames,
                                 const ::PaStreamCallbackTimeInfo*, unsigned long,
                                 void* self) noexcept {
  return static_cast<TunerService*>(self)->on_audio(static_cast<const float*>(input), frames);
}

// The audio thread: copy, publish, signal. No lock, no allocation, no log.
int TunerService::on_audio(const float* input, unsigned long frames) noexcept {
  if (input == nullptr) return paContinue;
  const int channels = stream_channels_.load(std::memory_order_relaxed);
  const int chosen = channel.load(std::memory_order_relaxed);
  unsigned long done = 0;
  while (done < frames) {
    const unsigned w = written_.load(std::memory_order_relaxed);
    // The counters run freely and their unsigned difference is the number of queued blocks, also
    // across a wrap. The index below stays continuous over that wrap only if the queue size is a
    // power of two. The acquire pairs with the worker's release, so a slot is reused only after
    // its samples have been copied out.
    if (w - read_.load(std::memory_order_acquire) >= blocks_.size()) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return paContinue;  // full: the rest of this block is dropped
    }
    Block& block = blocks_[w % blocks_.size()];
    // A buffer longer than a hop is split: with a hop of 512, 1200 frames become blocks of 512,
    // 512 and 176, which is why each block carries its count.
    const unsigned long count =
        std::min<unsigned long>(frames - done, static_cast<unsigned long>(hop_));
    copy_channel(input + done * static_cast<unsigned long>(channels), count, channels, chosen,
                 block.samples.data());
    block.count = static_cast<int>(count);
    // Publishes the samples and the count written above; it must come after both and before the
    // post.
    written_.store(w + 1, std::memory_order_release);
    sem_post(&available_);
    done += count;
  }
  return paContinue;
}

// Throws TunerError on every failure and sets stream_ only once the stream runs, so stop() never
// meets a half-opened one.
void TunerService::open_stream(std::optional<int> device, int channels) {
  PaStreamParameters in{};
  in.device = device ? *device : Pa_GetDefaultInputDevice();
  if (in.device == paNoDevice) throw TunerError("no input device");
  const PaDeviceInfo* info = Pa_GetDeviceInfo(in.device);
  if (info == nullptr) throw TunerError("device " + std::to_string(in.device) + " does not exist");
  in.channelCount = channels;
  in.sampleFormat = paFloat32;
  in.suggestedLatency = info->defaultLowInputLatency;
  PaStream* stream = nullptr;
  PaError err = Pa_OpenStream(&stream, &in, nullptr, sr_, static_cast<unsigned long>(hop_),
                              paNoFlag, &audio_callback, this);
  if (err != paNoError) throw TunerError(Pa_GetErrorText(err));
  // Stored before the stream starts, since the callback uses it as the stride from its first
  // buffer on.
  stream_channels_ = channels;
  err = Pa_StartStream(stream);
  if (err != paNoError) {
    Pa_CloseStream(stream);
    throw TunerError(Pa_GetErrorText(err));
  }
  stream_ = stream;
}

// Does nothing when already running. Every failure leaves running_ false and the session released,
// so start can be tried again.
void TunerService::start(Listener on_update) {
  if (running_) return;
  session_ = std::make_unique<PortAudioSession>();
  if (!session_->ok()) {
    const std::string why = session_->error();
    session_.reset();
    throw TunerError("Lydbiblioteka manglar eller kan ikkje starte (PortAudio): " + why);
  }
  // Picks up a rate set since the tools were built; no worker is alive at this point.
  if (estimator_->params().sample_rate != sr_) {
    make_pitch_tools();
    highpass_ = HighPassFilter(AUDIO_HP_CUTOFF_HZ, sr_);
  }
  listener_ = std::move(on_update);
  // Must be true before the worker is created, whose loop ends as soon as it reads false.
  running_ = true;
  // Counters and semaphore are reset together. stop() leaves at least one extra post behind, which
  // is drained here. Neither callback nor worker exists yet, so nobody sees the reset halfway.
  written_ = 0;
  read_ = 0;
  while (sem_trywait(&available_) == 0) {
  }

  int channels = 1;
  // A chosen device is opened with all its input channels, so that the channel can be changed
  // while the stream runs.
  if (device_) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(*device_);
    channels = info != nullptr && info->maxInputChannels > 0 ? info->maxInputChannels : 1;
  }
  try {
    open_stream(device_, channels);
  } catch (const TunerError& first) {
    try {
      open_stream(std::nullopt, 1);
      log_warning(COMPONENT, "The chosen input failed; the default input is used", &first,
                  {{"device", device_text(device_)}});
      // The failed device is forgotten, so a later restart goes straight to the default input.
      device_.reset();
      channel = 1;
    } catch (const TunerError& second) {
      // No worker has been created yet, so there is nothing to join. The message carries the
      // causes of both failures.
      running_ = false;
      session_.reset();
      throw TunerError(tr("tuner_input_failed", {{"device", device_text(device_)},
                                                 {"channel", std::to_string(channel.load())},
                                                 {"error", first.what()},
                                                 {"fallback_error", second.what()}}));
    }
  }
  worker_ = std::thread([this] { worker(); });
  log_info(COMPONENT, "Tuner started",
           {{"device", device_text(device_)}, {"channel", channel.load()}, {"sr", sr_}});
}

// Also called by the destructor. Without a stream or a worker it only posts the semaphore and logs
// nothing.
void TunerService::stop() {
  const bool was_running = running_.exchange(false);
  if (stream_ != nullptr) {
    auto* stream = static_cast<PaStream*>(stream_);
    PaError err = Pa_StopStream(stream);
    if (err != paNoError) {
      log_warning(COMPONENT, std::string("Stopping the input failed: ") + Pa_GetErrorText(err));
    }
    err = Pa_CloseStream(stream);
    if (err != paNoError) {
      log_warning(COMPONENT, std::string("Closing the input failed: ") + Pa_GetErrorText(err));
    }
    stream_ = nullptr;
  }
  sem_post(&available_);  // wakes the worker at once
  if (worker_.joinable()) worker_.join();
  // Released last, after the stream is closed and the worker has ended.
  session_.reset();
  if (was_running) log_info(COMPONENT, "Tuner stopped");
}

// The listener is copied first because start() overwrites listener_. A tuner that was not running
// stays stopped.
void TunerService::restart() {
  const bool was_running = running_.load();
  Listener listener = listener_;
  stop();
  if (was_running && listener) start(std::move(listener));
}

void TunerService::worker() {
  worker_thread_.claim();
  while (running_) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The wait is limited to half a second so that running_ is checked even when no audio arrives.
    // The nanoseconds must stay below one second: 0.7 s plus 0.5 s becomes one more second and 0.2
    // s.
    deadline.tv_nsec += 500'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
      deadline.tv_nsec -= 1'000'000'000;
      ++deadline.tv_sec;
    }
    if (sem_clockwait(&available_, CLOCK_MONOTONIC, &deadline) != 0) continue;
    // Takes the remaining posts, since the loop below empties the queue in one go. A post arriving
    // after this only causes one more wake-up.
    while (sem_trywait(&available_) == 0) {
    }
    // Everything queued so far, in order.
    const unsigned w = written_.load(std::memory_order_acquire);
    for (unsigned r = read_.load(std::memory_order_relaxed); r != w; ++r) {
      const Block& block = blocks_[r % blocks_.size()];
      pending_.insert(pending_.end(), block.samples.begin(), block.samples.begin() + block.count);
      // The slot is given back as soon as it is copied, before the analysis, so slow analysis does
      // not hold up the callback.
      read_.store(r + 1, std::memory_order_release);
    }
    if (!running_) break;
    try {
      // The samples are already in pending_, hence the empty span, and all hops of this batch
      // share one time. When a hop throws, the erase at the end of analyse is not reached; without
      // the clear below, the same hop would be tried again.
      analyse({}, steady_seconds());
    } catch (const std::exception&) {
      // The tuner goes on: a failing hop is skipped.
      pending_.clear();
    }
  }
  worker_thread_.release();
}

// Samples short of a whole hop wait in pending_ for the next call: with a hop of 512, 1200 samples
// give two hops and leave 176.
void TunerService::analyse(std::span<const float> samples, double now_s) {
  TALM_ASSERT_THREAD(worker_thread_);
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  std::size_t at = 0;
  const auto hop = static_cast<std::size_t>(hop_);
  while (pending_.size() - at >= hop) {
    analyse_hop(pending_.data() + at, now_s);
    at += hop;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

// Nothing is shown from an onset until the frame holds only the new sound
// and its pitch holds; a note is then shown at once at that pitch, not
// glided to. A measurement far from the note shown is not smoothed in: a
// stray one is dropped, and when they go on the note has changed, which
// counts as an onset.
void TunerService::begin_note() {
  hops_since_onset_ = 0;
  candidate_hops_ = 0;
  off_note_hops_ = 0;
  averaging_.clear();  // the new note's average is its own
  // The silent report goes out only if a note was on show, so repeated onsets do not repeat it.
  if (smoothed_ > 0.0) {
    smoothed_ = 0.0;
    if (listener_) listener_(TunerReport{});
  }
}

// Returns the smoothed pitch, or 0 when this hop has nothing to report. A 0 does not by itself end
// the note on show: only begin_note or a long silence clears smoothed_.
double TunerService::settled_pitch(double level) {
  // The rise is taken from one hop to the next, so a slow swell is no onset. The count is raised
  // after the reset, which makes the onset hop number 1.
  if (level > previous_level_ + TUNER_ONSET_RISE_DB) begin_note();
  previous_level_ = level;
  ++hops_since_onset_;

  double f0 = estimator_->_yin_pitch(frame_buffer_);
  if (f0 > 0.0) {
    const StringFit fit = fitter_->fit(frame_buffer_, f0);
    // A frame the fit rejects is treated like one without a pitch, and inharmonicity_ keeps its
    // last value.
    if (fit.outcome == StringFit::Outcome::not_one_tone ||
        fit.outcome == StringFit::Outcome::below_estimate) {
      f0 = 0.0;
    } else {
      if (fit.stiff()) f0 = fit.f0_hz;
      inharmonicity_ = fit.stiff() ? fit.inharmonicity : 0.0;
    }
  }
  if (f0 <= 0.0) {
    candidate_hops_ = 0;
    return 0.0;
  }
  // Each pitch is compared with that of the hop before, not with the first of the run, so a slow
  // drift still holds.
  const bool holds =
      candidate_hops_ > 0 && std::abs(cents_between(f0, candidate_hz_)) < TUNER_SAME_NOTE_CENTS;
  candidate_hops_ = holds ? candidate_hops_ + 1 : 1;
  candidate_hz_ = f0;

  // A far measurement returns 0 and leaves the shown pitch as it is. Hops without a pitch do not
  // reset the count, but one near hop does. When the limit is reached, begin_note makes the new
  // pitch settle from the start.
  if (smoothed_ > 0.0 && std::abs(cents_between(f0, smoothed_)) > TUNER_SAME_NOTE_CENTS) {
    if (++off_note_hops_ >= TUNER_STABLE_HOPS) begin_note();
    return 0.0;
  }
  off_note_hops_ = 0;
  if (smoothed_ == 0.0) {
    // Rounded up to the hops that fill a whole frame: a frame of 4096 with a hop of 512 gives 8,
    // one of 4097 gives 9.
    const int settle_hops = (frame_ + hop_ - 1) / hop_;
    if (hops_since_onset_ < settle_hops || candidate_hops_ < TUNER_STABLE_HOPS) return 0.0;
    smoothed_ = f0;
  } else {
    const double alpha = alpha_.load();
    // With alpha 0.1, a shown 440 Hz and a measured 441 Hz give 440.1 Hz.
    smoothed_ = (1.0 - alpha) * smoothed_ + alpha * f0;
  }
  return smoothed_;
}

void TunerService::analyse_hop(const float* hop, double now) {
  // The stream is filtered once, hop by hop, and the ring holds it filtered.
  highpass_._highpass(std::span(hop, static_cast<std::size_t>(hop_)), filtered_hop_);
  for (int i = 0; i < hop_; ++i) {
    ring_[static_cast<std::size_t>((write_pos_ + i) % frame_)] =
        filtered_hop_[static_cast<std::size_t>(i)];
  }
  write_pos_ = (write_pos_ + hop_) % frame_;
  // After the advance write_pos_ points at the oldest sample, so the frame is the ring from there
  // to its end, then its beginning. With a frame of 8 and write_pos_ 2, elements 2 to 7 come
  // first, then 0 and 1.
  const auto split = static_cast<std::ptrdiff_t>(write_pos_);
  std::copy(ring_.begin() + split, ring_.end(), frame_buffer_.begin());
  std::copy(ring_.begin(), ring_.begin() + split, frame_buffer_.end() - split);

  const double level = _rms_db(frame_buffer_);
  // A level below the threshold is still analysed until the hold time has passed, so a decaying
  // note stays on show. After that a silent report goes out every hop, without regard to the
  // report interval.
  if (level >= level_db_threshold.load()) {
    last_loud_ = now;
  } else if (now - last_loud_ > TUNER_SILENCE_HOLD_SEC) {
    smoothed_ = 0.0;
    hops_since_onset_ = 0;  // what comes next starts in this silence
    previous_level_ = level;
    if (listener_) listener_(TunerReport{});
    return;
  }

  const double f0 = settled_pitch(level);
  if (f0 <= 0.0) return;

  const double a4 = a4_fn_ ? a4_fn_() : 440.0;
  // The note is chosen from A4 alone; the temperament only supplies the reference frequency it is
  // measured against.
  const int m = static_cast<int>(std::nearbyint(_freq_to_midi(smoothed_, a4)));  // ties to even
  const double ref = temperament_fn_ ? temperament_fn_(m) : a4 * std::exp2((m - 69) / 12.0);
  const double cents = cents_between(smoothed_, ref);

  // Louder hops count more in the mean: -45 dB weighs 0.5, -10 dB and above 1, and -66 dB and
  // below 0.2.
  const double w = std::clamp((level + 80.0) / 70.0, 0.2, 1.0);
  averaging_.push_back({now, cents, w});
  const double window_s = avg_window_ms.load() / 1000.0;
  while (!averaging_.empty() && averaging_.front().time < now - window_s) averaging_.pop_front();
  double averaged = cents;
  if (window_s > 0.0 && averaging_.size() >= 2) {
    // The median ignores the weights. For an even count it is the mean of the middle two: 1, 3, 4
    // and 10 cents give 3.5.
    if (median_mode.load()) {
      std::vector<double> values;
      for (const auto& s : averaging_) values.push_back(s.cents);
      std::sort(values.begin(), values.end());
      const std::size_t n = values.size();
      averaged = n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    } else {
      double sum = 0.0, weights = 0.0;
      for (const auto& s : averaging_) {
        sum += s.cents * s.weight;
        weights += s.weight;
      }
      averaged = sum / (weights + 1e-9);
    }
  }

  // Only the reports are thinned out; smoothing and averaging have already taken in this hop.
  if ((now - last_report_) * 1000.0 >= interval_ms_.load()) {
    if (listener_) {
      listener_(TunerReport{false, tuner_note_name(m), m, smoothed_, ref, cents, averaged,
                            inharmonicity_});
    }
    last_report_ = now;
  }
}

}  // namespace talm
