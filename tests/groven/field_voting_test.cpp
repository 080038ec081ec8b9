#include "groven/field_voting.h"

#include <gtest/gtest.h>

#include "groven/fake_clock.h"
#include "groven/field_relay_system.h"

namespace talm {
namespace {

using testing::FakeClock;
using enum PitchField;

constexpr double VOTE = 0.5 * 80.0 / 127.0;  // one vote at velocity 80, no context

class FieldVoting : public ::testing::Test {
 protected:
  // A key as the relay system passes it on: velocity 80, its R-group fields.
  void key_down(int note) {
    const auto fields = r_group_fields(note % 12);
    voting.note_on(note, 80, fields);
  }
  double score(PitchField f) const { return voting._get_total_field_score(f); }

  FakeClock clock;
  GrovenFieldVotingSystem voting{clock.function()};
};

TEST_F(FieldVoting, VoteStrengthFollowsBassAndContext) {
  EXPECT_NEAR(voting._calculate_vote_strength(60, 80, RF1), 0.31496, 1e-5);
  EXPECT_NEAR(voting._calculate_vote_strength(47, 80, RF1), 0.37795, 1e-5);
  EXPECT_NEAR(voting._calculate_vote_strength(50, 80, RF1), VOTE * 1.1, 1e-12);

  HarmonicContext d_major{ChordQuality::MAJOR, 2, 0, 1.0, 0.0};
  voting.set_harmonic_context(d_major);
  EXPECT_NEAR(voting._calculate_vote_strength(38, 80, RF3), 1.3606,
              1e-4);  // bass, confidence, root
  EXPECT_NEAR(voting._calculate_vote_strength(38, 80, RF12), 0.7559, 1e-4);

  // The dominant boosts the field a fifth above the current one, RF12 -> RF1.
  voting._evaluate_field_change(std::nullopt, RF12);
  voting.set_harmonic_context({ChordQuality::DOMINANT, std::nullopt, 0, 0.0, 0.0});
  EXPECT_NEAR(voting._calculate_vote_strength(60, 80, RF1), VOTE * 1.8, 1e-12);
  voting.set_harmonic_context({ChordQuality::SUBDOMINANT, std::nullopt, 0, 0.0, 0.0});
  EXPECT_NEAR(voting._calculate_vote_strength(60, 80, RF1), VOTE * 1.6, 1e-12);
  EXPECT_NEAR(voting._calculate_vote_strength(60, 80, RF2), VOTE, 1e-12);
}

TEST_F(FieldVoting, MajorTriadRecommendsNothing) {
  for (int note : {60, 64, 67}) key_down(note);
  EXPECT_NEAR(voting.energy(RF1).total_energy, 2 * VOTE, 1e-12);  // C and E
  for (PitchField f : {RF9, RF5, RF2, RF12})
    EXPECT_NEAR(voting.energy(f).total_energy, VOTE, 1e-12);
  clock.advance(1.0);
  EXPECT_EQ(voting._evaluate_field_change(std::nullopt, RF1), std::nullopt);
  EXPECT_EQ(voting.current_field(), RF1);
}

TEST_F(FieldVoting, ReleaseTakesUpToThreeTimesTheVoteAndLeavesHistory) {
  key_down(60);
  key_down(64);
  clock.advance(0.4);  // bonus 0.6
  voting.note_off(64);
  const double value = VOTE * 1.6;
  // RF1 held C and E: E's share goes, C's stays. Stamped by the release,
  // RF1 does not decay for the 0.4 s just passed; RF9 (C alone) does.
  EXPECT_NEAR(voting.energy(RF1).total_energy, 2 * VOTE - value, 1e-9);
  EXPECT_NEAR(voting.energy(RF9).total_energy, VOTE - 0.02 * 0.4, 1e-9);
  EXPECT_NEAR(voting.energy(RF1).historical_support, value * 0.1, 1e-12);
  EXPECT_NEAR(voting.energy(RF5).total_energy, 0.0, 1e-12);  // never below zero
  EXPECT_EQ(voting.energy(RF5).active_votes.size(), 0u);
  EXPECT_EQ(voting.energy(RF1).active_votes.size(), 1u);
  // C has sounded 0.4 s: 0.1 of its strength per second counts too.
  EXPECT_NEAR(score(RF1), voting.energy(RF1).total_energy + 0.2 * value * 0.1 + VOTE * 0.4 * 0.1,
              1e-9);
  voting.note_off(99);  // a key without votes changes nothing
}

TEST_F(FieldVoting, AKeyStruckAgainWithoutAReleaseKeepsOneListedVotePerField) {
  // Re-struck under the pedal a thousand times: the lists stay bounded and
  // the release of the key takes its last votes away.
  for (int i = 0; i < 1000; ++i) {
    key_down(60);
    clock.advance(0.01);
  }
  EXPECT_EQ(voting.energy(RF1).active_votes.size(), 1u);
  EXPECT_EQ(voting.energy(RF9).active_votes.size(), 1u);
  voting.note_off(60);
  EXPECT_TRUE(voting.energy(RF1).active_votes.empty());
  EXPECT_TRUE(voting.energy(RF9).active_votes.empty());
}

TEST_F(FieldVoting, InertiaBuildsForTheCurrentFieldAndDecaysForOthers) {
  voting._evaluate_field_change(std::nullopt, RF1);
  clock.advance(10.0);
  voting._update_field_energies();
  EXPECT_NEAR(voting.inertia(RF1), 0.5, 1e-12);
  clock.advance(100.0);
  voting._update_field_energies();
  EXPECT_DOUBLE_EQ(voting.inertia(RF1), 2.0);
  // Only RF2 may be chosen, so RF1's inertia cannot take the field back.
  const std::array<PitchField, 1> only_rf2{RF2};
  EXPECT_EQ(voting._evaluate_field_change(only_rf2, RF2), std::nullopt);
  clock.advance(10.0);
  voting._update_field_energies();
  EXPECT_NEAR(voting.inertia(RF1), 1.8, 1e-12);
  EXPECT_NEAR(voting.inertia(RF2), 0.5, 1e-12);
}

TEST_F(FieldVoting, DMajorWithABassOutvotesCAndChangesAreSpacedApart) {
  voting.set_harmonic_context({ChordQuality::MAJOR, 2, 0, 1.0, 0.0});
  for (int note : {50, 54, 57, 62, 66, 69}) key_down(note);
  clock.advance(1.0);
  key_down(74);
  key_down(38);
  EXPECT_GT(score(RF3), score(RF1) + 1.5);
  // The key events' own evaluations took RF3 over from no current field.
  EXPECT_EQ(voting.current_field(), RF3);
  EXPECT_EQ(voting.take_traces().size(), 1u);

  // Asked against RF1, RF3 is recommended; asked again within 0.3 s, nothing.
  clock.advance(0.3);
  EXPECT_EQ(voting._evaluate_field_change(std::nullopt, RF1), RF3);
  clock.advance(0.29);
  EXPECT_EQ(voting._evaluate_field_change(std::nullopt, RF1), std::nullopt);

  const auto traces = voting.take_traces();
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].substr(0, traces[0].find('\n')), "FELTRØYSTING: RF1 -> RF3");
  EXPECT_NE(traces[0].find("(Full automatikk - 12 felt)"), std::string::npos);
  EXPECT_EQ(std::count(traces[0].begin(), traces[0].end(), '\n'), 2);
}

TEST_F(FieldVoting, AllowedFieldsLimitTheCandidates) {
  voting.set_harmonic_context({ChordQuality::MAJOR, 2, 0, 1.0, 0.0});
  for (int note : {50, 54, 57, 62, 66, 69, 74, 38}) key_down(note);
  clock.advance(1.0);
  voting.take_traces();
  const std::array<PitchField, 3> c_fields{RF1, RF12, RF2};
  EXPECT_EQ(voting._evaluate_field_change(c_fields, RF1), std::nullopt);
  const std::array<PitchField, 3> a_fields{RF4, RF3, RF5};
  EXPECT_EQ(voting._evaluate_field_change(a_fields, RF4), RF3);
  EXPECT_NE(voting.take_traces()[0].find("Felt: RF4, RF3, RF5"), std::string::npos);
}

}  // namespace
}  // namespace talm
