/*
 * Feeds hand-made tuner reports into a TunerViewModel and checks the readout texts, the
 * highlighted note, the trace, the pixel geometry and the intonation suggested from collected
 * samples. The fixture holds an A4 value and twelve deviations that the view reads through two
 * callbacks, so a test can retune an existing view by writing to them. Time is handed in as a
 * plain number with each report, so no test has to sleep. The last two tests exercise free
 * functions that rework a suggestion or a map of learned offsets.
 */
#include "audio/tuner_view_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "i18n/messages.h"

namespace talm {
namespace {

// Each semitone multiplies the frequency by 2^(1/12), so note 81 gives 880 Hz and note 60 about
// 261.63 Hz.
double equal(int m, double a4 = 440.0) {
  return a4 * std::exp2((m - 69) / 12.0);
}

// The report says A and 69 whatever the frequency is, so tests with other pitches pass only if the
// view works from frequency_hz. The averaged value fills both cents fields.
TunerReport measured(double hz, double averaged = 0.0) {
  TunerReport r;
  r.silent = false;
  r.note = "A";
  r.midi = 69;
  r.frequency_hz = hz;
  r.cents = averaged;
  r.averaged_cents = averaged;
  return r;
}

struct EqualView : ::testing::Test {
  double a4 = 440.0;
  // Declared before the view, as is a4, so both exist before a callback can read them.
  std::vector<double> targets = std::vector<double>(12);  // deviations by pitch class
  TunerViewModel view{
      [this](int m) {
        // The double modulo keeps the index within 0 to 11 for negative notes too: -1 gives 11,
        // not -1.
        return equal(m, a4) *
               std::exp2(targets[static_cast<std::size_t>(((m % 12) + 12) % 12)] / 1200.0);
      },
      [this] { return a4; }};
};

TEST_F(EqualView, ReadoutsOfA441HzTone) {
  EXPECT_EQ(view.apply(measured(441.0), 0.0), TunerViewModel::Outcome::shown);
  const auto& r = view.readout();
  EXPECT_EQ(r.note, "A4");
  EXPECT_EQ(r.hz, "441.0");
  EXPECT_EQ(r.ref_hz, "440.0");
  EXPECT_EQ(r.ref_cents, "+0.0");
  // 1200 * log2(441 / 440) is 3.93 cents.
  EXPECT_EQ(r.deviation, "+3.9");
  EXPECT_EQ(r.inharmonicity, "—") << "a harmonic tone";
  EXPECT_EQ(view.highlighted(), 69);
  // The dial moves a quarter of the way from 60 towards 69.0393 at response 0.25.
  EXPECT_NEAR(view.dial_position(), 60.0 + 0.25 * (69.0 + 3.93 / 100.0 - 60.0), 1e-3);

  targets[9] = -5.0;  // A flattened in the tuning: the reference follows it
  view.apply(measured(441.0), 0.1);
  EXPECT_EQ(view.readout().ref_cents, "-5.0");
  // Measured against the lowered reference: 3.93 - (-5.0) = 8.93 cents.
  EXPECT_EQ(view.readout().deviation, "+8.9");

  TunerReport string = measured(441.0);
  string.inharmonicity = 3.24e-4;  // a piano string's B
  view.apply(string, 0.2);
  EXPECT_EQ(view.readout().inharmonicity, "3.2e-04");
}

TEST_F(EqualView, TheHighlightHoldsAgainstANeighbourWithinHalfTheHitThreshold) {
  // 52 cents above A4 is 48 below its upper neighbour, so note 70 is nearer by 4 cents. That is
  // too little to take the highlight from 69, while a highlight already on 70 stays there.
  const double above_a4_by_52 = equal(69) * std::exp2(52.0 / 1200.0);
  struct Case {
    int highlighted_before;
    int expected;
  };
  for (const Case c : {Case{69, 69}, Case{70, 70}}) {
    // A new view for each case, so that no highlight is carried over from the case before.
    TunerViewModel fresh([](int m) { return equal(m); }, [] { return 440.0; });
    fresh.apply(measured(equal(c.highlighted_before)), 0.0);
    ASSERT_EQ(fresh.highlighted(), c.highlighted_before);
    fresh.apply(measured(above_a4_by_52), 0.01);
    EXPECT_EQ(fresh.highlighted(), c.expected) << "before " << c.highlighted_before;
  }
}

TEST_F(EqualView, OutsideTheRangeAndSilenceAndPause) {
  view.apply(measured(441.0), 0.0);
  // A copy, because the later calls to apply may change the view's own readout.
  const TunerReadout before = view.readout();
  const auto trace_before = view.trace().size();
  // Note 84 lies above the default highest note, 77. The result must leave both the readout and
  // the trace as they were.
  EXPECT_EQ(view.apply(measured(equal(84)), 0.1), TunerViewModel::Outcome::outside_range);  // C6
  EXPECT_EQ(view.readout().deviation, before.deviation);
  EXPECT_EQ(view.trace().size(), trace_before);

  view.listening = false;
  EXPECT_EQ(view.apply(measured(equal(60)), 0.2), TunerViewModel::Outcome::paused);
  EXPECT_EQ(view.readout().note, "A4");
  EXPECT_EQ(view.trace().size(), trace_before);

  // Silence is reported even while listening is off, and unlike a pause it blanks the readings.
  EXPECT_EQ(view.apply(TunerReport{}, 0.3), TunerViewModel::Outcome::silence);
  EXPECT_EQ(view.readout().hz, "—");
  EXPECT_EQ(view.readout().deviation, "—");
}

TEST_F(EqualView, TheTickMarkNeedsTheLockTimeInsideTheHitBand) {
  view.apply(measured(441.0, 4.0), 0.0);
  // The wait began at 0.0: after 0.29 it is still too short, after 0.31 it is enough.
  view.apply(measured(441.0, 4.0), 0.29);
  EXPECT_FALSE(view.readout().locked);
  view.apply(measured(441.0, 4.0), 0.31);
  EXPECT_TRUE(view.readout().locked);
  // The locked text shows the averaged 4.0 cents, not the 3.93 that 441 Hz alone would give.
  EXPECT_EQ(view.readout().deviation, "+4.0 ✓");
  view.apply(measured(441.0, 12.0), 0.35);  // a swing outside restarts the wait
  view.apply(measured(441.0, 4.0), 0.40);
  // Counted from the return into the band at 0.40, this is only 0.25; the report at 0.71 makes it
  // 0.31.
  view.apply(measured(441.0, 4.0), 0.65);
  EXPECT_FALSE(view.readout().locked);
  view.apply(measured(441.0, 4.0), 0.71);
  EXPECT_TRUE(view.readout().locked);
}

TEST_F(EqualView, RangeAndGrid) {
  EXPECT_EQ(view.lowest(), 41);
  EXPECT_EQ(view.highest(), 77);
  EXPECT_EQ(view.centre(), 59.0);
  EXPECT_EQ(view.half_width_octaves(), 1.5);
  // y grows downwards, so the lowest note is at the bottom. 36 semitones over 450 px make 12.5 px
  // each.
  EXPECT_DOUBLE_EQ(view.y_of_note(41, 450), 450.0);
  EXPECT_DOUBLE_EQ(view.y_of_note(77, 450), 0.0);
  EXPECT_NEAR(view.y_of_note(59, 450), 225.0, 1e-9);
  // Zero has no logarithm, so it is placed at mid-height.
  EXPECT_EQ(view.y_of_frequency(0.0, 450), 225.0);
  EXPECT_EQ(view.y_of_frequency(1e6, 450), 0.0) << "clipped";

  // Lines sit at the tuned frequencies: a flattened A moves its line down.
  const double y_before = view.y_of_note(69, 450);
  targets[9] = -50.0;
  EXPECT_NEAR(view.y_of_note(69, 450) - y_before, 450.0 * 50.0 / 3600.0, 1e-9);
  // With A lowered by 50 cents the line of 68 is only 6.25 px below it, so a point 3 px down is
  // still nearer to 69, by a quarter of a pixel.
  EXPECT_EQ(view.grid_note_near(view.y_of_note(69, 450) + 3.0, 450), 69);
  EXPECT_EQ(view.grid_note_near(view.y_of_note(60, 450) + 6.0, 450), 60);

  view.set_highest(41);
  EXPECT_EQ(view.highest(), 42) << "a highest note at the lowest becomes lowest + 1";
  view.set_lowest(50);
  EXPECT_EQ(view.highest(), 51);
  // Only notes 50 and 51 are in range now, at the bottom and top edges, each 225 px away.
  EXPECT_EQ(view.grid_note_near(225.0, 450), std::nullopt) << "no line within 10 px";
}

TEST_F(EqualView, DraggingTheA4LineUpBySemitoneGivesStepNineAThousand) {
  view.set_lowest(57);
  view.set_highest(81);  // two octaves
  const double h = 480.0;
  const double start = view.y_of_note(69, h);
  const double semitone_px = h / 24.0;
  // Without a tonic, A is step 9 at 900 cents; one semitone upwards, which is a smaller y, makes
  // 1000.
  auto target = view.drag_target(69, equal(69), start, start - semitone_px, h, std::nullopt);
  EXPECT_EQ(target.step, 9);
  EXPECT_NEAR(target.target, 1000.0, 1e-9);
  // With tonic D, A is step 7; 5 cents up.
  target = view.drag_target(69, equal(69), start, start - semitone_px / 20.0, h, 2);
  EXPECT_EQ(target.step, 7);
  EXPECT_NEAR(target.target, 705.0, 1e-9);
}

TEST_F(EqualView, SuggestedIntonation) {
  EXPECT_EQ(std::get<std::string>(view.suggest_intonation(std::nullopt)),
            _("tuner_nothing_to_analyse"));
  // Four samples are enough to analyse something but too few for a suggestion, so the message
  // differs from the one for an empty trace.
  for (int i = 0; i < 4; ++i) view.apply(measured(440.0), i * 0.02);
  EXPECT_EQ(std::get<std::string>(view.suggest_intonation(std::nullopt)),
            _("tuner_too_few_samples"));

  // Five samples each of A4 at +0 and E5 a pure fifth above (1.955 cents sharp), tonic A.
  view.clear_trace();
  const double e5 = 440.0 * 1.5;
  for (int i = 0; i < 6; ++i) {
    view.apply(measured(440.0), 1.0 + i * 0.02);
    view.apply(measured(e5), 2.0 + i * 0.02);
  }
  const auto result = view.suggest_intonation(9);
  const auto& suggestion = std::get<TunerViewModel::Suggestion>(result);
  EXPECT_NEAR(suggestion.a4_hz, 440.0, 1e-9);
  EXPECT_NEAR(suggestion.offsets.at(9), 0.0, 1e-9);
  // A pure fifth is 701.955 cents against 700 in equal temperament. The offsets are keyed by pitch
  // class, so E is 4.
  EXPECT_NEAR(suggestion.offsets.at(4), 1.955, 1e-3);
  // The suggested range runs from the lowest to the highest note heard, A4 to E5.
  EXPECT_EQ(suggestion.lowest, 69);
  EXPECT_EQ(suggestion.highest, 76);
}

// Played at 444.5 Hz while A4 stays at 442: the offsets carry the
// difference, so that the notes keep the pitches they were played at.
TEST(LearnedOffsets, KeepingA4MovesTheOffsetsByTheDetectedDifference) {
  TunerViewModel::Suggestion played;
  played.a4_hz = 444.5;
  played.offsets = {{9, 0.0}, {4, 1.955}};
  played.lowest = 69;
  played.highest = 76;
  const auto kept = suggestion_keeping_a4(played, 442.0);
  // About 9.76 cents, so E goes from 1.955 to about 11.72.
  const double difference = 1200.0 * std::log2(444.5 / 442.0);
  EXPECT_EQ(kept.a4_hz, 442.0);
  EXPECT_NEAR(kept.offsets.at(9), difference, 1e-9);
  EXPECT_NEAR(kept.offsets.at(4), 1.955 + difference, 1e-9);
  EXPECT_EQ(kept.lowest, 69);
  // Same A4: nothing moves.
  EXPECT_EQ(suggestion_keeping_a4(played, 444.5).offsets, played.offsets);
}

TEST(LearnedOffsets, TheTonicBecomesZeroAndTheOthersFollow) {
  std::vector<double> equal_targets;
  for (int i = 0; i < 12; ++i) equal_targets.push_back(100.0 * i);
  std::map<int, double> offsets = {{0, 3.0}, {7, 5.0}};
  // The tonic's own 3.0 is taken off every entry: class 7 becomes 5.0 - 3.0 = 2.0 and its target
  // 702.
  const auto targets = targets_with_learned_offsets(equal_targets, offsets, 0);
  EXPECT_EQ(targets[0], 0.0);
  EXPECT_EQ(targets[7], 702.0);
  EXPECT_EQ(offsets.at(7), 2.0) << "the caller's map is shifted";
  EXPECT_EQ(targets[4], 400.0) << "steps not in the map keep their targets";

  // Tonic D: class 9 (A) is step 7; a value beyond 100 cents is limited.
  std::map<int, double> wide = {{9, -130.0}};
  // -130 is held at -100, which puts step 7 at 700 - 100 = 600.
  EXPECT_EQ(targets_with_learned_offsets(equal_targets, wide, 2)[7], 600.0);
}

}  // namespace
}  // namespace talm
