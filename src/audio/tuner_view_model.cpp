/*
 * Turns tuner reports into the texts, colours, dial position and lock state of a window, and turns
 * the pitches recorded on the way into a suggested tuning. apply() drives the live part: it picks
 * the note first, and only a report that passes the range and listening checks updates the
 * readout, the dial and the trace. suggest_intonation() reads that trace alone, so silent,
 * out-of-range or paused input does not affect a suggestion. The two functions given to the
 * constructor supply the tuned frequencies and A4, and are asked again on each use, so a retuning
 * takes effect at once. The state has no lock, so calls must not overlap between threads.
 */
#include "audio/tuner_view_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "audio/temperament_analysis.h"
#include "base/numbers.h"
#include "base/pitch.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

// Applies twice: to the tonic's samples before they alone may set A4, and to each note before it
// counts.
constexpr int SUGGEST_MIN_SAMPLES = 5;
// Confidence is n / (1 + iqr / 10). Five samples with a quartile spread of 10 cents score 2.5 and
// pass; with 20 cents they score 1.67 and are dropped.
constexpr double SUGGEST_MIN_CONFIDENCE = 2.0;

std::string signed_one(double value) {
  const std::string text = format_fixed(value, 1);
  return (value >= 0.0 && text != "-0.0" ? "+" : "") + (text == "-0.0" ? "0.0" : text);
}

// Sorts its own copy, so the caller's order stays. An even count takes the upper middle value: 1,
// 2, 3, 4 gives 3. The input must not be empty.
double upper_median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

std::string note_with_octave(int midi) {
  // Integer division would truncate towards zero and put note -1 in octave -1; the floor gives -2.
  const int octave = static_cast<int>(std::floor(midi / 12.0)) - 1;
  return std::string(note_names[static_cast<std::size_t>(pitch_class(midi))]) +
         std::to_string(octave);
}

std::vector<double> targets_with_learned_offsets(std::vector<double> targets,
                                                 std::map<int, double>& offsets,
                                                 std::optional<int> tonic_class) {
  // Guarantees a slot for each of the 12 steps written below.
  targets.resize(12, 0.0);
  if (tonic_class) {
    const auto it = offsets.find(*tonic_class);
    if (it != offsets.end() && std::abs(it->second) > 0.5) {
      // Copied first, because the loop also reduces the tonic's own entry, which would turn the
      // shift to zero midway.
      const double shift = it->second;
      for (auto& [pc, value] : offsets) value -= shift;
    }
  }
  for (const auto& [pc, value] : offsets) {
    // std::clamp would let a NaN through into the targets.
    if (pc < 0 || pc > 11 || !std::isfinite(value)) continue;
    const int step = tonic_class ? pitch_class(pc - *tonic_class) : pc;
    // With tonic 2, pitch class 9 and an offset of -12, step 7 gets 700 - 12 = 688 cents.
    targets[static_cast<std::size_t>(step)] = 100.0 * step + std::clamp(value, -100.0, 100.0);
  }
  return targets;
}

TunerViewModel::TunerViewModel(TemperamentFn temperament_fn, A4Fn a4_fn)
    : temperament_fn_(std::move(temperament_fn)), a4_fn_(std::move(a4_fn)) {}

void TunerViewModel::set_lowest(int note) {
  lowest_ = std::clamp(note, TUNER_RANGE_MIN_NOTE, TUNER_RANGE_MAX_NOTE);
  if (highest_ <= lowest_) highest_ = lowest_ + 1;
}

void TunerViewModel::set_highest(int note) {
  // One above the top note is allowed because a lowest note of 108 needs 109 as its highest.
  // Keeping the range at least a semitone wide keeps the grid's span from being zero.
  highest_ = std::clamp(note, TUNER_RANGE_MIN_NOTE, TUNER_RANGE_MAX_NOTE + 1);
  if (highest_ <= lowest_) highest_ = lowest_ + 1;
}

double TunerViewModel::cents_from_equal(double hz, int note) const {
  return 1200.0 * std::log2(hz / (a4_fn_() * std::exp2((note - 69) / 12.0)));
}

int TunerViewModel::best_note(double hz) {
  // The nearest equal-tempered note is only a first guess: the temperament may bring a neighbour
  // closer, so both neighbours are scored too.
  const int m0 = static_cast<int>(round_half_even(69.0 + 12.0 * std::log2(hz / a4_fn_())));
  int best = m0;
  double best_score = std::numeric_limits<double>::infinity();
  for (int candidate = m0 - 1; candidate <= m0 + 1; ++candidate) {
    double score = std::abs(1200.0 * std::log2(hz / temperament_fn_(candidate)));
    // The highlighted note gets a bonus of half the threshold. At a threshold of 10, it wins at 52
    // cents (scored 47) over a neighbour at 48.
    if (highlighted_ == candidate) score = std::max(0.0, score - settings.hit_threshold / 2.0);
    if (score < best_score) {
      best_score = score;
      best = candidate;
    }
  }
  highlighted_ = best;
  return best;
}

TunerViewModel::Outcome TunerViewModel::apply(const TunerReport& report, double now_s) {
  // Written as a negation so that a NaN frequency also counts as silence.
  if (report.silent || report.note.empty() || !(report.frequency_hz > 0.0)) {
    readout_ = TunerReadout{};
    readout_.note = "—";
    return Outcome::silence;
  }
  const double hz = report.frequency_hz;
  const int best = best_note(hz);
  // The highlight has already moved by now, while the readout keeps the last shown measurement.
  if (best < lowest_ || best > highest_) return Outcome::outside_range;
  if (!listening) return Outcome::paused;

  const double reference = temperament_fn_(best);
  const double deviation = 1200.0 * std::log2(hz / reference);
  readout_.measured = true;
  readout_.note = note_with_octave(best);
  readout_.hz = format_fixed(hz, 1);
  readout_.ref_hz = format_fixed(reference, 1);
  readout_.ref_cents = signed_one(cents_from_equal(reference, best));
  readout_.deviation = signed_one(deviation);
  readout_.inharmonicity = "—";
  if (report.inharmonicity > 0.0) {
    // With a point whatever the locale, as the other readouts.
    char b[32];
    const auto end =
        std::to_chars(b, b + sizeof b, report.inharmonicity, std::chars_format::scientific, 1);
    readout_.inharmonicity.assign(b, end.ptr);
  }
  readout_.locked = false;
  // A fractional note: 69 at +20 cents is 69.2. With a response of 0.25, a dial at 60 then moves
  // to 62.3.
  const double target = best + deviation / 100.0;
  const double r = settings.pointer_response;
  dial_position_ = r * target + (1.0 - r) * dial_position_;

  // The lock goes by the averaged cents, while the colour further down goes by this single
  // reading, so the two can disagree.
  if (std::abs(report.averaged_cents) <= settings.hit_threshold) {
    if (!inside_since_) inside_since_ = now_s;
    if ((now_s - *inside_since_) * 1000.0 >= settings.lock_time_ms) {
      readout_.locked = true;
      readout_.deviation = signed_one(report.averaged_cents) + " ✓";
    }
  } else {
    inside_since_.reset();
  }
  highlight_colour_ = std::abs(deviation) <= settings.hit_threshold ? PitchColour::hit
                      : deviation < 0.0                             ? PitchColour::flat
                                                                    : PitchColour::sharp;
  trace_.push_back(hz);
  while (trace_.size() > static_cast<std::size_t>(TUNER_TRACE_LENGTH)) trace_.pop_front();
  return Outcome::shown;
}

double TunerViewModel::tuned_frequency(double note) const {
  const double below = std::floor(note);
  const double fraction = note - below;
  const double low = temperament_fn_(static_cast<int>(below));
  if (fraction == 0.0) return low;
  const double high = temperament_fn_(static_cast<int>(below) + 1);
  // Interpolates the ratio, so equal fractions are equal steps in cents.
  return low * std::pow(high / low, fraction);
}

double TunerViewModel::y_of_frequency(double hz, double height) const {
  if (!(hz > 0.0)) return height / 2.0;
  const double low =
      temperament_fn_(static_cast<int>(std::trunc(centre() - 12.0 * half_width_octaves())));
  const double high = tuned_frequency(centre() + 12.0 * half_width_octaves());
  const double span = std::log2(high / low);
  // Protects the division below from a temperament that does not rise across the range.
  if (!(span > 0.0)) return height / 2.0;
  const double fraction = std::log2(hz / low) / span;
  return std::clamp(height * (1.0 - fraction), 0.0, height);
}

// Takes the nearest equal-tempered note without best_note()'s bonus, so the colour does not depend
// on the highlight.
PitchColour TunerViewModel::colour_of(double hz) const {
  if (!(hz > 0.0)) return PitchColour::hit;
  const int nearest = static_cast<int>(round_half_even(69.0 + 12.0 * std::log2(hz / a4_fn_())));
  const double deviation = 1200.0 * std::log2(hz / temperament_fn_(nearest));
  if (std::abs(deviation) <= settings.hit_threshold) return PitchColour::hit;
  return deviation < 0.0 ? PitchColour::flat : PitchColour::sharp;
}

std::optional<int> TunerViewModel::grid_note_near(double y, double height) const {
  std::optional<int> nearest;
  double nearest_distance = TUNER_GRID_GRAB_PX;
  for (int note = lowest_; note <= highest_; ++note) {
    const double distance = std::abs(y_of_note(note, height) - y);
    // A line exactly at the grab distance still counts, and of two equally near lines the higher
    // note wins.
    if (distance <= nearest_distance) {
      nearest_distance = distance;
      nearest = note;
    }
  }
  return nearest;
}

double TunerViewModel::grid_cents_per_pixel(double height) const {
  // The range in cents over the height: notes 41 to 77 on 600 pixels give 3600 / 600 = 6 cents per
  // pixel.
  return 24.0 * half_width_octaves() * 100.0 / height;
}

TunerViewModel::StepTarget TunerViewModel::drag_target(int note, double start_hz, double start_y,
                                                       double y, double height,
                                                       std::optional<int> tonic_class) const {
  // y grows downwards, so an upward drag raises the pitch.
  const double cents = (start_y - y) * grid_cents_per_pixel(height);
  const double new_hz = start_hz * std::exp2(cents / 1200.0);
  const double deviation = cents_from_equal(new_hz, note);
  const int pc = pitch_class(note);
  const int step = tonic_class ? pitch_class(pc - *tonic_class) : pc;
  return {step, 100.0 * step + deviation};
}

std::variant<TunerViewModel::Suggestion, std::string> TunerViewModel::suggest_intonation(
    std::optional<int> tonic_class) const {
  std::vector<double> samples;
  for (const double hz : trace_) {
    if (hz > 0.0 && std::isfinite(hz)) samples.push_back(hz);
  }
  if (samples.empty()) return _("tuner_nothing_to_analyse");

  // A4 from the tonic's samples when there are enough, else from all of them.
  const auto equal_440 = [](double hz, int& note) {
    // Notes are first named against 440 Hz, since the real A4 is not known yet.
    note = static_cast<int>(round_half_even(69.0 + 12.0 * std::log2(hz / 440.0)));
    return 1200.0 * std::log2(hz / (440.0 * std::exp2((note - 69) / 12.0)));
  };
  std::vector<double> tonic_deviations;
  std::vector<double> all_deviations;
  for (const double hz : samples) {
    int note = 0;
    const double d = equal_440(hz, note);
    all_deviations.push_back(d);
    if (tonic_class && pitch_class(note) == *tonic_class) tonic_deviations.push_back(d);
  }
  double a4 = 440.0;
  if (tonic_deviations.size() >= static_cast<std::size_t>(SUGGEST_MIN_SAMPLES)) {
    // A median of +20 cents gives an A4 of about 445.1 Hz.
    a4 = 440.0 * std::exp2(upper_median(tonic_deviations) / 1200.0);
  } else {
    a4 = 440.0 * std::exp2(upper_median(all_deviations) / 1200.0);
  }

  std::map<int, std::vector<double>> by_note;
  for (const double hz : samples) {
    // Scales the pitch so that the detected A4 falls on 440 before the note is looked up.
    const int note = analysis_note_of(hz * 440.0 / a4);
    by_note[note].push_back(1200.0 * std::log2(hz / (a4 * std::exp2((note - 69) / 12.0))));
  }
  std::map<int, std::vector<double>> by_class;
  std::optional<int> lowest;
  std::optional<int> highest;
  for (const auto& [note, deviations] : by_note) {
    // Counted per note before octaves are pooled: three samples each in two octaves do not add up
    // to enough.
    if (deviations.size() < static_cast<std::size_t>(SUGGEST_MIN_SAMPLES)) continue;
    auto& pooled = by_class[pitch_class(note)];
    pooled.insert(pooled.end(), deviations.begin(), deviations.end());
    lowest = std::min(lowest.value_or(note), note);
    highest = std::max(highest.value_or(note), note);
  }
  if (by_class.empty()) {
    return _("tuner_too_few_samples");
  }
  Suggestion suggestion;
  for (auto& [pc, deviations] : by_class) {
    std::sort(deviations.begin(), deviations.end());
    const std::size_t n = deviations.size();
    const double iqr = deviations[3 * n / 4] - deviations[n / 4];
    const double confidence = static_cast<double>(n) / (1.0 + iqr / 10.0);
    if (confidence > SUGGEST_MIN_CONFIDENCE) suggestion.offsets[pc] = deviations[n / 2];
  }
  if (suggestion.offsets.empty()) {
    return _("tuner_no_confident_notes");
  }
  if (!tonic_class) {
    std::vector<double> values;
    for (const auto& [pc, value] : suggestion.offsets) values.push_back(value);
    const double bias = upper_median(values);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    if (std::abs(bias) > 40.0 && *high - *low < 30.0) {
      for (auto& [pc, value] : suggestion.offsets) value -= bias;
      a4 *= std::exp2(-bias / 1200.0);
    }
  }
  suggestion.a4_hz = a4;
  // Both ends hold a value here, as they are set together with the first entry of by_class.
  suggestion.lowest = std::clamp(*lowest, TUNER_RANGE_MIN_NOTE, 96);
  suggestion.highest = std::clamp(*highest, TUNER_RANGE_MIN_NOTE, TUNER_RANGE_MAX_NOTE);
  return suggestion;
}

TunerViewModel::Suggestion suggestion_keeping_a4(TunerViewModel::Suggestion suggestion,
                                                 double a4_hz) {
  if (!(a4_hz > 0.0) || !(suggestion.a4_hz > 0.0)) return suggestion;
  // With 445.1 Hz detected and 440 kept, the shift is about +20 cents, so an offset of -5 becomes
  // +15 and the note sounds the same.
  const double shift = 1200.0 * std::log2(suggestion.a4_hz / a4_hz);
  for (auto& [pitch_class, offset] : suggestion.offsets) offset += shift;
  suggestion.a4_hz = a4_hz;
  return suggestion;
}

}  // namespace talm
