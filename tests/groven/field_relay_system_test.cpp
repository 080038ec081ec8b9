#include "groven/field_relay_system.h"

#include <vector>

#include <gtest/gtest.h>

#include "groven/fake_clock.h"

namespace talm {
namespace {

using testing::FakeClock;
using enum PitchField;

struct Change {
  std::optional<PitchField> from;
  PitchField to;
  std::optional<PitchField> active_seen;  // read back from inside the callback
};

// A relay system as start-up makes it (RF1 active, callback installed), on a
// clock that moves only with the test. Times are seconds after the start.
class FieldRelay : public ::testing::Test {
 protected:
  FieldRelay() {
    relay.set_active_field(RF1);
    relay.set_on_field_change([this](std::optional<PitchField> from, PitchField to) {
      // Reading the relay from the callback proves its lock is not held.
      changes.push_back({from, to, relay.get_active_field()});
    });
    relay.set_variant_cache_reset([this] { ++cache_resets; });
  }

  double at(double t) {
    clock.set(START + t);
    return clock.now();
  }
  // A Groven note-on as the worker makes it: note_on, then update.
  void press(int note, double t) {
    relay.note_on(note, at(t));
    relay.update(at(t));
  }
  void release(int note, double t) { relay.note_off(note, at(t)); }
  // The timing thread's updates, every 10 ms from `from` up to `to`.
  void tick(double from, double to) {
    for (double t = from; t <= to + 1e-9; t += 0.01) relay.update(at(t));
  }

  static constexpr double START = 1000.0;
  FakeClock clock{START};
  FieldRelaySystem relay{clock.function()};
  std::vector<Change> changes;
  int cache_resets = 0;
};

TEST_F(FieldRelay, StaysOnRF1WithoutKeysAndUnderAHeldMajorChord) {
  tick(0.0, 2.0);
  EXPECT_EQ(relay.get_active_field(), RF1);
  press(60, 2.0);
  press(64, 2.01);
  press(67, 2.02);
  tick(2.03, 5.0);
  EXPECT_EQ(relay.get_active_field(), RF1);
  EXPECT_TRUE(relay.snapshot().z_relay.energized);
  EXPECT_TRUE(changes.empty());
}

TEST_F(FieldRelay, ReleasedKeyForcesTheNearestSupportingField) {
  press(59, 0.0);   // B3
  press(62, 0.02);  // D4
  press(66, 0.04);  // F#4
  tick(0.05, 0.14);
  release(66, 0.15);
  relay.update(at(0.15));
  // B and D remain: RF6, RF2, RF3, RF12. RF2 and RF12 are both one step from
  // RF1; B and D belong to G major, and the field a fifth up wins the tie.
  auto s = relay.snapshot();
  ASSERT_TRUE(s.pending_field_change);
  EXPECT_EQ(s.pending_field_change->first, RF2);
  EXPECT_TRUE(s.sh_relay.energized);
  EXPECT_TRUE(s.rf_relays[1].energized);
  EXPECT_EQ(relay.get_active_field(), RF1);

  tick(0.16, 0.19);
  EXPECT_TRUE(changes.empty());
  relay.update(at(0.20));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].from, RF1);
  EXPECT_EQ(changes[0].to, RF2);
  EXPECT_EQ(changes[0].active_seen, RF2);
  EXPECT_EQ(cache_resets, 1);
  s = relay.snapshot();
  EXPECT_FALSE(s.sh_relay.energized);
  EXPECT_TRUE(s.pi_relay.energized && s.l_bus_active && s.o_bus_active);
  EXPECT_TRUE(s.rf_relays[1].hold_active);
  EXPECT_DOUBLE_EQ(s.analog_glide_duration, 0.018);

  // The glide ends and releases RF1's relay; nothing more changes.
  tick(0.21, 1.0);
  EXPECT_FALSE(relay.snapshot().analog_glide_active);
  EXPECT_FALSE(relay.snapshot().rf_relays[0].hold_active);
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(FieldRelay, ATonicLockCancelsAPendingChangeToAFieldItExcludes) {
  press(59, 0.0);
  press(62, 0.02);
  press(66, 0.04);
  tick(0.05, 0.14);
  release(66, 0.15);
  relay.update(at(0.15));
  ASSERT_EQ(relay.snapshot().pending_field_change->first, RF2);

  ASSERT_TRUE(relay.set_tonic_lock("F"));  // RF12, RF11 and RF1 only
  auto s = relay.snapshot();
  EXPECT_FALSE(s.pending_field_change);
  EXPECT_FALSE(s.sh_relay.energized);
  EXPECT_FALSE(s.rf_relays[1].energized);
  // Neither the next tick nor the next key completes it.
  tick(0.16, 0.3);
  press(64, 0.31);
  tick(0.32, 1.0);
  for (const Change& change : changes) EXPECT_NE(change.to, RF2);
  EXPECT_NE(relay.get_active_field(), RF2);
}

TEST_F(FieldRelay, CompensationStaysWithinTheTonicsFields) {
  relay.set_program_tonic([] { return std::optional<int>(5); });  // F: RF12, RF11, RF1
  press(59, 0.0);
  press(62, 0.02);
  press(66, 0.04);
  release(66, 0.15);
  tick(0.15, 0.25);
  EXPECT_EQ(relay.get_active_field(), RF12);
}

TEST_F(FieldRelay, TheSameChordHeldChangesNothing) {
  press(59, 0.0);
  press(62, 0.02);
  press(66, 0.04);
  tick(0.05, 3.0);
  EXPECT_EQ(relay.get_active_field(), RF1);
  EXPECT_TRUE(changes.empty());
}

TEST_F(FieldRelay, TonicLockSwitchesAtOnceWithoutCallback) {
  EXPECT_TRUE(relay.set_tonic_lock("D"));
  EXPECT_EQ(relay.get_active_field(), RF3);
  EXPECT_EQ(relay.get_allowed_fields(), (std::vector<PitchField>{RF3, RF2, RF4}));
  EXPECT_TRUE(relay.is_tonic_locked());
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(cache_resets, 0);

  EXPECT_TRUE(relay.set_tonic_lock("A"));  // RF3 is among A's fields: it stays
  EXPECT_EQ(relay.get_active_field(), RF3);
  EXPECT_FALSE(relay.set_tonic_lock("H"));
  EXPECT_EQ(relay.get_allowed_fields(), (std::vector<PitchField>{RF4, RF3, RF5}));

  relay.clear_tonic_lock();
  EXPECT_FALSE(relay.is_tonic_locked());
  EXPECT_EQ(relay.get_allowed_fields(), std::nullopt);
  EXPECT_EQ(relay.get_active_field(), RF3);
}

TEST_F(FieldRelay, TonicLockLimitsTheVotes) {
  relay.set_tonic_lock("C");
  press(61, 0.0);  // C#: RF7 and RF8, neither allowed
  EXPECT_EQ(relay.field_scores()[6], 0.0);
  press(67, 0.01);  // G: RF2 allowed, RF12 allowed
  EXPECT_GT(relay.field_scores()[1], 0.0);
  EXPECT_GT(relay.field_scores()[11], 0.0);
}

TEST_F(FieldRelay, GlideTimeGrowsWithTheRingDistance) {
  // Keys of class C under tonic C leave RF1 as the only candidate.
  relay.set_program_tonic([] { return std::optional<int>(0); });
  const double expected_ms[] = {18, 26, 34, 42, 50, 50};
  double t = 0.0;
  for (int distance = 1; distance <= 6; ++distance) {
    relay.set_active_field(*field_from_number(1 + distance));
    press(60, t);
    press(72, t + 0.01);
    release(72, t + 0.05);
    tick(t + 0.05, t + 0.11);
    ASSERT_EQ(relay.get_active_field(), RF1) << distance;
    EXPECT_NEAR(relay.snapshot().analog_glide_duration * 1000.0, expected_ms[distance - 1], 1e-9);
    release(60, t + 0.2);
    t += 1.0;
  }
}

TEST_F(FieldRelay, NoEvaluationDuringTheGracePeriodAndForASingleKey) {
  press(59, 0.0);
  press(62, 0.02);
  release(59, 0.03);
  release(62, 0.04);
  tick(0.05, 0.33);
  // Still due: the evaluation waits for keys.
  EXPECT_TRUE(relay.snapshot().needs_field_evaluation);
  press(61, 1.0);
  tick(1.0, 2.0);
  EXPECT_FALSE(relay.snapshot().needs_field_evaluation);
  EXPECT_EQ(relay.get_active_field(), RF1);
}

TEST_F(FieldRelay, AllowedVariantSetsOfRF1) {
  const auto sets = relay.get_allowed_variants_from_field();
  using Names = std::set<std::string>;
  EXPECT_EQ(sets.sm_notes, (Names{"C#", "E", "F", "A", "A#"}));
  EXPECT_EQ(sets.z_notes, (Names{"C", "D", "D#", "E", "G", "G#", "A#", "B"}));
  EXPECT_EQ(sets.sh_notes, (Names{"C#", "D", "E", "F", "F#", "G", "G#", "A", "B"}));
  press(61, 0.0);
  press(73, 0.0);
  press(64, 0.0);
  EXPECT_EQ(relay.get_active_pitch_classes(), (Names{"C#", "E"}));
}

}  // namespace
}  // namespace talm
