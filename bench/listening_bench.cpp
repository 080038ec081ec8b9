// The analyser's class offsets on generated recordings whose truth is known,
// condition by condition, beside the frame pitches of libaubio's yin and
// yinfft fed through the same analysis (when the build found libaubio; the
// program itself never uses it), and the time each takes per frame.
//
//   ./build/bench/talm_listening_bench [part of a condition's name]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/performances.h"
#include "audio/pitch_estimator.h"
#include "audio/string_fit.h"
#include "audio/temperament_analysis.h"
#include "tuning/note_names.h"
#include "tuning/tuning_catalogue.h"

#ifdef TALM_BENCH_WITH_AUBIO
#include "aubio_pitch.h"
#endif

namespace {

using talm::testing::Performance;
using talm::testing::Timbre;

// At 44100 Hz a frame lasts 92.9 ms and a hop 11.6 ms, so neighbouring frames share 3584 of their
// 4096 samples.
constexpr int FRAME = 4096;
constexpr int HOP = 512;

struct Condition {
  std::string name;
  Performance performance;
  std::vector<bool> alone;  // classes played on their own
};

// Indexed by MIDI note modulo 12, so 60 marks class 0. A chord marks none of its classes, even if
// it sounds for as long as a single note.
std::vector<bool> classes_alone(const Performance& p) {
  std::vector<bool> alone(12, false);
  for (const auto& event : p.events) {
    if (event.size() == 1) alone[static_cast<std::size_t>(event[0] % 12)] = true;
  }
  return alone;
}

// Each condition changes a copy of `base` or `piano` in a few fields, so a change to either
// reaches all conditions copied from it afterwards.
std::vector<Condition> conditions() {
  Performance base;
  const auto* wm = talm::find_temperament("Werckmeister III");
  std::copy(wm->begin(), wm->end(), base.targets.begin());
  base.events = talm::testing::scale(48, 71);
  base.seconds_per_event = 0.3;
  std::vector<Condition> out;
  const auto add = [&out](std::string name, Performance p) {
    // Worked out before `p` is moved into the list, since the move may leave its events empty.
    const auto alone = classes_alone(p);
    out.push_back({std::move(name), std::move(p), alone});
  };
  add("harmonic", base);
  for (const double b : {1e-4, 5e-4, 1e-3}) {
    Performance p = base;
    p.timbre = Timbre::piano;
    // The same value at both ends gives one stiffness for all notes, whereas the plain piano below
    // keeps the defaults of Performance.
    p.b_c3 = p.b_b4 = b;
    // to_string writes six decimals, so 5e-4 is "0.000500" and the cut leaves "0.0005".
    add("piano B " + std::to_string(b).substr(0, 6), p);
  }
  Performance piano = base;
  piano.timbre = Timbre::piano;
  add("piano B 2e-4..1.2e-3", piano);
  Performance bass = piano;
  bass.events = talm::testing::scale(28, 40);  // E1-E2
  add("piano bass E1-E2", bass);
  Performance violin = base;
  violin.timbre = Timbre::violin;
  violin.events = talm::testing::scale(55, 78);
  // 4 / 5.5 is 0.727 s, four swings at 5.5 a second. A part swing would pull a note's mean pitch
  // to one side.
  violin.seconds_per_event = 4.0 / 5.5;  // whole swings of the vibrato
  add("violin, vibrato 15 cents", violin);
  Performance voice = base;
  voice.timbre = Timbre::voice;
  add("voice, weak fundamental", voice);
  for (const double snr : {30.0, 20.0, 10.0}) {
    Performance p = base;
    p.snr_db = snr;
    add("noise " + std::to_string(static_cast<int>(snr)) + " dB", p);
  }
  Performance reverb = piano;
  reverb.reverb_s = 2.0;
  add("piano, 2 s reverb", reverb);
  Performance pedal = piano;
  pedal.pedal = true;
  pedal.events = talm::testing::scale(60, 71);
  add("piano, pedal held", pedal);
  Performance chords = piano;
  // Only the seven natural notes are played alone. The other five classes sound in the triads
  // only, so `analyse` does not score them but counts them as extra if they are reported.
  chords.events = {{60},         {62},         {64},         {65},         {67},
                   {69},         {71},         {62, 66, 69}, {64, 68, 71}, {58, 62, 65},
                   {63, 67, 70}, {61, 65, 68}, {60},         {64},         {67}};
  add("piano, chords", chords);
  for (const double a4 : {415.0, 430.0, 432.0, 466.0}) {
    Performance p = base;
    p.a4_hz = a4;
    add("A4 " + std::to_string(static_cast<int>(a4)), p);
  }
  return out;
}

// The errors are in cents and cover only the classes played alone. `rms` holds the sum of squares
// until `analyse` takes the root at its end.
struct Outcome {
  double rms = 0.0, max = 0.0, a4 = 0.0;
  int extra = 0;  // classes reported that were never played alone
  int extra_frames = 0;
  int left_out = 0;
  int used = 0;
  double us_per_frame = 0.0;
  std::string nearest;
  bool failed = false;
};

using FramePitchFn = std::function<double(const std::vector<float>&)>;

Outcome analyse(const Condition& c, const std::vector<float>& x, const FramePitchFn& pitch) {
  std::vector<talm::FramePitch> voiced;
  int total = 0, loud = 0;
  double seconds = 0.0;
  std::vector<float> frame(FRAME);
  // Only whole frames are used; a remainder at the end shorter than FRAME is dropped.
  for (std::size_t start = 0; start + FRAME <= x.size(); start += HOP) {
    ++total;
    std::copy(x.begin() + static_cast<std::ptrdiff_t>(start),
              x.begin() + static_cast<std::ptrdiff_t>(start) + FRAME, frame.begin());
    const double level = talm::_rms_db(frame);
    // Quiet frames count in `total` but not in `loud`, and are neither estimated nor timed.
    if (level < -45.0) continue;
    ++loud;
    // The clock covers the pitch call alone, not the copy or the level, so the estimators are
    // compared on their own work.
    const auto t0 = std::chrono::steady_clock::now();
    const double hz = pitch(frame);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The limits match those given to Talm's estimator below, and hold for aubio's too. They also
    // drop the 0 that means no pitch; such a frame still counts as loud.
    if (hz >= 40.0 && hz <= 2000.0) voiced.push_back({hz, level});
  }
  Outcome o;
  o.us_per_frame = 1e6 * seconds / std::max(1, loud);
  try {
    // Every estimator's pitches go through this same analysis, so differences in the outcome come
    // from the pitches. An exception here or in the lookups below marks the outcome as failed.
    const auto p = talm::profile_from_pitches(voiced, total, loud);
    const double a = p.offsets_by_class.at("A");
    int counted = 0;
    for (int pc = 0; pc < 12; ++pc) {
      const std::string name(talm::note_names[static_cast<std::size_t>(pc)]);
      if (!c.alone[static_cast<std::size_t>(pc)]) {
        if (p.counts_by_class.at(name) > 0) ++o.extra;
        o.extra_frames += p.counts_by_class.at(name);
        continue;
      }
      // Offsets are taken relative to A, so an error common to all classes cancels out. With C at
      // 12.5, A at 0.4 and a truth of 12.0, the error is 0.1 cents.
      const double err =
          p.offsets_by_class.at(name) - a - talm::testing::class_truth(c.performance, pc);
      o.rms += err * err;
      o.max = std::max(o.max, std::abs(err));
      ++counted;
    }
    o.rms = std::sqrt(o.rms / std::max(1, counted));
    o.a4 = p.measured_a4_hz;
    o.left_out = p.frames_left_out;
    o.used = p.frames_used;
    if (!p.nearest_temperaments.empty()) o.nearest = p.nearest_temperaments[0].name;
  } catch (const std::exception&) {
    o.failed = true;
  }
  return o;
}

void print(const char* who, const Outcome& o) {
  if (o.failed) {
    std::printf("  %-7s no voiced frame\n", who);
    return;
  }
  std::printf(
      "  %-7s RMS %7.3f  max %7.3f cents  A4 %7.2f Hz  used %4d  left out %4d  extra classes %d "
      "(%d frames)  %6.1f us/frame  %s\n",
      who, o.rms, o.max, o.a4, o.used, o.left_out, o.extra, o.extra_frames, o.us_per_frame,
      o.nearest.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  // The range and voicing limit are set once, and the same estimator serves every condition.
  talm::PitchEstimator yin({.sample_rate = 44100.0,
                            .frame = FRAME,
                            .fmin = 40.0,
                            .fmax = 2000.0,
                            .voicing_limit = 0.25});
  talm::StringFitter fitter(44100.0, FRAME, 3.5);
  const auto talm_pitch = [&](const std::vector<float>& x) {
    const double hz = yin._yin_pitch(x);
    // A result of 0 or less goes back unfitted, and `analyse` drops it as below 40 Hz.
    if (hz <= 0.0) return hz;
    const auto fit = fitter.fit(x, hz);
    using Outcome = talm::StringFit::Outcome;
    // The fit can reject the frame, which returns 0, or refine it: a stiff string gives the fitted
    // fundamental, and otherwise the first estimate stands.
    return fit.outcome == Outcome::not_one_tone || fit.outcome == Outcome::below_estimate
               ? 0.0
               : (fit.stiff() ? fit.f0_hz : hz);
  };
  for (const auto& c : conditions()) {
    // Matches any part of the name, with case: "piano" runs all the piano conditions.
    if (c.name.find(only) == std::string::npos) continue;
    // Generated once per condition, so every estimator hears the same samples.
    const auto x = talm::testing::perform(c.performance);
    std::printf("%s (A4 %.0f Hz)\n", c.name.c_str(), c.performance.a4_hz);
    print("talm", analyse(c, x, talm_pitch));
#ifdef TALM_BENCH_WITH_AUBIO
    {
      AubioPitch aubio("yin", FRAME, 44100.0);
      // AubioPitch cannot be copied, which std::function requires, so a reference is passed; the
      // object outlives the call. A new one for each condition carries no state over from the
      // last.
      print("yin", analyse(c, x, std::ref(aubio)));
    }
    {
      AubioPitch aubio("yinfft", FRAME, 44100.0);
      print("yinfft", analyse(c, x, std::ref(aubio)));
    }
#endif
    // Shows each condition as soon as it is done, even when the output goes to a pipe or a file.
    std::fflush(stdout);
  }
  return 0;
}
