// The strategy manager inside the engine: the mode activations, the tonic and
// A4 operations and the worker keep it in step, and in the automatic modes
// the tuner grid and the reference notes take their pitches from it.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/a4_reference.h"
#include "engine/mode_activation.h"
#include "engine/reference_notes.h"
#include "engine/retune.h"
#include "engine/tonic_operations.h"
#include "groven/fake_clock.h"
#include "groven/field_relay_system.h"
#include "support/test_support.h"
#include "tuning/groven_tuning.h"
#include "tuning/pitch_field.h"
#include "tuning/tuning_catalogue.h"
#include "tuning/tuning_strategy_manager.h"

namespace talm {
namespace {

using testing::bend_cents_of;
using testing::EngineRig;
using testing::of_kind;
using testing::WHEEL_STEP_CENTS;

constexpr int SM = 0;
constexpr auto LONG_MS = 3'600'000;

double equal_hz(double a4, int note) {
  return a4 * std::exp2((note - 69) / 12.0);
}

// An engine with a relay system and a strategy manager wired as start-up
// wires them: the manager's field is the relay system's active field.
struct ManagedRig : EngineRig {
  ManagedRig() {
    relay.set_active_field(PitchField::RF1);
    engine->state.set_field_relay_system(&relay);
    engine->strategy = &manager;
  }
  ~ManagedRig() {
    engine->strategy = nullptr;
    engine->state.set_field_relay_system(nullptr);
  }

  testing::FakeClock clock;
  FieldRelaySystem relay{clock.function()};
  TuningStrategyManager manager{440.0, [this]() -> std::optional<std::string> {
                                  const auto field = relay.get_active_field();
                                  if (!field) return std::nullopt;
                                  return std::string(pitch_field_name(*field));
                                }};
};

TEST(StrategyManagerInTheEngine, FollowsModeTonicAndA4) {
  ManagedRig rig;
  Engine& e = *rig.engine;
  TuningStrategyManager& m = rig.manager;

  activate_groven_auto(e, nullptr, false, true);
  EXPECT_EQ(m.get_current_mode(), "Groven (C-major)");
  on_tonic_changed_with_pitch_field_update(e, "D", nullptr);
  EXPECT_EQ(m.get_current_tonic(), "D");
  set_a4_and_shift(e, 442.0);
  EXPECT_EQ(m.get_a4(), 442.0);
  EXPECT_EQ(m.get_current_profile()->a4_hz(), 442.0);

  activate_harm_min_total(e, nullptr, true);
  EXPECT_EQ(m.get_current_mode(), "Konsonans (total)");
  EXPECT_EQ(m.get_current_tonic(), "D");  // the consonance switches leave it
  activate_harm_min(e, nullptr, true);
  EXPECT_EQ(m.get_current_mode(), "Konsonans (mild)");

  select_world_temperament(e, WORLD_TEMPERAMENTS().keys().front(), nullptr);
  EXPECT_EQ(m.get_current_mode(), WORLD_TEMPERAMENTS().keys().front());
  select_temperament(e, "Pythagorean", nullptr);
  EXPECT_EQ(m.get_current_mode(), "Pythagorean");
  EXPECT_EQ(m.get_current_profile()->a4_hz(), 442.0);

  // User targets: a quiet switch to offsets target i - 100 i.
  std::vector<double> targets(JUST_TARGETS.begin(), JUST_TARGETS.end());
  targets[4] = 390.0;
  apply_custom_intervals(e, targets, nullptr);
  EXPECT_EQ(m.get_current_profile()->name(), "Eigendefinert");
  EXPECT_EQ(m.get_current_profile()->offsets_cents()[4], -10.0);
  EXPECT_EQ(m.get_current_mode(), "Pythagorean");

  // The tonal-centre move passes its new A4 and tonic on.
  recalculate_tonal_center(e, "E", nullptr);
  EXPECT_EQ(m.get_current_tonic(), "E");
  EXPECT_EQ(m.get_a4(), e.tuning.get_a4_hz());

  // Clearing the tonic clears the manager's copy, with or without a field.
  on_tonic_changed_with_pitch_field_update(e, std::nullopt, nullptr);
  EXPECT_EQ(m.get_current_tonic(), std::nullopt);
}

TEST(StrategyManagerInTheEngine, TheWorkerReportsEveryKey) {
  ManagedRig rig;
  rig.key_down(60);
  rig.key_down(64);
  EXPECT_EQ(rig.manager.current_context().active_notes, (std::set<int>{0, 4}));
  rig.key_up(60);
  rig.key_up(61);  // no record: the manager still hears it
  EXPECT_EQ(rig.manager.current_context().active_notes, (std::set<int>{4}));
}

TEST(StrategyManagerInTheEngine, GrovenGridAndReferenceNoteSitAtThePlayedVariant) {
  ManagedRig rig;
  Engine& e = *rig.engine;
  set_a4_and_shift(e, 442.0);
  activate_groven_auto(e, nullptr, false, true);
  for (const int note : {60, 64, 67}) {
    rig.key_down(note);
    rig.clock.advance(0.01);
  }
  ASSERT_EQ(e.pitch_field.get(), "C-dur");
  ASSERT_EQ(e.active_notes.get(64)->variant, SM);  // what the live path plays

  const double sm = groven_row("E")[SM];
  ASSERT_NEAR(sm, -13.686, 1e-3);
  // The tuner grid's line for E4.
  EXPECT_NEAR(ref_freq_for_midi(e, 64), equal_hz(442.0, 64) * std::exp2(sm / 1200.0), 1e-9);

  // A reference note for E: its bend is the Sm offset plus the A4 offset.
  rig.synth->clear();
  ReferenceNotes refs(e);
  refs.play_reference_note(52, LONG_MS);
  const auto sent = rig.synth->take_sent();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0].kind(), MidiKind::pitchwheel);
  EXPECT_NEAR(bend_cents_of(sent[0]), sm + 1200.0 * std::log2(442.0 / 440.0), WHEEL_STEP_CENTS);
  EXPECT_EQ(sent[1].note(), 52);
  refs.stop();
}

TEST(StrategyManagerInTheEngine, ConsonanceGridFollowsTheHeldChord) {
  ManagedRig rig;
  Engine& e = *rig.engine;
  activate_harm_min_total(e, nullptr, true);
  EXPECT_EQ(ref_freq_for_midi(e, 64), equal_hz(440.0, 64));  // nothing held
  for (const int note : {60, 64, 67}) rig.key_down(note);
  const double e_cents = 1200.0 * std::log2(ref_freq_for_midi(e, 64) / equal_hz(440.0, 64));
  const double c_cents = 1200.0 * std::log2(ref_freq_for_midi(e, 60) / equal_hz(440.0, 60));
  EXPECT_NEAR(e_cents - c_cents, -14.0, 1.5);  // a near-pure major third

  // In a fixed mode the grid is the targets above the tonic, not the manager.
  select_temperament(e, "Pythagorean", nullptr);
  rig.manager.activate_just_intonation();
  const double e_deviation = TEMPERAMENTS()["Pythagorean"][4] - 400.0;  // +1.955
  EXPECT_NEAR(ref_freq_for_midi(e, 64), equal_hz(440.0, 64) * std::exp2(e_deviation / 1200.0),
              1e-9);
}

TEST(StrategyManagerInTheEngine, AFailingManagerLeavesTheGridAtEqualTemperament) {
  class Failing : public TuningStrategyManager {
   public:
    double get_frequency_for_midi(int) override { throw std::runtime_error("no answer"); }
  };
  ManagedRig rig;
  Failing failing;
  rig.engine->strategy = &failing;
  activate_groven_auto(*rig.engine, nullptr, false, true);
  EXPECT_EQ(ref_freq_for_midi(*rig.engine, 64), equal_hz(440.0, 64));
  rig.key_down(64);  // the worker goes on too
  EXPECT_TRUE(rig.engine->active_notes.get(64));
  rig.engine->strategy = &rig.manager;
}

}  // namespace
}  // namespace talm
