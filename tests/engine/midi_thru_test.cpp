/*
 * Checks which incoming messages are forwarded unchanged to the synthesiser. The first test asks
 * should_thru about single messages; the second plays them through an EngineRig, where forwarding
 * runs beside the engine's own handling, and reads back what was sent. Switching forwarding off
 * then shows which output the engine makes by itself.
 */
#include "engine/midi_thru.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace talm {
namespace {

using testing::EngineRig;

TEST(MidiThru, PassesPerformanceMessagesButNotNotesBendsOrTimbre) {
  struct Case {
    MidiMessage message;
    bool passes;
  };
  // CC 74 is refused although CC 1 passes: the engine re-sends timbre itself, so forwarding it too
  // would make it arrive twice.
  const std::vector<Case> cases = {
      {MidiMessage::note_on(1, 60, 100), false},
      {MidiMessage::note_off(1, 60, 0), false},
      {MidiMessage::pitchwheel_code(1, 0), false},
      {MidiMessage::polytouch(1, 60, 3), true},
      {MidiMessage::aftertouch(1, 3), true},
      {MidiMessage::program_change(1, 3), true},
      {MidiMessage::control_change(1, 1, 3), true},
      {MidiMessage::control_change(1, 74, 3), false},
      {MidiMessage{0xF8}, false},
      {MidiMessage{0xF0, 0x7E, 0x01, 0xF7}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(should_thru(c.message), c.passes) << c.message.describe();
}

TEST(MidiThru, ThePipelinePassesControllersOnTheirChannelAndStillActsOnThem) {
  EngineRig rig;
  EXPECT_TRUE(rig.engine->thru.is_thru_enabled());
  // Note 60 takes channel 2, where the pressure at the end must arrive; clearing the synth keeps
  // its own start out of the comparison.
  rig.key_down(60);
  rig.synth->clear();
  rig.play(MidiMessage::control_change(3, 64, 127));  // thru and the pedal
  rig.play(MidiMessage::control_change(1, 74, 20));   // re-sent on channel 1 only
  rig.play(MidiMessage::program_change(5, 9));
  rig.play(MidiMessage::pitchwheel_code(1, 100));  // dropped
  EXPECT_TRUE(rig.engine->sustain_down);
  EXPECT_EQ(rig.synth->take_sent(), (std::vector<MidiMessage>{
                                        MidiMessage::control_change(3, 64, 127),
                                        MidiMessage::control_change(1, 74, 20),
                                        MidiMessage::program_change(5, 9),
                                    }));

  rig.engine->thru.set_thru_enabled(false);
  rig.play(MidiMessage::control_change(1, 1, 5));
  rig.play(MidiMessage::program_change(1, 2));
  rig.play(MidiMessage::polytouch(1, 60, 40));  // still reaches the note's member channel
  EXPECT_EQ(rig.synth->take_sent(), (std::vector<MidiMessage>{MidiMessage::aftertouch(2, 40)}));
}

}  // namespace
}  // namespace talm
