/*
 * Learning is started with an action, given a first message and the messages waiting behind it,
 * and then checked by the keys it has bound, the status text it shows and the MIDI that went out.
 * Most tests call the capture step directly through learned_keys; others play through the rig to
 * see what leaves learning pending. What the capture hands back, such as releases and pedal-ups,
 * is played through the same rig, so its effect on sounding notes can be seen. The expected texts
 * are Norwegian, so the language in force matters.
 */
#include "engine/midi_learn.h"

#include <gtest/gtest.h>

#include "engine/midi_worker.h"
#include "i18n/messages.h"
#include "support/test_support.h"

namespace talm {
namespace {

using Json = MidiBindings::Map;
using testing::EngineRig;

// Learns `first` from port "P" with `rest` already waiting on that port.
std::vector<std::string> learned_keys(EngineRig& rig, const MidiMessage& first,
                                      const std::vector<MidiMessage>& rest = {}) {
  // Clears what an earlier call has bound, since one rig serves several gestures in turn.
  rig.engine->bindings.set_map(std::nullopt);
  start_midi_learn(*rig.engine, nlohmann::json{{"temper", "Werckmeister III"}});
  // Queued before the capture begins, so that the messages are already waiting when it reads the
  // port.
  for (const auto& message : rest) rig.keys->push(message);
  // What is handed back goes through the worker's pipeline, as in a pass.
  capture_midi_learn(*rig.engine, *rig.keys, "P", first,
                     [&](const MidiMessage& message) { rig.play(message); });
  std::vector<std::string> keys;
  // A local copy, so that both iterators belong to one map. The keys are returned in the map's own
  // order: callers expect "P|..." before "*|...", although "*" sorts first, and so rely on
  // insertion order being kept.
  const Json map = rig.engine->bindings.get_map();
  for (auto it = map.begin(); it != map.end(); ++it) {
    EXPECT_EQ(it.value(), (Json{{"temper", "Werckmeister III"}}));
    keys.push_back(it.key());
  }
  return keys;
}

TEST(MidiLearn, BindsTheKeysOfTheGestureAndNamesItAsTheUserKnowsIt) {
  EngineRig rig;
  struct Case {
    MidiMessage first;
    std::vector<MidiMessage> rest;
    std::vector<std::string> keys;
    std::string shown;
  };
  // Only the control change is bound for "*" as well; the other types answer just the port they
  // were learned from. Notes are bound without edge or velocity, so a gesture caught at velocity 0
  // gives the same kind of key as a normal strike. The pitch wheel has no number and gets 0.
  const std::vector<Case> cases = {
      {MidiMessage::control_change(1, 7, 90),
       {},
       {"P|control_change:1:7", "*|control_change:1:7"},
       "CC 7, kanal 1 (P)"},
      {MidiMessage::program_change(2, 5), {}, {"P|program_change:2:5"}, "program 5, kanal 2 (P)"},
      {MidiMessage::note_on(3, 60, 100), {}, {"P|note_on:3:60"}, "tone 60, kanal 3 (P)"},
      {MidiMessage::note_on(3, 61, 0), {}, {"P|note_on:3:61"}, "tone 61, kanal 3 (P)"},
      {MidiMessage::polytouch(1, 60, 9), {}, {"P|polytouch:1:60"}, "tone 60, kanal 1 (P)"},
      {MidiMessage::pitchwheel_code(4, 9000), {}, {"P|pitchwheel:4:0"}, "pitchhjul, kanal 4 (P)"},
      // The rest of the gesture adds no key; other messages in the window are lost.
      {MidiMessage::control_change(1, 7, 90),
       {MidiMessage::control_change(1, 7, 91), MidiMessage::note_on(1, 64, 100),
        MidiMessage::control_change(1, 8, 1)},
       {"P|control_change:1:7", "*|control_change:1:7"},
       "CC 7, kanal 1 (P)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(learned_keys(rig, c.first, c.rest), c.keys) << c.first.describe();
    EXPECT_FALSE(rig.engine->learn_pending());
    EXPECT_EQ(get_midi_learn_status(*rig.engine), "Binda til " + c.shown);
  }
  // The last case had a note-on for 64 waiting in the window. Had it been handed back, it would
  // now be among the active notes.
  EXPECT_TRUE(rig.engine->active_notes.empty());  // the note in the window never sounded
  EXPECT_EQ(rig.gui.events_of(EventKind::status).back().text, "Binda til CC 7, kanal 1 (P)");
}

TEST(MidiLearn, TheResultNamesTheDeviceByItsClientInTheLanguageInForce) {
  const KeyParts cc{"control_change", 1, 20, std::nullopt, std::nullopt};
  set_language("en");
  // The name shown ends at the first colon: "Synth:Synth MIDI 1 20:0" becomes "Synth". An empty
  // device is shown as "*".
  EXPECT_EQ(describe_gesture("FakeKeys:out", cc), "CC 20, channel 1 (FakeKeys)");
  EXPECT_EQ(describe_gesture("Synth:Synth MIDI 1 20:0", cc), "CC 20, channel 1 (Synth)");
  // Also puts back the language that the other tests here expect in their texts, so this switch
  // must stay last.
  set_language("nn");
  EXPECT_EQ(describe_gesture("", cc), "CC 20, kanal 1 (*)");
}

TEST(MidiLearn, KeysOfOtherTypesFollowTheirEdge) {
  // With an edge present, three keys are learned, from the one with edge and value down to the
  // bare note, and none for "*".
  KeyParts with_edge{"note_off", 2, 60, "OFF", 0};
  EXPECT_EQ(learn_keys("P", with_edge),
            (std::vector<std::string>{"P|note_off:2:60:OFF:0", "P|note_off:2:60:OFF",
                                      "P|note_off:2:60"}));
}

TEST(MidiLearn, ReleaseOfASoundingKeyInTheWindowStillEndsItsNote) {
  EngineRig rig;
  rig.key_down(60);
  // Drops the note-on, so that the list compared below holds only what the learning caused.
  rig.synth->clear();
  learned_keys(rig, MidiMessage::control_change(1, 20, 1), {MidiMessage::note_off(1, 60, 0)});
  EXPECT_TRUE(rig.engine->active_notes.empty());
  // The release came in on channel 1, but the note sounds on channel 2, so the note-off must go
  // there.
  EXPECT_EQ(rig.synth->sent(), (std::vector<MidiMessage>{MidiMessage::note_off(2, 60, 64)}));
}

TEST(MidiLearn, PedalUpAndAllNotesOffInTheWindowTakeTheirNormalWay) {
  EngineRig rig;
  rig.key_down(60);
  rig.pedal(127);
  rig.key_up(60);  // held by the pedal
  rig.synth->clear();
  // The pedal-up comes first, and the expected output keeps that order: the pedal message, the end
  // of the held note, then all-notes-off, which finds nothing left to end.
  learned_keys(rig, MidiMessage::control_change(1, 20, 1),
               {MidiMessage::control_change(1, 64, 0), MidiMessage::control_change(1, 123, 0)});
  EXPECT_EQ(get_midi_learn_status(*rig.engine), "Binda til CC 20, kanal 1 (P)");
  EXPECT_FALSE(rig.engine->sustain_down.load());
  EXPECT_TRUE(rig.engine->active_notes.empty());
  // Thru passes both on; the pedal-up ends the note it held.
  EXPECT_EQ(rig.synth->sent(), (std::vector<MidiMessage>{MidiMessage::control_change(1, 64, 0),
                                                         MidiMessage::note_off(2, 60, 64),
                                                         MidiMessage::control_change(1, 123, 0)}));

  // Nor does either start a gesture: learn goes on waiting for one.
  rig.pedal(127);
  // This time the two messages arrive as possible first messages of a gesture instead of following
  // one. No note sounds, so just the two messages themselves go out.
  start_midi_learn(*rig.engine, nlohmann::json{{"tonic", "D"}});
  rig.synth->clear();
  rig.play(MidiMessage::control_change(1, 123, 0));
  rig.pedal(0);
  EXPECT_TRUE(rig.engine->learn_pending());
  EXPECT_FALSE(rig.engine->sustain_down.load());
  EXPECT_EQ(rig.synth->sent(), (std::vector<MidiMessage>{MidiMessage::control_change(1, 123, 0),
                                                         MidiMessage::control_change(1, 64, 0)}));
}

TEST(MidiLearn, StartClearsTheLastResult) {
  EngineRig rig;
  // Plants an old result, so that the empty text below proves that the start cleared it.
  rig.engine->MIDI_LEARN_STATUS.set("Binda x");
  start_midi_learn(*rig.engine, nlohmann::json{{"tonic", "D"}});
  EXPECT_EQ(get_midi_learn_status(*rig.engine), "");
  EXPECT_TRUE(rig.engine->learn_pending());
}

}  // namespace
}  // namespace talm
