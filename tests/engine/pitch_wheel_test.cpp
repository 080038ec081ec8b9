// The player's pitch wheel over the worker's pipeline: the held notes of its
// input bend together, later bends carry it, and the wheel at rest gives back
// the tuned bends exactly.
#include "engine/pitch_wheel.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/midi_worker.h"
#include "engine/mpe.h"
#include "support/test_support.h"

namespace talm {
namespace {

using testing::EngineRig;
using testing::of_kind;

int code_for(double cents) {
  return 8192 + pitch_cents_to_pb(cents);
}

TEST(PitchWheel, CodesSpanTheRangeBothWays) {
  EXPECT_DOUBLE_EQ(PitchWheels::cents_of(8192, 2), 0.0);
  EXPECT_DOUBLE_EQ(PitchWheels::cents_of(16383, 2), 200.0);
  EXPECT_DOUBLE_EQ(PitchWheels::cents_of(0, 2), -200.0);
  EXPECT_DOUBLE_EQ(PitchWheels::cents_of(0, 12), -1200.0);
}

TEST(PitchWheel, BendsTheHeldChordOfItsInputAndReturnsItExactly) {
  EngineRig rig;
  rig.engine->tuning.set_a4_hz(442.0);
  rig.engine->tuning.set_custom_target(4, 386.314);
  rig.worker->set_input(1);
  rig.key_down(60);
  rig.key_down(64);
  rig.worker->set_input(2);
  rig.key_down(67);  // another keyboard's note: its wheel is its own
  const double tuned[] = {rig.engine->last_bends.get(2), rig.engine->last_bends.get(3)};
  rig.synth->clear();

  rig.worker->set_input(1);
  rig.play(MidiMessage::pitchwheel_code(1, 16383));
  auto bends = of_kind(rig.synth->take_sent(), MidiKind::pitchwheel);
  ASSERT_EQ(bends.size(), 2u);  // and the wheel itself is not passed through
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(bends[i].channel(), 2 + i);
    EXPECT_EQ(bends[i].pitchwheel_code(), code_for(tuned[i] + 200.0));
  }
  // A later bend of the channel (a glide tick, an A4 change) carries the wheel.
  rig.engine->send_bend(2, tuned[0] + 10.0);
  EXPECT_EQ(rig.synth->take_sent().at(0).pitchwheel_code(), code_for(tuned[0] + 210.0));
  rig.engine->send_bend(2, tuned[0]);
  rig.synth->clear();
  // A key struck while the wheel is held starts bent.
  rig.key_down(62);
  const auto start = rig.synth->take_sent();
  EXPECT_EQ(start.at(0).channel(), 5);
  EXPECT_EQ(start.at(0).pitchwheel_code(), code_for(rig.engine->last_bends.get(5) + 200.0));

  rig.play(MidiMessage::pitchwheel_code(1, 8192));
  bends = of_kind(rig.synth->take_sent(), MidiKind::pitchwheel);
  ASSERT_EQ(bends.size(), 3u);
  EXPECT_EQ(bends[0].pitchwheel_code(), code_for(tuned[0]));
  EXPECT_EQ(bends[1].pitchwheel_code(), code_for(tuned[1]));
  EXPECT_EQ(bends[2].channel(), 5);
  EXPECT_EQ(rig.engine->last_bends.get(2), tuned[0]);

  // The range is the input's own.
  rig.engine->ports.set_wheel_range("Keys", 12);
  rig.play(MidiMessage::pitchwheel_code(1, 0));
  bends = of_kind(rig.synth->take_sent(), MidiKind::pitchwheel);
  EXPECT_EQ(bends.at(0).pitchwheel_code(), code_for(tuned[0] - 1200.0));
  // A released note leaves its channel unbent for the next player.
  rig.key_up(60);
  rig.worker->set_input(2);
  rig.key_down(72);
  EXPECT_EQ(rig.engine->active_notes.get(72)->channel, 2);
  EXPECT_EQ(rig.engine->wheels.channel_offset(2), 0.0);
}

}  // namespace
}  // namespace talm
