#include "audio/tuner_service.h"

#include <gtest/gtest.h>

#include <cmath>

#include "performances.h"
#include "synthetic_tones.h"

namespace talm {
namespace {

constexpr double SR = 44100.0;

double equal(int m) {
  return 440.0 * std::exp2((m - 69) / 12.0);
}

struct Rig {
  Rig() : tuner(equal, [] { return 440.0; }) {
    tuner.set_listener([this](const TunerReport& r) { reports.push_back(r); });
  }
  // Feeds `seconds` of samples hop by hop, the clock advancing with them.
  void feed(const std::vector<float>& x) {
    for (std::size_t at = 0; at + 256 <= x.size(); at += 256) {
      tuner.analyse(std::span(x).subspan(at, 256), clock);
      clock += 256.0 / SR;
    }
  }
  TunerService tuner;
  std::vector<TunerReport> reports;
  double clock = 1000.0;
};

TEST(TunerService, SilenceIsReportedEveryHopFromTheStart) {
  Rig rig;
  rig.feed(std::vector<float>(256 * 10, 0.0f));
  ASSERT_EQ(rig.reports.size(), 10u);
  for (const auto& r : rig.reports) EXPECT_TRUE(r.silent);
}

TEST(TunerService, ReadsATuneAgainstTheNearestNoteOfTheTuning) {
  struct Case {
    double hz;
    int midi;
    const char* note;
  };
  const Case cases[] = {
      {440.0, 69, "A"}, {441.0, 69, "A"},  {440.0 * std::exp2(55.0 / 1200.0), 70, "A#"},
      {82.41, 40, "E"}, {1318.5, 88, "E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    Rig rig;
    rig.feed(testing::make_tone({.hz = c.hz, .harmonics = 4, .amplitude = 0.3}, SR, 44100));
    ASSERT_FALSE(rig.reports.empty());
    const TunerReport& last = rig.reports.back();
    ASSERT_FALSE(last.silent);
    EXPECT_EQ(last.midi, c.midi);
    EXPECT_EQ(last.note, c.note);
    EXPECT_NEAR(last.cents, 1200.0 * std::log2(c.hz / equal(c.midi)), 0.05);
    EXPECT_NEAR(last.averaged_cents, last.cents, 0.05);
    EXPECT_DOUBLE_EQ(last.reference_hz, equal(c.midi));
  }
}

TEST(TunerService, AShortDipIsMeasuredThroughAndALongOneIsSilence) {
  Rig rig;
  const auto tone = testing::make_tone({.hz = 330.0, .amplitude = 0.3}, SR, 22050);
  rig.feed(tone);
  // 0.06 s of quiet: still measured, no silence report.
  rig.reports.clear();
  rig.feed(std::vector<float>(2646, 0.0f));
  for (const auto& r : rig.reports) EXPECT_FALSE(r.silent);
  // Beyond 0.12 s: silence.
  rig.feed(std::vector<float>(8820, 0.0f));
  ASSERT_FALSE(rig.reports.empty());
  EXPECT_TRUE(rig.reports.back().silent);
}

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<float> tone(double hz, double seconds) {
  return testing::make_tone({.hz = hz, .harmonics = 4, .amplitude = 0.3}, SR,
                            static_cast<std::size_t>(seconds * SR));
}

// What the tuner shows from a new note on: never a wrong name, nothing
// outside its range, the right name soon after the onset, and the note held.
TEST(TunerService, ShowsANoteOnlyOnceItHoldsAndNeverAWrongName) {
  testing::Performance piano;
  piano.timbre = testing::Timbre::piano;
  piano.events = {{45}};
  piano.seconds_per_event = 1.0;
  testing::Performance violin;
  violin.timbre = testing::Timbre::violin;
  violin.events = {{69}};
  violin.seconds_per_event = 12.0 / 5.5;  // whole swings of the vibrato
  struct Case {
    const char* what;
    std::vector<float> x;
    double onset_s;   // where the last note begins
    int midi;         // the only note to show after the onset; 0: none at all
    double within_s;  // shown that soon after the onset
    int midi_before;  // the only note allowed before it
    bool steady;      // a steady pitch: within 1 cent 150 ms after the onset
  };
  const Case cases[] = {
      {"from silence to 110 Hz", joined(std::vector<float>(4410, 0.0f), tone(110.0, 0.6)), 0.1, 45,
       0.06, 0, true},
      {"441 Hz, then 110 Hz with no gap", joined(tone(441.0, 0.5), tone(110.0, 0.6)), 0.5, 45, 0.15,
       69, false},
      {"41.2 Hz, below the range", joined(std::vector<float>(4410, 0.0f), tone(41.2, 0.6)), 0.1, 0,
       0.0, 0, false},
      {"a piano's A2", testing::perform(piano), 0.0, 45, 0.06, 0, true},
      {"a sine, which has no partials to fit",
       testing::make_tone({.hz = 110.0, .amplitude = 0.3}, SR, 22050), 0.0, 45, 0.06, 0, true},
      {"a violin's A4 with vibrato", testing::perform(violin), 0.0, 69, 0.06, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    const double start = rig.clock;
    rig.tuner.avg_window_ms = 1000.0;
    std::vector<double> times;
    rig.tuner.set_listener([&](const TunerReport& r) {
      rig.reports.push_back(r);
      times.push_back(rig.clock - start);
    });
    rig.feed(c.x);
    double first_shown = -1.0;
    for (std::size_t i = 0; i < rig.reports.size(); ++i) {
      const auto& r = rig.reports[i];
      if (r.silent) continue;
      const bool after = times[i] >= c.onset_s;
      if (after && r.midi == c.midi && first_shown < 0.0) first_shown = times[i] - c.onset_s;
      if (r.midi != c.midi && !(r.midi == c.midi_before && c.midi_before != 0)) {
        ADD_FAILURE() << "showed " << r.midi << " at " << times[i] << " s";
        break;
      }
    }
    if (c.midi == 0) continue;
    if (c.steady) {
      // The last reading more than a cent off ends the settling.
      double settled_s = 0.0;
      for (std::size_t i = 0; i < rig.reports.size(); ++i) {
        const auto& r = rig.reports[i];
        if (times[i] >= c.onset_s && (r.silent || std::abs(r.cents) > 1.0)) {
          settled_s = times[i] - c.onset_s;
        }
      }
      EXPECT_LE(settled_s, 0.15);
    }
    EXPECT_GE(first_shown, 0.0);
    EXPECT_LE(first_shown, c.within_s);
    ASSERT_FALSE(rig.reports.back().silent);
    // Settled (a piano's stiff strings read from their fundamental), and
    // the vibrato averaged out.
    EXPECT_NEAR(rig.reports.back().cents, 0.0, c.midi == 45 ? 1.0 : 16.0);
    EXPECT_NEAR(rig.reports.back().averaged_cents, 0.0, 0.5);
  }
}

TEST(TunerService, ResponsivenessSetsSmoothingAndReportInterval) {
  TunerService tuner(equal, [] { return 440.0; });
  EXPECT_NEAR(tuner.get_responsiveness(), 33.33, 0.01);
  EXPECT_DOUBLE_EQ(tuner.listener_interval_ms(), 15.0);
  struct Case {
    double percent, alpha, interval;
  };
  for (const Case c : {Case{0, 0.03, 40}, Case{100, 0.3, 10}, Case{-5, 0.03, 40},
                       Case{250, 0.3, 10}, Case{50, 0.165, 25}}) {
    tuner.set_responsiveness(c.percent);
    EXPECT_NEAR(tuner.smoothing_alpha(), c.alpha, 1e-12) << c.percent;
    EXPECT_NEAR(tuner.listener_interval_ms(), c.interval, 1e-12) << c.percent;
  }
}

TEST(TunerService, TheChosenChannelIsCopiedAndLimitedToTheStream) {
  const float interleaved[] = {1, 2, 3, 4, 11, 12, 13, 14};  // two frames of four channels
  float out[2] = {};
  TunerService::copy_channel(interleaved, 2, 4, 3, out);
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], 13.0f);
  TunerService::copy_channel(interleaved, 2, 4, 9, out);
  EXPECT_EQ(out[0], 4.0f);
  EXPECT_EQ(out[1], 14.0f);
}

}  // namespace
}  // namespace talm
