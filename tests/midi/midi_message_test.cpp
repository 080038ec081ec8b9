/*
 * Checks MIDI messages against their raw bytes: reading fields at various lengths, moving a
 * message to another channel and building new ones. Channels count from 1 in the code but from 0
 * on the wire.
 */
#include "midi/midi_message.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/midi_bytes.h"

namespace talm {
namespace {

using testing::Bytes;
using testing::bytes_of;

TEST(MidiMessage, FieldsReadTheSameWhateverTheLength) {
  struct Case {
    Bytes bytes;
    MidiKind kind;
    int channel, note, velocity;
  };
  // 0x93 carries 3 in its low half, so the channel is 4. Note and velocity are the second and
  // third bytes whatever the kind, and a byte that is not there reads as 0.
  const Case cases[] = {
      {{}, MidiKind::invalid, 0, 0, 0},
      {{0x93, 60}, MidiKind::invalid, 0, 60, 0},  // cut short
      {{0x93, 60, 100}, MidiKind::note_on, 4, 60, 100},
      {{0x8F, 61, 0}, MidiKind::note_off, 16, 61, 0},
      {{0xC5, 7}, MidiKind::program_change, 6, 7, 0},
      {{0xF8}, MidiKind::system, 0, 0, 0},
      {{0xF0, 0x7E, 0x01, 0x02, 0xF7}, MidiKind::sysex, 0, 0x7E, 0x01},
      {{0x91, 62, 90, 5, 6}, MidiKind::note_on, 2, 62, 90},  // extra bytes are kept
  };
  for (const auto& c : cases) {
    const MidiMessage m(c.bytes);
    EXPECT_EQ(bytes_of(m), c.bytes) << m.describe();
    EXPECT_EQ(m.size(), c.bytes.size());
    EXPECT_EQ(m.kind(), c.kind) << m.describe();
    EXPECT_EQ(m.channel(), c.channel) << m.describe();
    EXPECT_EQ(m.note(), c.note) << m.describe();
    EXPECT_EQ(m.velocity(), c.velocity) << m.describe();
  }
}

TEST(MidiMessage, AnotherChannelReachesTheWire) {
  EXPECT_EQ(bytes_of(MidiMessage::note_on(1, 60, 100).with_channel(3)), (Bytes{0x92, 60, 100}));
  EXPECT_EQ(bytes_of(MidiMessage({0x91, 62, 90, 5}).with_channel(16)), (Bytes{0x9F, 62, 90, 5}));
  const MidiMessage sysex({0xF0, 0x01, 0xF7});
  // A sysex has no channel to change, so it comes back equal.
  EXPECT_EQ(sysex.with_channel(5), sysex);
}

TEST(MidiMessage, BuildersClampToTheWire) {
  EXPECT_EQ(bytes_of(MidiMessage::note_on(0, 200, -1)), (Bytes{0x90, 127, 0}));
  EXPECT_EQ(bytes_of(MidiMessage::note_off(17, 60, 64)), (Bytes{0x8F, 60, 64}));
  EXPECT_EQ(bytes_of(MidiMessage::control_change(2, 123, 0)), (Bytes{0xB1, 123, 0}));
  // 20000 is cut to 16383, the largest 14-bit value, and sent as two 7-bit halves.
  EXPECT_EQ(bytes_of(MidiMessage::pitchwheel_code(1, 20000)), (Bytes{0xE0, 0x7F, 0x7F}));
  EXPECT_EQ(MidiMessage::pitchwheel_code(1, 8192 + 300).pitchwheel_code(), 8192 + 300);
}

}  // namespace
}  // namespace talm
