// The tuning strategies and their factory, against values worked out by hand
// from the Groven table, the just targets and the catalogue.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tuning/adaptive_tuner.h"
#include "tuning/groven_tuning.h"
#include "tuning/note_names.h"
#include "tuning/strategies/tuning_factory.h"

namespace talm {
namespace {

constexpr int SM = 0, Z = 1, SH = 2;

double groven(std::string_view name, int variant) {
  return groven_row(name)[variant];
}

template <class Fn>
std::string error_of(Fn&& fn) {
  try {
    fn();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TuningProfile, FrequencyIsA4TimesTheStepAndTheOffset) {
  const TuningProfile equal("12-TET", 440.0, std::vector<double>(12, 0.0));
  EXPECT_DOUBLE_EQ(equal.get_frequency(69), 440.0);
  EXPECT_NEAR(equal.get_frequency(60), 261.6256, 1e-4);

  std::vector<double> offsets(12, 0.0);
  offsets[4] = -13.686;
  const TuningProfile e_low("E low", 442.0, offsets);
  EXPECT_NEAR(e_low.get_frequency(64), 442.0 * std::exp2(-5 / 12.0) * std::exp2(-13.686 / 1200),
              1e-9);
  EXPECT_EQ(e_low.get_offset_cents(-8), -13.686);  // -8 is an E too
}

TEST(TuningProfile, RefusesAWrongCountOrA4) {
  EXPECT_EQ(error_of([] { TuningProfile("x", 440.0, std::vector<double>(11, 0.0)); }),
            "offsets_cents must have 12 values, got 11");
  EXPECT_EQ(error_of([] { TuningProfile("x", 0.0, std::vector<double>(12, 0.0)); }),
            "a4_hz must be positive, got 0.0");
  EXPECT_EQ(error_of([] { TuningProfile("x", -5.5, std::vector<double>(12, 0.0)); }),
            "a4_hz must be positive, got -5.5");
  EXPECT_NE(error_of([] { TuningProfile("x", std::nan(""), std::vector<double>(12, 0.0)); }),
            "(no error)");
}

TEST(TuningProfile, TransposingMovesThePatternFromItsOwnTonic) {
  std::vector<double> offsets(12, 0.0);
  offsets[0] = 1.0;
  const TuningProfile p("Mine", 441.0, offsets, std::nullopt, {{"by", "me"}});

  const TuningProfile d = p.transpose_to_tonic("D");
  std::vector<double> expected(12, 0.0);
  expected[2] = 1.0;
  EXPECT_EQ(std::vector<double>(d.offsets_cents().begin(), d.offsets_cents().end()), expected);
  EXPECT_EQ(d.tonic(), "D");
  EXPECT_EQ(d.name(), "Mine (D)");
  EXPECT_EQ(d.a4_hz(), 441.0);
  EXPECT_EQ(d.metadata().at("by"), "me");

  // From D to A is seven steps up: the 1.0 lands on A.
  const TuningProfile a = d.transpose_to_tonic("A");
  EXPECT_EQ(a.offsets_cents()[9], 1.0);
  EXPECT_EQ(a.name(), "Mine (D) (A)");

  EXPECT_EQ(error_of([&] { p.transpose_to_tonic("H"); }), "Invalid tonic: H");
}

TEST(TuningProfile, DictionaryRoundTrip) {
  std::vector<double> offsets(12, 0.0);
  offsets[7] = 2.0;
  const TuningProfile p("Mine", 442.0, offsets, "G", {{"source", "test"}});
  const auto dict = p.to_dict();
  EXPECT_EQ(dict.dump(),
            R"({"name":"Mine","a4_hz":442.0,"offsets_cents":[0.0,0.0,0.0,0.0,0.0,0.0,0.0,2.0,)"
            R"(0.0,0.0,0.0,0.0],"tonic":"G","metadata":{"source":"test"}})");
  const TuningProfile back = TuningProfile::from_dict(dict);
  EXPECT_EQ(back.to_dict(), dict);

  // "tonic" and "metadata" may be missing.
  const auto bare = TuningProfile::from_dict(
      {{"name", "Bare"}, {"a4_hz", 440.0}, {"offsets_cents", std::vector<double>(12, 0.0)}});
  EXPECT_EQ(bare.tonic(), std::nullopt);
  EXPECT_TRUE(bare.metadata().empty());
  EXPECT_THROW(TuningProfile::from_dict(
                   {{"name", "Short"}, {"a4_hz", 440.0}, {"offsets_cents", {1.0, 2.0}}}),
               std::invalid_argument);
}

TEST(TuningContext, ClassesAndPairs) {
  TuningContext context;
  context.active_notes = {60, 64, 76, -1};
  context.active_note_contexts = {{64, NoteContext{0, 1.5}}, {67, std::nullopt}};
  EXPECT_EQ(context.get_active_note_classes(), (std::set<int>{0, 4, 11}));
  const auto pairs = context.get_active_pairs();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::string_view, int>{"E", 0}));
  EXPECT_EQ(pairs[1], (std::pair<std::string_view, int>{"G", 1}));
}

TEST(GrovenTuning, ChoosesRelativeToTheTonicForPureIntervals) {
  // Tonic C at its middle variant: each class takes the variant nearest its
  // just interval above C. F# is a tie between middle and high; the earlier wins.
  const int expected[12] = {Z, SH, Z, SH, SM, Z, Z, Z, SH, SM, SH, Z};
  GrovenTuning strategy;
  TuningContext context;
  context.tonic = "C";
  context.pitch_field = "C-major";  // not a field: the tonic's three fields decide
  for (int c = 0; c < 12; ++c) {
    const std::string_view name = note_names[c];
    EXPECT_DOUBLE_EQ(strategy.calculate_offset(c, context), groven(name, expected[c])) << name;
    EXPECT_EQ(strategy.remembered_variant(c), expected[c]) << name;
  }
  EXPECT_NEAR(groven("E", SM), -13.6862864, 1e-6);
}

TEST(GrovenTuning, KeepsAChoiceWhileItStaysAllowed) {
  GrovenTuning strategy;
  TuningContext c_tonic;
  c_tonic.tonic = "C";
  c_tonic.pitch_field = "C-dur";  // E: every variant
  ASSERT_DOUBLE_EQ(strategy.calculate_offset(4, c_tonic), groven("E", SM));

  // Relative to A the middle E would make the pure fifth, but the choice stays.
  TuningContext a_tonic = c_tonic;
  a_tonic.tonic = "A";
  EXPECT_DOUBLE_EQ(GrovenTuning().calculate_offset(4, a_tonic), groven("E", Z));
  EXPECT_DOUBLE_EQ(strategy.calculate_offset(4, a_tonic), groven("E", SM));

  // A field that does not allow the low E forces a new choice ...
  TuningContext d_field;
  d_field.pitch_field = "D-dur";  // E: middle or high
  EXPECT_DOUBLE_EQ(strategy.calculate_offset(4, d_field), groven("E", Z));
  // ... and a new field or a reset forgets every choice.
  strategy.set_pitch_field("F#-dur");
  EXPECT_EQ(strategy.remembered_variant(4), std::nullopt);
  EXPECT_DOUBLE_EQ(strategy.calculate_offset(4, TuningContext{}), groven("E", SM));  // own field
  strategy.reset();
  EXPECT_EQ(strategy.remembered_variant(4), std::nullopt);
}

TEST(GrovenTuning, ChoosesFromTheSoundingNotesWithoutATonic) {
  // With the low E and the middle G sounding, the middle C makes the pure
  // major third (400 - 13.686) and the pure fifth (700 + 1.711) up to them;
  // the low or high C would miss both by 20.5 cents.
  GrovenTuning strategy;
  TuningContext context;
  context.active_note_contexts = {{64, NoteContext{SM, 0.0}}, {67, NoteContext{Z, 0.1}}};
  EXPECT_DOUBLE_EQ(strategy.calculate_offset(0, context), groven("C", Z));
  // No tonic and no note contexts: the first allowed variant.
  GrovenTuning fresh;
  TuningContext c_field;
  c_field.pitch_field = "C-dur";
  EXPECT_DOUBLE_EQ(fresh.calculate_offset(6, c_field), groven("F#", SH));  // only Sh allowed
}

TEST(GrovenTuning, ProfileShowsTheRememberedVariants) {
  GrovenTuning strategy("C-dur", 442.0);
  TuningContext context;
  context.tonic = "C";
  strategy.calculate_offset(4, context);
  const TuningProfile profile = strategy.get_profile();
  EXPECT_EQ(profile.name(), "Groven Schismatic");
  EXPECT_EQ(profile.a4_hz(), 442.0);
  EXPECT_EQ(profile.offsets_cents()[4], groven("E", SM));
  EXPECT_EQ(profile.offsets_cents()[2], groven("D", Z));  // none remembered: middle
  EXPECT_EQ(profile.metadata().at("pitch_field"), "C-dur");
  EXPECT_EQ(profile.metadata().at("variants_per_note"), "3");
}

TEST(ConsonanceTuning, NoOrOneNoteIsAtEqualTemperament) {
  for (const std::string strictness : {"total", "mild"}) {
    ConsonanceTuning strategy(strictness);
    TuningContext none;
    EXPECT_EQ(strategy.calculate_offset(0, none), 0.0) << strictness;
    TuningContext one;
    one.active_notes = {4};
    EXPECT_NEAR(strategy.calculate_offset(4, one), 0.0, 1e-9) << strictness;
  }
  EXPECT_EQ(error_of([] { ConsonanceTuning("loose"); }),
            "strictness must be 'total' or 'mild', got 'loose'");
}

TEST(ConsonanceTuning, StrictChordIsPureAndCentredOnEqualTemperament) {
  ConsonanceTuning strategy("total", 440.0);
  TuningContext context;
  context.active_notes = {0, 4, 7};
  const double c = strategy.calculate_offset(0, context);
  const double e = strategy.calculate_offset(4, context);
  const double g = strategy.calculate_offset(7, context);
  EXPECT_NEAR(c + e + g, 0.0, 1e-9);
  // The third lands near just (386 = 400 - 14), the fifth near 702.
  EXPECT_NEAR(e - c, -14.0, 1.5);
  EXPECT_NEAR(g - c, 2.0, 1.5);
  EXPECT_EQ(strategy.calculate_offset(2, context), 0.0);  // not sounding
  EXPECT_EQ(strategy.get_profile().name(), "Streng Konsonans");
  EXPECT_EQ(strategy.get_profile().offsets_cents()[4], e);
}

TEST(ConsonanceTuning, SolvesOnlyWhenTheNotesChange) {
  // The mild solver moves a little on every solve of a held chord; the
  // strategy must give the same answer until the chord changes.
  ConsonanceTuning strategy("mild");
  TuningContext chord;
  chord.active_notes = {0, 4, 7};
  const double first = strategy.calculate_offset(4, chord);
  EXPECT_EQ(strategy.calculate_offset(4, chord), first);

  AdaptiveTuner solver;
  solver.solve({0, 4, 7});
  const double twice = solver.solve({0, 4, 7}).at(4).second;
  ASSERT_NE(twice, first);  // the solver alone would have moved

  strategy.set_strictness("total");  // a reset: solved afresh, strictly
  EXPECT_EQ(strategy.get_profile().name(), "Streng Konsonans");
  EXPECT_EQ(strategy.get_profile().offsets_cents()[4], 0.0);
  EXPECT_EQ(strategy.calculate_offset(4, chord), solver.solve_total({0, 4, 7}).at(4).second);
}

TEST(TuningFactory, TemperamentsAreDeviationsFromEqualTemperament) {
  const auto pythagorean = TuningFactory::create_temperament("Pythagorean", 442.0);
  const auto profile = pythagorean->get_profile();
  EXPECT_EQ(profile.name(), "Pythagorean");
  EXPECT_EQ(profile.a4_hz(), 442.0);
  EXPECT_NEAR(profile.offsets_cents()[0], -5.865, 1e-3);
  EXPECT_NEAR(profile.offsets_cents()[1], 7.82, 1e-3);
  EXPECT_NEAR(profile.offsets_cents()[2], -1.955, 1e-3);
  EXPECT_NEAR(profile.offsets_cents()[9], 0.0, 1e-9);

  // A world scale is found too; a tonic moves the pattern.
  const auto in_g = TuningFactory::create_temperament("Pythagorean", 440.0, "G");
  EXPECT_NEAR(in_g->calculate_offset(7, {}), -5.865, 1e-3);
  EXPECT_EQ(in_g->get_profile().tonic(), "G");

  const auto just = TuningFactory::create_just_intonation();
  EXPECT_EQ(just->get_profile().name(), "Just Intonation (5-limit)");
  EXPECT_EQ(just->calculate_offset(4, {}), -14.0);
  EXPECT_EQ(just->calculate_offset(7, {}), 2.0);
  const auto equal = TuningFactory::create_equal_temperament(415.0);
  EXPECT_EQ(equal->get_profile().name(), "12-TET (Equal Temperament)");
  EXPECT_EQ(equal->describe(), "FixedTemperament(12-TET (Equal Temperament), A4=415.0 Hz)");
}

TEST(TuningFactory, AnUnknownNameListsTheFirstFiveAndCountsTheRest) {
  EXPECT_EQ(error_of([] { TuningFactory::create_temperament("Nada"); }),
            "Temperament 'Nada' not found. Available: 1/4 Comma Meantone, 12-TET, Agricola "
            "(Martin, 1539, 1543, 1545), Ammerbach (1571), Ammerbach (1583, Interpretation "
            "1)... (and 145 more)");
}

TEST(FixedTemperament, FollowsA4AndTonic) {
  auto strategy = TuningFactory::create_just_intonation(440.0);
  strategy->set_a4_reference(442.0);
  EXPECT_EQ(strategy->get_profile().a4_hz(), 442.0);
  strategy->set_tonic(std::nullopt);  // nothing moves
  EXPECT_EQ(strategy->calculate_offset(4, {}), -14.0);
  strategy->set_tonic("D");  // the major third now sits on F#
  EXPECT_EQ(strategy->calculate_offset(6, {}), -14.0);
  EXPECT_THROW(strategy->set_a4_reference(0.0), std::invalid_argument);
  EXPECT_EQ(strategy->get_profile().a4_hz(), 442.0);
}

}  // namespace
}  // namespace talm
