#include "engine/reference_notes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/a4_reference.h"
#include "engine/mode_activation.h"
#include "support/test_support.h"
#include "support/wait.h"

namespace talm {
namespace {

using namespace std::chrono_literals;
using testing::bend_cents_of;
using testing::EngineRig;
using testing::sounding_after;

constexpr auto LONG_MS = 3'600'000;

TEST(ReferenceNotes, SoundsAtTheTunedPitchOnAFreeMemberChannel) {
  EngineRig rig;
  set_a4_and_shift(*rig.engine, 442.0);
  rig.key_down(60);  // a played note holds channel 2
  rig.synth->clear();
  ReferenceNotes refs(*rig.engine);
  refs.play_reference_note(69, LONG_MS);
  const auto sent = rig.synth->take_sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind(), MidiKind::pitchwheel);
  EXPECT_NEAR(bend_cents_of(sent[0]), 1200.0 * std::log2(442.0 / 440.0),
              0.3);  // +7.85, one bend step is 0.59 cents
  EXPECT_EQ(sent[1].kind(), MidiKind::note_on);
  EXPECT_EQ(sent[1].note(), 69);
  EXPECT_EQ(sent[1].velocity(), 100);
  EXPECT_EQ(sent[1].channel(), 16);
  EXPECT_FALSE(rig.engine->state.channels().is_free(16));

  // A note already sounding is not played again.
  refs.play_reference_note(69, LONG_MS);
  EXPECT_TRUE(rig.synth->take_sent().empty());
  refs.stop();
}

TEST(ReferenceNotes, NeverTakesAChannelAPlayedNoteNeedsOrTheMasterChannel) {
  EngineRig rig;
  rig.key_down(60);
  ReferenceNotes refs(*rig.engine);
  for (int note = 70; note < 84; ++note) refs.play_reference_note(note, LONG_MS);
  EXPECT_EQ(refs.sounding().size(), 14u);
  rig.synth->clear();
  refs.play_reference_note(90, LONG_MS);  // the 15th: no channel is free
  EXPECT_TRUE(rig.synth->take_sent().empty());
  EXPECT_EQ(refs.sounding().size(), 14u);
  rig.key_down(62);  // and none for a new key either, but nothing is shared
  for (const auto& m : rig.synth->take_sent()) EXPECT_NE(m.kind(), MidiKind::note_on);

  refs.stop_reference_note(75);
  const auto sent = rig.synth->take_sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind(), MidiKind::note_off);
  EXPECT_EQ(sent[0].note(), 75);
  EXPECT_NEAR(bend_cents_of(sent[1]), 0.0, 0.01);
  rig.key_down(64);  // the freed channel serves a played note at once
  EXPECT_EQ(rig.engine->active_notes.get(64)->channel, sent[0].channel());
  refs.stop();
}

TEST(ReferenceNotes, EndOnTimeFollowTheTuningAndFallSilentAtStop) {
  EngineRig rig;
  ReferenceNotes refs(*rig.engine);
  refs.play_reference_note(64, 50);
  refs.play_reference_note(60, LONG_MS);
  EXPECT_TRUE(testing::wait_until([&] { return refs.sounding().size() == 1u; }));
  EXPECT_EQ(refs.sounding(), std::vector<int>{60});

  // Meantone on C lowers E by about 14 cents: the same out note, a new bend.
  rig.synth->clear();
  select_temperament(*rig.engine, "Meantone", nullptr);
  rig.engine->state.set_current_tonic("C");
  set_a4_and_shift(*rig.engine, 415.0);  // and a semitone lower: a new out note
  refs.update_reference_pitches();
  const auto repitch = rig.synth->take_sent();
  ASSERT_EQ(repitch.size(), 3u);
  EXPECT_EQ(repitch[0].kind(), MidiKind::note_off);
  EXPECT_EQ(repitch[0].note(), 60);
  EXPECT_EQ(repitch[2].kind(), MidiKind::note_on);
  EXPECT_EQ(repitch[2].note(), 59);
  const double expected =
      100.0 * (69 + 12.0 * std::log2(ref_freq_for_midi(*rig.engine, 60) / 440.0) - 59);
  EXPECT_NEAR(bend_cents_of(repitch[1]), expected, 0.3);

  refs.stop();
  EXPECT_TRUE(refs.sounding().empty());
  EXPECT_TRUE(sounding_after(rig.synth->sent()).empty());
  EXPECT_EQ(rig.engine->state.channels().free_count(), 15);
  refs.play_reference_note(67, LONG_MS);  // after stop: nothing
  EXPECT_TRUE(refs.sounding().empty());
}

}  // namespace
}  // namespace talm
