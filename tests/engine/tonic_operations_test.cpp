/*
 * Checks the two ways to change the tonic. on_tonic_changed_with_pitch_field_update stores a new
 * tonic and, in Groven mode, also locks the relay system and selects the matching pitch field.
 * recalculate_tonal_center moves the tonic of a fixed tuning while the sounding pitches stay: it
 * recounts the targets from the new tonic and adjusts A4 to make up the difference. The pure
 * calculation is tested first, then both operations on an engine with a relay and preference files
 * attached.
 */
#include "engine/tonic_operations.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "groven/field_relay_system.h"
#include "prefs/preference_files.h"
#include "support/test_support.h"

namespace talm {
namespace {

using testing::EngineRig;
using testing::TempDir;
using enum PitchField;

const std::vector<double> JUST = {0, 112, 204, 316, 386, 498, 600, 702, 814, 884, 1018, 1088};

std::vector<double> equal() {
  std::vector<double> t;
  for (int i = 0; i < 12; ++i) t.push_back(100.0 * i);
  return t;
}

// Frequency of A4 (MIDI 69) from targets relative to `tonic_pc` and an A4.
double a4_frequency(const std::vector<double>& targets, int tonic_pc, double a4_hz) {
  // Adding 12 keeps the remainder from going negative for A# and B: 9 - 10 + 12 = 11. From C the
  // step is 9, and 884 - 900 = -16 cents gives about 435.95 Hz.
  const int step = (9 - tonic_pc + 12) % 12;
  return a4_hz * std::pow(2.0, (targets[step] - 100.0 * step) / 1200.0);
}

// From C to G, the new tonic lies at 702, 2 cents above its equal place, so A4 rises by 2 cents to
// 440.5086 Hz. The targets are then counted from 702: A becomes 884 - 702 = 182, and C becomes
// 1200 - 702 = 498.
TEST(TonalCenterMove, KeepsEveryPitch) {
  struct Case {
    const char* from;
    const char* to;
    int to_pc;
    std::vector<double> targets;
    std::vector<double> expected;
    double a4;
  };
  const Case cases[] = {
      {"C", "G", 7, JUST, {0, 112, 182, 316, 386, 498, 610, 702, 814, 884, 996, 1098}, 440.5086},
      {"C", "F", 5, JUST, {0, 102, 204, 316, 386, 520, 590, 702, 814, 906, 1018, 1088}, 439.4920},
      {"D", "A#", 10, equal(), equal(), 440.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const auto move = recalculate_tonic_without_transposing(c.targets, c.from, c.to, 440.0);
    ASSERT_EQ(move.targets.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(move.targets[i], c.expected[i], 1e-9) << i;
    EXPECT_NEAR(move.a4_hz, c.a4, 1e-4);
  }
  const auto to_g = recalculate_tonic_without_transposing(JUST, "C", "G");
  EXPECT_NEAR(a4_frequency(JUST, 0, 440.0), 435.95, 0.005);
  EXPECT_NEAR(a4_frequency(to_g.targets, 7, to_g.a4_hz), a4_frequency(JUST, 0, 440.0), 1e-9);
}

TEST(TonalCenterMove, RefusesBadInput) {
  try {
    recalculate_tonic_without_transposing(JUST, "C", "H");
    FAIL();
  } catch (const InvalidTonalCenterMove& e) {
    EXPECT_STREQ(e.what(), "Not a tonic: old_tonic=C, new_tonic=H");
  }
  try {
    recalculate_tonic_without_transposing({0, 100}, "C", "G");
    FAIL();
  } catch (const InvalidTonalCenterMove& e) {
    EXPECT_STREQ(e.what(), "targets_cents must hold 12 values, not 2");
  }
}

// An engine in Groven mode with a registered relay system (RF1) and
// preference files in a fresh folder.
struct TonicRig {
  TonicRig() : prefs(dir.path()) {
    Engine& e = *rig.engine;
    e.prefs = &prefs;
    e.tuning.set_custom_mode(false);
    e.tuning.set_mode_name("Groven");
    // Set before the callback is installed, so changes starts out empty and holds just what a test
    // causes.
    relay.set_active_field(RF1);
    relay.set_on_field_change(
        [this](std::optional<PitchField> from, PitchField to) { changes.emplace_back(from, to); });
    e.state.set_field_relay_system(&relay);
  }
  // rig is the first member and so is destroyed last. The engine has to let go of relay and prefs
  // before they die.
  ~TonicRig() {
    rig.engine->state.set_field_relay_system(nullptr);
    rig.engine->prefs = nullptr;
  }
  void set_tonic(std::optional<std::string> tonic) {
    on_tonic_changed_with_pitch_field_update(*rig.engine, tonic, &rig.gui);
  }
  nlohmann::json saved() const {
    EXPECT_TRUE(prefs.flush());
    std::ifstream in(prefs.last_tuning_path());
    return nlohmann::json::parse(in);
  }

  EngineRig rig;
  TempDir dir;
  PreferenceFiles prefs;
  FieldRelaySystem relay;
  std::vector<std::pair<std::optional<PitchField>, PitchField>> changes;
};

TEST(TonicChange, GrovenTonicSelectsAndLocksItsField) {
  TonicRig t;
  Engine& e = *t.rig.engine;
  e.pitch_field.set("C-dur");
  e.variants.set_variant(4, 0);

  t.set_tonic("G");
  EXPECT_EQ(e.state.get_current_tonic(), "G");
  EXPECT_EQ(e.pitch_field.get(), "G-dur");
  EXPECT_EQ(t.relay.get_active_field(), RF2);
  EXPECT_EQ(t.relay.get_allowed_fields(), (std::vector<PitchField>{RF2, RF1, RF3}));
  // RF1 is among G's fields, so the lock kept it and the assignment reports.
  ASSERT_EQ(t.changes.size(), 1u);
  EXPECT_EQ(t.changes[0], (std::pair<std::optional<PitchField>, PitchField>{RF1, RF2}));
  EXPECT_EQ(e.variants.variant(4), std::nullopt);
  EXPECT_EQ(t.saved()["tonic"], "G");
  EXPECT_EQ(t.saved()["mode"], "Eigendefinert");
  EXPECT_EQ(t.rig.gui.events_of(EventKind::tonic).size(), 1u);

  // The same tonic again: no field change, no reset, but refreshed and saved.
  e.variants.set_variant(4, 0);
  t.set_tonic("G");
  EXPECT_EQ(e.variants.variant(4), 0);
  EXPECT_EQ(t.rig.gui.events_of(EventKind::tonic).size(), 2u);
}

// Locking to D already moves the relay to RF3, since RF1 is not allowed there. The assignment that
// follows then finds RF3 active, so there is no change to report.
TEST(TonicChange, FieldOutsideTheLockSwitchesWithoutCallback) {
  TonicRig t;
  Engine& e = *t.rig.engine;
  t.set_tonic("D");  // RF1 is not among RF3, RF2, RF4
  EXPECT_EQ(e.pitch_field.get(), "D-dur");
  EXPECT_EQ(t.relay.get_active_field(), RF3);
  EXPECT_TRUE(t.changes.empty());
}

TEST(TonicChange, NoTonicReleasesTheLockAndFreesTheField) {
  TonicRig t;
  Engine& e = *t.rig.engine;
  t.set_tonic("D");
  e.variants.set_variant(2, 1);
  // "-" counts as no tonic, like nullopt further down: the state holds nullopt and the file null.
  t.set_tonic("-");
  EXPECT_FALSE(t.relay.is_tonic_locked());
  EXPECT_EQ(e.pitch_field.get(), std::nullopt);
  EXPECT_EQ(e.state.get_current_tonic(), std::nullopt);
  EXPECT_EQ(e.variants.variant(2), std::nullopt);
  EXPECT_TRUE(t.saved()["tonic"].is_null());

  // Already free: only the lock is released.
  t.relay.set_tonic_lock("E");
  // This choice survives because the field is already free: variants are reset when the field
  // changes, not whenever the tonic is set.
  e.variants.set_variant(2, 1);
  t.set_tonic(std::nullopt);
  EXPECT_FALSE(t.relay.is_tonic_locked());
  EXPECT_EQ(e.variants.variant(2), 1);
}

// Here the tonic is stored without a bend being sent, whereas recalculate_tonal_center resends the
// bends of sounding notes.
TEST(TonicChange, FixedModeLeavesSoundingNotesAlone) {
  TonicRig t;
  t.rig.use_equal_temperament();
  t.rig.key_down(64);
  t.rig.synth->take_sent();
  t.set_tonic("D");
  EXPECT_TRUE(t.rig.synth->take_sent().empty());
  EXPECT_EQ(t.rig.engine->state.get_current_tonic(), "D");
}

TEST(TonalCenter, FixedModeMovesTargetsAndKeepsSoundingPitches) {
  TonicRig t;
  Engine& e = *t.rig.engine;
  t.rig.use_equal_temperament();
  e.tuning.set_custom_targets(JUST);
  // Saved beforehand under the name "Just", which the move has to keep when it writes the new
  // tonic and A4.
  t.prefs.save_last_tuning({.mode = "Just", .custom_intervals = JUST, .a4_hz = 440.0});
  t.rig.key_down(69);  // A4: 16 cents flat of equal temperament
  const auto before = testing::bend_cents_of(
      testing::of_kind(t.rig.synth->take_sent(), MidiKind::pitchwheel).back());

  recalculate_tonal_center(e, "G", &t.rig.gui);
  EXPECT_NEAR(e.tuning.get_a4_hz(), 440.5086, 1e-4);
  EXPECT_EQ(e.state.get_current_tonic(), "G");
  EXPECT_NEAR(e.tuning.get_custom_target(2), 182.0, 1e-9);
  const auto bends = testing::of_kind(t.rig.synth->take_sent(), MidiKind::pitchwheel);
  ASSERT_EQ(bends.size(), 1u);
  // The same pitch, up to the bend's resolution.
  EXPECT_NEAR(testing::bend_cents_of(bends[0]), before, 0.1);
  // A is now step 2 from G, at 182, so its deviation goes from -16 to -18. A4 has risen by 2
  // cents, and -18 + 2 = -16 leaves the bend where it was.
  EXPECT_NEAR(e.active_notes.get(69)->cents, -18.0, 1e-9);
  EXPECT_EQ(t.saved()["tonic"], "G");
  EXPECT_NEAR(t.saved()["a4_hz"].get<double>(), 440.5086, 1e-4);
  EXPECT_EQ(t.saved()["mode"], "Just");
}

// The rig starts in Groven mode with custom mode off, so the call must leave the tonic and A4
// untouched and queue no save.
TEST(TonalCenter, AutomaticModesDoNothing) {
  TonicRig t;
  Engine& e = *t.rig.engine;
  recalculate_tonal_center(e, "G", &t.rig.gui);
  EXPECT_EQ(e.state.get_current_tonic(), std::nullopt);
  EXPECT_DOUBLE_EQ(e.tuning.get_a4_hz(), 440.0);
  ASSERT_TRUE(t.prefs.flush());
  EXPECT_FALSE(std::filesystem::exists(t.prefs.last_tuning_path()));
}

}  // namespace
}  // namespace talm
