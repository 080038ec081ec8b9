/*
 * Checks the messages the MPE functions send, by reading them back from a MemoryMidiOutput, and
 * how member channels are handed out. Bend values, setup and single messages are tested call by
 * call, while MemberChannelPool is followed through one run of reserving and releasing.
 */
#include "engine/mpe.h"

#include <gtest/gtest.h>

#include "engine/member_channels.h"
#include "midi/backends/memory_midi.h"

namespace talm {
namespace {

TEST(PitchBend, CentsMapToWireCodes) {
  struct Case {
    double cents;
    int code;
  };
  // The code is 8192 plus the rounded value of 8191 * cents / 4800: 100 cents give 170.65, so 171
  // and 8363. Input beyond 4800 either way is clamped, so the codes stay between 1 and 16383.
  const Case cases[] = {{0.0, 8192},     {100.0, 8363}, {-50.0, 8107}, {4800.0, 16383},
                        {4900.0, 16383}, {-4800.0, 1},  {-1e300, 1},   {1e300, 16383}};
  for (const auto& c : cases) {
    EXPECT_EQ(8192 + pitch_cents_to_pb(c.cents), c.code) << c.cents;
  }
  // 8191 * 50 / 4800 = 85.32, and an exact tie goes to the even value.
  EXPECT_EQ(pitch_cents_to_pb(4800.0 * 0.5 / 8191.0), 0);
  EXPECT_EQ(pitch_cents_to_pb(4800.0 * 1.5 / 8191.0), 2);
}

TEST(PitchBend, WireBytesAreLowSevenBitsFirst) {
  MemoryMidiOutput out("o");
  mpe_pitchbend(&out, 3, 100.0);  // code 8363 = 65 * 128 + 43
  EXPECT_EQ(out.sent().at(0), (MidiMessage{0xE2, 43, 65}));
}

TEST(MpeSetup, SetsBendRangeOnAllSixteenChannels) {
  MemoryMidiOutput out("o");
  mpe_init(&out);
  const auto sent = out.sent();
  ASSERT_EQ(sent.size(), 112u);
  // One channel's seven messages: 101 and 100 select RPN 0, 6 and 38 set 48 semitones and 0 cents,
  // 127 twice deselects it, and 10 centres the pan.
  const int controllers[] = {101, 100, 6, 38, 101, 100, 10};
  const int values[] = {0, 0, 48, 0, 127, 127, 64};
  for (int ch = 1; ch <= 16; ++ch) {
    for (int i = 0; i < 7; ++i) {
      const auto& m = sent[(ch - 1) * 7 + i];
      EXPECT_EQ(m, MidiMessage::control_change(ch, controllers[i], values[i])) << ch << " " << i;
    }
  }
  out.clear();
  send_rpn_pitchbend_range(&out, 5, 200);
  // Index 2 is the semitone message, where 200 is limited to 96.
  EXPECT_EQ(out.sent().at(2), MidiMessage::control_change(5, 6, 96));
}

TEST(MpeMessages, ClampValuesAndUseDefaults) {
  MemoryMidiOutput out("o");
  mpe_note_off(&out, 2, 60);
  mpe_ch_pressure(&out, 4, 200.0);
  mpe_ch_pressure(&out, 4, -3.0);
  mpe_cc74(&out, 1, 500.0);
  mpe_all_notes_off(&out);
  const auto sent = out.sent();
  ASSERT_EQ(sent.size(), 4u + 16u);
  EXPECT_EQ(sent[0], MidiMessage::note_off(2, 60, 64));
  EXPECT_EQ(sent[1], MidiMessage::aftertouch(4, 127));
  EXPECT_EQ(sent[2], MidiMessage::aftertouch(4, 0));
  EXPECT_EQ(sent[3], MidiMessage::control_change(1, 74, 127));
  for (int ch = 1; ch <= 16; ++ch) EXPECT_EQ(sent[3 + ch], MidiMessage::control_change(ch, 123, 0));
}

TEST(MpeMessages, AbsentPortSendsNothing) {
  EXPECT_NO_THROW(mpe_init(nullptr));
  EXPECT_NO_THROW(mpe_pitchbend(nullptr, 2, 10.0));
  EXPECT_NO_THROW(mpe_all_notes_off(nullptr));
}

TEST(MemberChannels, LowestFreeChannelFirst) {
  MemberChannelPool pool;
  for (int i = 0; i < 15; ++i) {
    const auto ch = pool.get_free_member_channel();
    ASSERT_EQ(ch, 2 + i);
    // Asking for a channel does not reserve it; without this call the same one would be offered
    // again.
    pool.reserve_member_channel(*ch);
  }
  EXPECT_FALSE(pool.get_free_member_channel().has_value());
  pool.release_voice(9);
  EXPECT_EQ(pool.get_free_member_channel(), 9);
  pool.release_voice(3);
  EXPECT_EQ(pool.get_free_member_channel(), 3);
  for (int outside : {1, 17, 0, -4}) pool.release_voice(outside);
  EXPECT_EQ(pool.free_count(), 2);
  // Releasing a channel that is already free must not count it twice.
  pool.release_voice(3);
  EXPECT_EQ(pool.free_count(), 2);
}

}  // namespace
}  // namespace talm
