#include "audio/temperament_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "audio/audio_file.h"
#include "audio/pitch_estimator.h"
#include "audio/string_fit.h"
#include "base/pitch.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

double equal_freq_440(int note) {
  return 440.0 * std::exp2((note - 69) / 12.0);
}

double median(std::vector<double> values) {
  const std::size_t n = values.size();
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(values.begin(), mid, values.end());
  if (n % 2 == 1) return *mid;
  const double upper = *mid;
  const double lower = *std::max_element(values.begin(), mid);
  return 0.5 * (lower + upper);
}

// Frames four times as long at four times the rate, so that a frame always
// holds the same stretch of sound and the lowest period twice over.
int rate_factor(double sample_rate) {
  if (sample_rate <= 50000.0) return 1;
  if (sample_rate <= 100000.0) return 2;
  return 4;
}

// x folded into [-50, 50): the deviation from the nearest semitone.
double fold(double cents) {
  return cents - 100.0 * std::round(cents / 100.0);
}

// The recording's reference in cents from the 440 Hz grid, folded into a
// semitone: the circular mean of the frames' folded deviations (so that
// a recording near a quarter-tone off does not split between two notes),
// then the median of the deviations around it.
double reference_cents(const std::vector<double>& cents) {
  double sx = 0.0, sy = 0.0;
  for (const double c : cents) {
    const double angle = 2.0 * std::numbers::pi * c / 100.0;
    sx += std::cos(angle);
    sy += std::sin(angle);
  }
  const double first = 100.0 * std::atan2(sy, sx) / (2.0 * std::numbers::pi);
  std::vector<double> around;
  around.reserve(cents.size());
  for (const double c : cents) around.push_back(fold(c - first));
  return first + median(std::move(around));
}

// A recording a semitone or two from 440 Hz looks, note for note, like one
// at 440 with every key renamed; only the temperament tells them apart, as
// temperaments stand on C. Of the names that put the offsets nearest a
// temperament on C, those that put A nearest a pitch standard, and of
// those the ones nearest 440 Hz. A shift of k semitones names the key the
// reference grid calls n as n - k.
int semitone_shift(const std::array<std::vector<double>, 12>& deviations,
                   const std::array<std::vector<double>, 12>& weights, double reference) {
  constexpr double AS_NEAR_CENTS = 0.5;
  std::array<double, 12> class_dev{};
  std::array<bool, 12> heard{};
  for (std::size_t pc = 0; pc < 12; ++pc) {
    heard[pc] = !deviations[pc].empty();
    if (heard[pc]) class_dev[pc] = weighted_median(deviations[pc], weights[pc]);
  }
  struct Naming {
    int shift;
    double distance;  // from the nearest temperament on C
    double a4_cents;  // from 440 Hz
    double off_standard;
  };
  std::vector<Naming> namings;
  // A4 from about 392 to about 466 Hz.
  for (const int k : {0, 1, -1, -2}) {
    if (std::abs(reference + 100.0 * k) > 250.0) continue;
    std::array<double, 12> offsets{};
    std::array<bool, 12> named{};
    for (int pc = 0; pc < 12; ++pc) {
      const auto from = static_cast<std::size_t>(pitch_class(pc + k));
      offsets[static_cast<std::size_t>(pc)] = class_dev[from];
      named[static_cast<std::size_t>(pc)] = heard[from];
    }
    const double a4_cents = reference + 100.0 * k + offsets[9];
    const double a4_hz = 440.0 * std::exp2(a4_cents / 1200.0);
    namings.push_back({k, nearest_distance_on_c(offsets, named), a4_cents,
                       std::abs(1200.0 * std::log2(a4_hz / nearest_pitch_standard(a4_hz)))});
  }
  double nearest = namings.front().distance;
  for (const auto& n : namings) nearest = std::min(nearest, n.distance);
  const Naming* best = nullptr;
  for (const auto& n : namings) {
    if (n.distance > nearest + AS_NEAR_CENTS) continue;
    if (best == nullptr || n.off_standard < best->off_standard - 1e-6 ||
        (n.off_standard < best->off_standard + 1e-6 &&
         std::abs(n.a4_cents) < std::abs(best->a4_cents))) {
      best = &n;
    }
  }
  return best->shift;
}

}  // namespace

int analysis_note_of(double hz) {
  const double m = 69.0 + 12.0 * std::log2(hz / 440.0);
  const int base = static_cast<int>(std::trunc(m));
  std::optional<int> sharp;  // smallest deviation in (0, +60]
  double sharp_dev = 0.0;
  std::optional<int> nearest;
  double nearest_dev = 0.0;
  for (int note = std::max(0, base - 2); note <= base + 2; ++note) {
    const double dev = 1200.0 * std::log2(hz / equal_freq_440(note));
    if (std::abs(dev) > 80.0) continue;
    if (dev > 0.0 && dev <= 60.0 && (!sharp || dev < sharp_dev)) {
      sharp = note;
      sharp_dev = dev;
    }
    if (!nearest || std::abs(dev) < std::abs(nearest_dev)) {
      nearest = note;
      nearest_dev = dev;
    }
  }
  if (sharp) return *sharp;
  if (nearest) return *nearest;
  return static_cast<int>(std::nearbyint(m));  // ties to even
}

double nearest_pitch_standard(double a4_hz) {
  double best = PITCH_STANDARDS.front();
  for (const double standard : PITCH_STANDARDS) {
    if (std::abs(std::log2(a4_hz / standard)) < std::abs(std::log2(a4_hz / best))) best = standard;
  }
  return best;
}

double weighted_median(std::span<const double> values, std::span<const double> weights) {
  std::vector<double> repeated;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int times = std::max(1, static_cast<int>(std::floor(4.0 * weights[i])));
    repeated.insert(repeated.end(), static_cast<std::size_t>(times), values[i]);
  }
  return repeated.empty() ? 0.0 : median(std::move(repeated));
}

TemperamentProfile AudioTemperAnalyzer::analyze_file(const std::filesystem::path& path,
                                                     std::optional<std::string> tonic,
                                                     const std::atomic<bool>* cancel) const {
  const MonoAudio audio = _load_audio(path);
  return analyze_samples(audio.samples, audio.sample_rate, std::move(tonic), cancel);
}

TemperamentProfile AudioTemperAnalyzer::analyze_samples(std::span<const float> y,
                                                        double sample_rate,
                                                        std::optional<std::string> tonic,
                                                        const std::atomic<bool>* cancel) const {
  if (y.empty() || !(sample_rate > 0.0)) throw std::runtime_error("Tom/ugyldig lydfil");
  const int factor = rate_factor(sample_rate);
  const int frame = params_.frame * factor;
  const int hop = params_.hop * factor;
  // A rate in the file's header that no frame can serve (a few hertz, or
  // gigahertz) makes the file unusable, not the analyser faulty.
  std::unique_ptr<PitchEstimator> estimator;
  try {
    estimator =
        std::make_unique<PitchEstimator>(PitchParams{.sample_rate = sample_rate,
                                                     .frame = frame,
                                                     .fmin = params_.fmin,
                                                     .fmax = params_.fmax,
                                                     .threshold = params_.threshold,
                                                     .voicing_limit = params_.voicing_limit});
  } catch (const std::invalid_argument&) {
    throw AudioFileError("Tom/ugyldig lydfil");
  }
  PitchEstimator& yin = *estimator;
  std::optional<StringFitter> fitter;
  // Each class's offset is a median of many frames: partials a little
  // closer than the tuner fits still serve.
  if (params_.fit_partials) fitter.emplace(sample_rate, frame, 3.5);

  // 1-2: every hop, as long as a whole frame fits; quiet frames are skipped.
  std::vector<FramePitch> voiced;
  const std::size_t n = y.size();
  int examined = 0;
  int loud = 0;
  for (std::size_t start = 0; start + static_cast<std::size_t>(frame) <= n;
       start += static_cast<std::size_t>(hop)) {
    if (cancel != nullptr && (examined & 63) == 0 && cancel->load()) throw AnalysisCancelled();
    ++examined;
    const auto x = y.subspan(start, static_cast<std::size_t>(frame));
    const double level = _rms_db(x);
    if (level < params_.level_db_threshold) continue;
    ++loud;
    double hz = yin._yin_pitch(x);
    if (hz <= 0.0) continue;
    if (fitter) {
      const StringFit fit = fitter->fit(x, hz);
      if (fit.outcome == StringFit::Outcome::not_one_tone ||
          fit.outcome == StringFit::Outcome::below_estimate) {
        continue;
      }
      if (fit.stiff()) hz = fit.f0_hz;
    }
    voiced.push_back({hz, level});
  }
  const std::size_t full_frames =
      n >= static_cast<std::size_t>(frame) ? (n - static_cast<std::size_t>(frame)) / hop + 1 : 0;
  TemperamentProfile profile =
      profile_from_pitches(voiced, static_cast<int>(full_frames), loud, std::move(tonic));
  profile.sample_rate = sample_rate;
  profile.duration_s = static_cast<double>(n) / sample_rate;
  return profile;
}

TemperamentProfile profile_from_pitches(std::span<const FramePitch> voiced, int frames_total,
                                        int frames_loud, std::optional<std::string> tonic) {
  if (voiced.empty()) throw std::runtime_error(_("analysis_no_pitch_found"));

  // 4: weights from the level, 0.2 for the quietest voiced frame.
  double lowest = voiced.front().level_db, highest = lowest;
  for (const auto& v : voiced) {
    lowest = std::min(lowest, v.level_db);
    highest = std::max(highest, v.level_db);
  }
  // 5-6: the recording's reference first, then each frame's note around it
  // and its deviation from that note's equal-tempered pitch at 440 Hz.
  std::vector<double> cents_440;
  cents_440.reserve(voiced.size());
  for (const auto& v : voiced) cents_440.push_back(1200.0 * std::log2(v.hz / 440.0));
  const double reference_440 = reference_cents(cents_440);
  std::vector<int> grid_notes;
  std::vector<double> frame_weights;
  std::array<std::vector<double>, 12> deviations;
  std::array<std::vector<double>, 12> weights;
  for (std::size_t i = 0; i < voiced.size(); ++i) {
    const double w =
        std::clamp((voiced[i].level_db - lowest) / (highest - lowest + 1e-9), 0.2, 1.0);
    const double around = (cents_440[i] - reference_440) / 100.0;
    const int note = 69 + static_cast<int>(std::lround(around));
    grid_notes.push_back(note);
    frame_weights.push_back(w);
    const auto pc = static_cast<std::size_t>(pitch_class(note));
    deviations[pc].push_back(100.0 * (around - (note - 69)));
    weights[pc].push_back(w);
  }
  const int shift = semitone_shift(deviations, weights, reference_440);
  // A class with a stray frame or two (the blur where one key gives way to
  // the next) was not played: those frames are left out.
  std::array<int, 12> class_frames{};
  for (const int note : grid_notes)
    ++class_frames[static_cast<std::size_t>(pitch_class(note - shift))];
  const double stray = std::min(3.0, 0.01 * static_cast<double>(voiced.size()));
  std::vector<double> all;
  all.reserve(voiced.size());
  for (auto& list : deviations) list.clear();
  for (auto& list : weights) list.clear();
  for (std::size_t i = 0; i < voiced.size(); ++i) {
    const int note = grid_notes[i] - shift;
    const auto pc = static_cast<std::size_t>(pitch_class(note));
    if (class_frames[pc] < stray) continue;
    const double dev = 1200.0 * std::log2(voiced[i].hz / equal_freq_440(note));
    deviations[pc].push_back(dev);
    weights[pc].push_back(frame_weights[i]);
    all.push_back(dev);
  }

  TemperamentProfile profile;
  profile.global_offset_cents = median(all);
  profile.frames_used = static_cast<int>(all.size());
  profile.frames_total = std::max(1, frames_total);
  profile.coverage = static_cast<double>(profile.frames_used) / profile.frames_total;

  int most_used = 0;
  for (int pc = 0; pc < 12; ++pc) {
    if (deviations[pc].size() > deviations[static_cast<std::size_t>(most_used)].size())
      most_used = pc;
  }
  profile.most_used_tone = std::string(note_names[static_cast<std::size_t>(most_used)]);

  // 7: each class's weighted median, then everything against the reference.
  std::array<double, 12> class_dev{};
  for (std::size_t pc = 0; pc < 12; ++pc) {
    if (!deviations[pc].empty()) class_dev[pc] = weighted_median(deviations[pc], weights[pc]);
  }
  const std::optional<int> asked = tonic ? note_index(*tonic) : std::nullopt;
  const int target_tonic = asked.value_or(most_used);
  // A4 and the offsets are measured from the tonic asked for, else from C
  // (the tonic a profile is applied on when none is set), else from the most
  // used class when that one was never heard.
  const int wanted_reference = asked.value_or(0);
  const int reference = !deviations[static_cast<std::size_t>(wanted_reference)].empty()
                            ? wanted_reference
                            : most_used;
  const double reference_dev = class_dev[static_cast<std::size_t>(reference)];
  profile.reference_tone = std::string(note_names[static_cast<std::size_t>(reference)]);
  profile.a4_hz_est = 440.0 * std::exp2(reference_dev / 1200.0);
  // A unheard sounds where the reference puts it.
  profile.measured_a4_hz =
      440.0 * std::exp2((deviations[9].empty() ? reference_dev : class_dev[9]) / 1200.0);
  profile.nearest_standard_hz = nearest_pitch_standard(profile.measured_a4_hz);
  profile.frames_left_out = std::max(0, frames_loud - profile.frames_used);

  std::array<double, 12> offsets{};
  for (std::size_t pc = 0; pc < 12; ++pc) {
    const std::string name(note_names[pc]);
    offsets[pc] = deviations[pc].empty() ? 0.0 : class_dev[pc] - reference_dev;
    profile.offsets_by_class[name] = offsets[pc];
    profile.counts_by_class[name] = static_cast<int>(deviations[pc].size());
  }

  std::array<bool, 12> heard{};
  for (std::size_t pc = 0; pc < 12; ++pc) heard[pc] = !deviations[pc].empty();
  profile.nearest_temperaments = rank_temperaments(offsets, heard, 3);

  // 9: the targets relative to the tonic.
  std::vector<double> targets(12);
  for (int i = 0; i < 12; ++i) {
    targets[static_cast<std::size_t>(i)] =
        100.0 * i + offsets[static_cast<std::size_t>(pitch_class(target_tonic + i))] -
        offsets[static_cast<std::size_t>(target_tonic)];
  }
  profile.custom_targets = std::move(targets);
  return profile;
}

TemperamentProfile analyze_file(const std::filesystem::path& path, std::optional<std::string> tonic,
                                const std::atomic<bool>* cancel) {
  return AudioTemperAnalyzer().analyze_file(path, std::move(tonic), cancel);
}

}  // namespace talm
