// An output at another bend range than 48: what reaches the device for the
// engine's exact bends, notes and set-up.
#include "engine/ranged_output_port.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/mpe.h"
#include "midi/backends/memory_midi.h"
#include "support/test_support.h"

namespace talm {
namespace {

// wire stands before port because port is built from it; it keeps what reaches the synth.
struct Device {
  explicit Device(int range)
      : wire(std::make_shared<MemoryMidiOutput>("synth")), port(wire, range) {}
  std::shared_ptr<MemoryMidiOutput> wire;
  RangedOutputPort port;
};

TEST(RangedOutput, EveryBendLandsOnItsTargetAtEveryRange) {
  const double bends[] = {0.0, 13.7, -31.17, 49.99, -150.0, 233.3, -663.0, 1199.9, 2400.0};
  for (const int range : {2, 12, 24, 96}) {
    for (const double bend : bends) {
      SCOPED_TRACE(::testing::Message() << "range " << range << ", bend " << bend);
      Device device(range);
      // The bend goes first: the port settles the note number at note-on from the bend already
      // held on the channel.
      mpe_pitchbend(&device.port, 5, bend);
      mpe_note_on(&device.port, 5, 60, 100);
      const testing::WirePitch s = testing::pitch_on_wire(device.wire->sent(), 5, range);
      // At range 2 one bend step is 200 / 8191 = 0.024 cent. At 96 it is 1.17 cents, so rounding
      // alone can miss by 0.59, more than the 0.3 allowed; the note number is therefore not pinned
      // to 60 there.
      const double tolerance = range == 2 ? 100.0 * range / 8191.0 : 0.3;
      EXPECT_NEAR(s.cents, 6000.0 + bend, tolerance);
      // The note moves only when the bend does not fit the range.
      if (range != 96 && std::abs(bend) <= 100.0 * range) {
        EXPECT_EQ(s.note, 60);
      }
    }
  }
}

TEST(RangedOutput, NoteOffEndsTheMovedNoteAndTheNextNoteStartsAfresh) {
  Device device(2);
  // 350 cents do not fit in 200, so 60 goes out as 64 with a bend of -50; at 380 the number stays
  // and the bend becomes -20.
  mpe_pitchbend(&device.port, 2, 350.0);
  mpe_note_on(&device.port, 2, 60, 90);
  // A sounding note keeps its number: a glide moves only the bend.
  mpe_pitchbend(&device.port, 2, 380.0);
  EXPECT_NEAR(testing::pitch_on_wire(device.wire->sent(), 2, 2).cents, 6380.0, 0.03);
  mpe_note_off(&device.port, 2, 60);
  const auto wire = device.wire->take_sent();
  EXPECT_EQ(wire.at(1), MidiMessage::note_on(2, 64, 90));
  EXPECT_EQ(wire.back(), MidiMessage::note_off(2, 64, 64));

  mpe_pitchbend(&device.port, 2, -20.0);
  // The move by four semitones ended with the note-off: -20 fits the range, so 60 goes out as 60.
  mpe_note_on(&device.port, 2, 60, 90);
  EXPECT_EQ(device.wire->sent().back(), MidiMessage::note_on(2, 60, 90));
  EXPECT_NEAR(testing::pitch_on_wire(device.wire->sent(), 2, 2).cents, 5980.0, 0.03);
}

TEST(RangedOutput, TheKeyboardEdgeKeepsThePitchInTheBend) {
  Device device(12);
  mpe_pitchbend(&device.port, 3, -1500.0);
  mpe_note_on(&device.port, 3, 10, 100);  // cannot move 15 semitones down
  const testing::WirePitch s = testing::pitch_on_wire(device.wire->sent(), 3, 12);
  // Key 10 less 15 semitones would be note -5; the number stops at 0 and the bend carries the
  // remaining -500 cents, inside the range of 1200.
  EXPECT_EQ(s.note, 0);
  EXPECT_NEAR(s.cents, 1000.0 - 1500.0, 0.3);
}

TEST(RangedOutput, AllNotesOffForgetsTheMovedNotes) {
  Device device(2);
  // 500 cents at range 2 sound 60 as 65; no note-off follows, so the all-notes-off has to clear
  // that record.
  mpe_pitchbend(&device.port, 4, 500.0);
  mpe_note_on(&device.port, 4, 60, 100);
  mpe_all_notes_off(&device.port);
  mpe_pitchbend(&device.port, 4, 0.0);  // a silent channel takes the new bend whole
  mpe_note_on(&device.port, 4, 60, 100);
  EXPECT_EQ(device.wire->sent().back(), MidiMessage::note_on(4, 60, 100));
}

TEST(RangedOutput, SetUpAnnouncesThePortsRange) {
  for (const int range : {2, 12, 24, 96}) {
    Device device(range);
    mpe_init(&device.port);
    const auto sent = device.wire->sent();
    // Seven messages for each of 16 channels. The third of each seven is the data entry with the
    // range, so channel 3 has it at index 2 * 7 + 2 = 16.
    ASSERT_EQ(sent.size(), 112u);
    for (int ch = 1; ch <= 16; ++ch)
      EXPECT_EQ(sent.at((ch - 1) * 7 + 2), MidiMessage::control_change(ch, 6, range));
  }
}

TEST(RangedOutput, OtherMessagesPassUnchanged) {
  Device device(24);
  const MidiMessage messages[] = {MidiMessage::control_change(1, 74, 30),
                                  MidiMessage::aftertouch(7, 100),
                                  MidiMessage::program_change(1, 5)};
  for (const auto& m : messages) device.port.send(m);
  // Comparing the whole list also shows that nothing is added or reordered.
  EXPECT_EQ(device.wire->sent(),
            std::vector<MidiMessage>(std::begin(messages), std::end(messages)));
}

}  // namespace
}  // namespace talm
