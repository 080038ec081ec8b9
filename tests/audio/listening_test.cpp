// The analyser on recordings like a piano tuner hears them: stiff strings,
// pitch standards away from 440 Hz, noise, the pedal held and chords.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "audio/pitch_estimator.h"
#include "audio/temperament_analysis.h"
#include "performances.h"
#include "tuning/note_names.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

using testing::class_truth;
using testing::perform;
using testing::Performance;
using testing::scale;
using testing::Timbre;

// An unknown name fails the test but still returns a performance with its default targets, because
// a fatal assertion cannot be used in a function that returns a value.
Performance in_temperament(const char* name, double a4_hz) {
  Performance p;
  const TuningTargets* targets = find_temperament(name);
  EXPECT_NE(targets, nullptr) << name;
  if (targets != nullptr) std::copy(targets->begin(), targets->end(), p.targets.begin());
  p.a4_hz = a4_hz;
  return p;
}

// The catalogue's deviations of a temperament on `tonic`, per class.
std::array<double, 12> deviations_of(const std::string& name, int tonic) {
  // A name that is not in the catalogue leaves twelve zeros.
  std::array<double, 12> out{};
  for (const auto& row : TEMPERAMENT_DEVIATIONS()) {
    if (row.name != name) continue;
    // The row counts steps from the tonic, and adding 12 keeps the index from going negative. With
    // tonic G (7), C is at (0 - 7 + 12) % 12 = 5, a fourth above G.
    for (int pc = 0; pc < 12; ++pc) out[pc] = row.deviations[(pc - tonic + 12) % 12];
  }
  return out;
}

struct Errors {
  double rms = 0.0;
  double max = 0.0;
};

// Class offsets against the truth, both taken relative to A.
Errors class_errors(const TemperamentProfile& p, const Performance& truth) {
  Errors e;
  // Subtracting the measured A removes any error shared by all the classes, so a wrong overall
  // pitch does not show here; the tests check that through the measured A4.
  const double a = p.offsets_by_class.at("A");
  for (int pc = 0; pc < 12; ++pc) {
    const double measured = p.offsets_by_class.at(std::string(note_names[pc])) - a;
    const double err = measured - class_truth(truth, pc);
    // Dividing each square by 12 makes the sum a mean square, and the root is taken after the
    // loop.
    e.rms += err * err / 12.0;
    e.max = std::max(e.max, std::abs(err));
  }
  e.rms = std::sqrt(e.rms);
  return e;
}

TEST(ListeningAnalysis, FindsTheTemperamentAndTheStandardOfWholeRecordings) {
  struct Case {
    const char* what;
    const char* temperament;
    double a4_hz;
    Timbre timbre;
  };
  const Case cases[] = {
      {"piano in Werckmeister III at 442", "Werckmeister III", 442.0, Timbre::piano},
      {"piano in Kirnberger III at 442", "Kirnberger III (1779)", 442.0, Timbre::piano},
      {"Werckmeister III at 415", "Werckmeister III", 415.0, Timbre::harmonic},
      {"quarter-comma meantone at 432", "1/4 Comma Meantone", 432.0, Timbre::harmonic},
      {"quarter-comma meantone at 466", "1/4 Comma Meantone", 466.0, Timbre::harmonic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Performance r = in_temperament(c.temperament, c.a4_hz);
    r.timbre = c.timbre;
    // Two full octaves, so that every class can be heard; the count check below fails if one gets
    // no frames.
    r.events = scale(48, 71);  // C3-B4
    r.seconds_per_event = 0.25;
    const auto p = AudioTemperAnalyzer().analyze_samples(perform(r), r.sample_rate);
    const Errors e = class_errors(p, r);
    // Printed before the number of matches is asserted, so an empty list has to be handled here.
    std::printf("%-40s class RMS %.3f max %.3f cents, A4 %.3f Hz, nearest %s (%.2f)\n", c.what,
                e.rms, e.max, p.measured_a4_hz,
                p.nearest_temperaments.empty() ? "-" : p.nearest_temperaments[0].name.c_str(),
                p.nearest_temperaments.empty() ? 0.0 : p.nearest_temperaments[0].rms_cents);
    for (const auto& [name, count] : p.counts_by_class) EXPECT_GT(count, 0) << name;
    EXPECT_LE(e.max, 0.5);
    EXPECT_NEAR(p.measured_a4_hz, c.a4_hz, 0.2);
    // The standard is compared exactly while the measured A4 may be 0.2 Hz off: the measurement
    // has to be snapped to the right standard.
    EXPECT_EQ(p.nearest_standard_hz, c.a4_hz);
    ASSERT_EQ(p.nearest_temperaments.size(), 3u);
    // First: the temperament played, or one that does not differ from it.
    const auto& first = p.nearest_temperaments[0];
    const auto found = deviations_of(first.name, first.tonic);
    for (int pc = 0; pc < 12; ++pc) {
      // Index 9 is A, which puts the found deviations on the same footing as the truth. The
      // comparison is by pitch, so another name or tonic with the same deviations passes.
      EXPECT_NEAR(found[pc] - found[9], class_truth(r, pc), 0.3) << first.name << " " << pc;
    }
    // Drawn beside the measurement, it lies on it.
    std::array<double, 12> offsets{};
    std::array<bool, 12> heard{};
    for (int pc = 0; pc < 12; ++pc) {
      offsets[pc] = p.offsets_by_class.at(std::string(note_names[pc]));
      heard[pc] = true;
    }
    // The result is compared with the raw offsets, with no A subtracted, so it must also include
    // the overall shift of the recording.
    const auto drawn = matched_offsets(first, offsets, heard);
    for (int pc = 0; pc < 12; ++pc) EXPECT_NEAR(drawn[pc], offsets[pc], 0.5) << pc;
  }
}

// A class played alone at least once must be measured within a cent of the truth. A class heard
// only in chords must have no frames at all, which shows that chord frames are not credited to
// single notes.
TEST(ListeningAnalysis, LeavesOutWhatIsNotOneNoteAndSaysHowMuch) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> events;
    bool pedal;
    bool leaves_out;  // frames, and says so
  };
  const Case cases[] = {
      {"pedal held through a scale", scale(60, 71), true, false},
      // White keys alone; chords bring in the black ones.
      {"chords among single keys",
       {{60},
        {62},
        {64},
        {65},
        {67},
        {69},
        {71},
        {62, 66, 69},
        {64, 68, 71},
        {58, 62, 65},
        {63, 67, 70},
        {61, 65, 68}},
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Performance r = in_temperament("Werckmeister III", 440.0);
    r.timbre = Timbre::piano;
    r.events = c.events;
    r.pedal = c.pedal;
    r.seconds_per_event = 0.3;
    const auto p = AudioTemperAnalyzer().analyze_samples(perform(r), r.sample_rate);
    std::array<bool, 12> alone{};
    for (const auto& e : c.events) {
      // In the chord case the single keys mark 0, 2, 4, 5, 7, 9 and 11, leaving the five black
      // keys to the chords.
      if (e.size() == 1) alone[e[0] % 12] = true;
    }
    // A is the reference for all the other classes, so every case needs it as a single key; here
    // that is note 69.
    const double a = p.offsets_by_class.at("A");
    for (int pc = 0; pc < 12; ++pc) {
      const std::string name(note_names[pc]);
      if (!alone[pc]) {
        EXPECT_EQ(p.counts_by_class.at(name), 0) << name;
        continue;
      }
      EXPECT_GT(p.counts_by_class.at(name), 0) << name;
      EXPECT_NEAR(p.offsets_by_class.at(name) - a, class_truth(r, pc), 1.0) << name;
    }
    // Checked in one direction only: the pedal case makes no claim about how many frames are left
    // out.
    if (c.leaves_out) {
      EXPECT_GT(p.frames_left_out, 0);
    }
  }
}

// In noise the dip at the true period can rise a little above the
// threshold while the one at twice the period stays below it.
TEST(ListeningAnalysis, NoFrameInNoiseIsAnOctaveOrATwelfthLow) {
  for (const int frame : {2048, 4096}) {
    SCOPED_TRACE(frame);
    Performance r;
    r.events = {{92}};  // G#6, 1661 Hz
    r.seconds_per_event = 1.0;
    r.snr_db = 10.0;
    const auto x = perform(r);
    PitchEstimator yin({.sample_rate = r.sample_rate,
                        .frame = frame,
                        .fmin = 40.0,
                        .fmax = 2000.0,
                        .voicing_limit = 0.25});
    const double truth = testing::performed_hz(r, 92);
    int voiced = 0, low = 0;
    // Windows overlap, moving on 256 samples at a time, and only whole frames are used.
    for (std::size_t start = 0; start + frame <= x.size(); start += 256) {
      const double hz = yin._yin_pitch(std::span(x).subspan(start, frame));
      // Zero or less means that no pitch was found, and such frames count neither as voiced nor as
      // low.
      if (hz <= 0.0) continue;
      ++voiced;
      // The limit is about 874 Hz for a 1661 Hz tone. An octave low (831 Hz) and a twelfth low
      // (554 Hz) both fall under it, while small errors in pitch do not.
      if (hz < truth / 1.9) ++low;
    }
    // Without enough voiced frames, the zero below would also hold for an estimator that found
    // nothing.
    EXPECT_GT(voiced, 100);
    EXPECT_EQ(low, 0);
  }
}

}  // namespace
}  // namespace talm
