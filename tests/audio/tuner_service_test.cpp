#include "audio/tuner_service.h"

#include <gtest/gtest.h>

#include <cmath>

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
