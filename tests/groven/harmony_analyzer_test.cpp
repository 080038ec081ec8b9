/*
 * The first test checks chord identification alone, as a function from a set of pitch classes to
 * quality, root and confidence. The others drive an analyzer that carries relay states, a
 * timestamp and a history from one call to the next, so the order of the calls within a test
 * matters. Time comes from a fake clock wherever a limit is tested, which lets a test step to
 * either side of it exactly.
 */
#include "groven/harmony_analyzer.h"

#include <set>

#include <gtest/gtest.h>

#include "groven/fake_clock.h"

namespace talm {
namespace {

using testing::FakeClock;

// Sets bit n for pitch class n, so {0, 4, 7} gives 1 + 16 + 128 = 145. Order and repeats make no
// difference. The cast is there because the OR yields a wider type than the mask.
PitchClassMask classes(std::initializer_list<int> pcs) {
  PitchClassMask m = 0;
  for (int pc : pcs) m = static_cast<PitchClassMask>(m | (1u << pc));
  return m;
}

TEST(HarmonyAnalyzer, IdentifiesChords) {
  struct Case {
    std::initializer_list<int> pcs;
    ChordQuality quality;
    std::optional<int> root;
    double confidence;
  };
  // In {0, 4, 7, 2} three of the four classes belong to the triad, matching the expected 0.75. A
  // lone third gets 0.6, and its root may lie past the octave: from 11 up to 2 is three semitones,
  // a minor third on 11. A bare fifth or a single note names no chord and has no root.
  const Case cases[] = {
      {{0, 4, 7}, ChordQuality::MAJOR, 0, 1.0},
      {{0, 4, 7, 2}, ChordQuality::MAJOR, 0, 0.75},
      {{0, 4, 7, 10}, ChordQuality::DOMINANT, 0, 1.0},
      {{0, 3, 6, 9}, ChordQuality::SUBDOMINANT, 0, 1.0},  // lowest root of four equal ones
      {{0, 3, 7}, ChordQuality::MINOR, 0, 1.0},
      {{0, 4, 7, 11}, ChordQuality::MAJOR, 0, 1.0},  // major seventh before the triads
      {{9, 0, 4, 7}, ChordQuality::MAJOR, 0, 1.0},   // C6 and Am7 tie: C examined first
      {{0, 4}, ChordQuality::MAJOR, 0, 0.6},
      {{11, 2}, ChordQuality::MINOR, 11, 0.6},
      {{0, 7}, ChordQuality::UNDEFINED, std::nullopt, 0.0},
      {{5}, ChordQuality::UNDEFINED, std::nullopt, 0.0},
  };
  for (const Case& c : cases) {
    const ChordIdentity chord = identify_chord(classes(c.pcs));
    EXPECT_EQ(chord.quality, c.quality) << chord_quality_text(c.quality);
    EXPECT_EQ(chord.root, c.root);
    EXPECT_DOUBLE_EQ(chord.confidence, c.confidence);
  }
}

TEST(HarmonyAnalyzer, MajorChordEnergizesZAndBlocksChanges) {
  FakeClock clock;
  GrovenHarmonyAnalyzer analyzer(clock.function());
  const auto major = analyzer.analyze_current_harmony(std::set<int>{60, 64, 67});
  EXPECT_EQ(major.root_name(), "C");
  EXPECT_TRUE(analyzer.z_relay_energized);
  // Three seconds is well past the one-second wait tested below, so the refusal comes from the
  // full confidence of the chord and not from the time.
  clock.advance(3.0);
  EXPECT_FALSE(analyzer.should_allow_field_change(major));  // too definite

  // The minor chord switches Z off and renews its timestamp.
  const auto minor = analyzer.analyze_current_harmony(std::set<int>{60, 63, 67});
  EXPECT_FALSE(analyzer.z_relay_energized);
  EXPECT_DOUBLE_EQ(analyzer.z_relay_timestamp, clock.now());
  // The same chord with its confidence lowered to 0.6, so that only the time since the renewal
  // decides: refused after 0.99 s, allowed after 1.01 s.
  HarmonicContext vague = minor;
  vague.confidence = 0.6;
  clock.advance(0.99);
  EXPECT_FALSE(analyzer.should_allow_field_change(vague));  // within 1 s of the renewal
  clock.advance(0.02);
  EXPECT_TRUE(analyzer.should_allow_field_change(vague));
  // Asked at the same moment with its own confidence of 1.0, the minor chord is still refused.
  EXPECT_FALSE(analyzer.should_allow_field_change(minor));
}

TEST(HarmonyAnalyzer, WeakChordRenewsZOnlyAfterHalfTheHysteresis) {
  FakeClock clock;
  GrovenHarmonyAnalyzer analyzer(clock.function());
  const std::set<int> minor_third{60, 63};
  analyzer.analyze_current_harmony(minor_third);
  const double first = clock.now();
  EXPECT_FALSE(analyzer.z_relay_energized);
  EXPECT_EQ(analyzer.last_chord_quality, ChordQuality::MINOR);
  // Exactly half of the 2.5 s hysteresis, which is not yet enough: the old timestamp stays. A
  // hundredth of a second more renews it.
  clock.advance(1.25);
  analyzer.analyze_current_harmony(minor_third);
  EXPECT_DOUBLE_EQ(analyzer.z_relay_timestamp, first);
  clock.advance(0.01);
  analyzer.analyze_current_harmony(minor_third);
  EXPECT_DOUBLE_EQ(analyzer.z_relay_timestamp, clock.now());
}

TEST(HarmonyAnalyzer, ZHoldsThroughUnclearHarmonyForTheHysteresisTime) {
  FakeClock clock;
  GrovenHarmonyAnalyzer analyzer(clock.function());
  analyzer.analyze_current_harmony(std::set<int>{60, 64, 67});
  // The fifth is no chord, so it does not renew the hold. Z is still on 2.49 s after the major
  // chord and drops at 2.5 s, when the remembered quality is cleared too.
  clock.advance(2.49);
  analyzer.analyze_current_harmony(std::set<int>{60, 67});  // a bare fifth
  EXPECT_TRUE(analyzer.z_relay_energized);
  clock.advance(0.01);
  analyzer.analyze_current_harmony(std::set<int>{60, 67});
  EXPECT_FALSE(analyzer.z_relay_energized);
  EXPECT_EQ(analyzer.last_chord_quality, std::nullopt);
}

TEST(HarmonyAnalyzer, PyFollowsTheNumberOfFifths) {
  GrovenHarmonyAnalyzer analyzer;
  // These five classes hold four fifths, C-G, G-D, D-A and A-E, and PY stays off. Without the E
  // three are left, and PY goes on.
  analyzer.analyze_current_harmony(std::set<int>{60, 67, 62, 69, 64});  // C G D A E
  EXPECT_FALSE(analyzer.py_relay_energized);
  EXPECT_EQ(analyzer.enharmonic_preference, EnharmonicPreference::TEMPERED);
  analyzer.analyze_current_harmony(std::set<int>{60, 67, 62, 69});  // C G D A
  EXPECT_TRUE(analyzer.py_relay_energized);
  EXPECT_EQ(analyzer.enharmonic_preference, EnharmonicPreference::PYTHAGOREAN);
}

TEST(HarmonyAnalyzer, EmptySetChangesNothingAndHistoryKeepsTheLastTen) {
  FakeClock clock;
  GrovenHarmonyAnalyzer analyzer(clock.function());
  analyzer.analyze_current_harmony(std::set<int>{60, 64, 67});
  // No keys give a neutral context at confidence 0.5. Z stays on and nothing is added to the
  // history.
  const auto empty = analyzer.analyze_current_harmony(std::set<int>{});
  EXPECT_EQ(empty.chord_quality, ChordQuality::UNDEFINED);
  EXPECT_DOUBLE_EQ(empty.confidence, 0.5);
  EXPECT_TRUE(analyzer.z_relay_energized);
  EXPECT_EQ(analyzer.history_size(), 1u);

  // With the triad this makes thirteen analyses, so the oldest three fall out: the triad and
  // classes 0 and 1. Index 0 is then the oldest one kept, class 2, and index 9 the newest, class
  // 11.
  for (int i = 0; i < 12; ++i) {
    clock.advance(0.01);
    analyzer.analyze_current_harmony(std::set<int>{60 + i});
  }
  ASSERT_EQ(analyzer.history_size(), 10u);
  EXPECT_EQ(analyzer.history_at(0).active_pitch_classes, classes({2}));
  EXPECT_EQ(analyzer.history_at(9).active_pitch_classes, classes({11}));
}

}  // namespace
}  // namespace talm
