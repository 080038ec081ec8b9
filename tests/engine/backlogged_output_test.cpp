// A device whose buffer is full, over an in-memory port that can be made
// busy: what waits, what is merged, what is refused and when it gives up.
#include "midi/backlogged_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "engine/midi_worker.h"
#include "midi/backends/memory_midi.h"
#include "support/test_support.h"

namespace talm {
namespace {

using Port = BackloggedOutputPort;

// Gives each test a port over a memory device and a clock that moves only when the test advances
// it. The port's time function reads the clock member through this, so time limits are tested
// without waiting.
class Backlog : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryMidiOutput> device = std::make_shared<MemoryMidiOutput>("Synth");
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
  Port port{device, [this] { return clock; }};
};

TEST_F(Backlog, ABusyDeviceGetsEverythingInOrderAndOnlyTheNewestStepOfAGlide) {
  device->set_busy(true);
  for (int code : {9000, 9100, 9200}) port.send(MidiMessage::pitchwheel_code(2, code));
  port.send(MidiMessage::note_off(2, 60, 0));
  port.send(MidiMessage::pitchwheel_code(3, 7000));
  // A bend after the note-off of its channel must not jump ahead of it.
  port.send(MidiMessage::pitchwheel_code(2, 8000));
  port.send(MidiMessage::note_on(2, 62, 90));
  port.send(MidiMessage::pitchwheel_code(3, 7100));
  EXPECT_TRUE(device->sent().empty());
  // Eight sends leave five waiting. On channel 2, 9200 replaces 9000 and 9100, and on channel 3,
  // 7100 takes the place of 7000. The 8000 bend stays separate because a note-off for its channel
  // lies between.
  EXPECT_EQ(port.waiting(), 5u);
  // The result tells whether anything is still waiting, so it turns false once the device has
  // taken it all.
  EXPECT_TRUE(port.send_backlog()) << "still busy";
  EXPECT_FALSE(port.failed());

  device->set_busy(false);
  EXPECT_FALSE(port.send_backlog());
  EXPECT_EQ(device->take_sent(), (std::vector<MidiMessage>{
                                     MidiMessage::pitchwheel_code(2, 9200),
                                     MidiMessage::note_off(2, 60, 0),
                                     MidiMessage::pitchwheel_code(3, 7100),
                                     MidiMessage::pitchwheel_code(2, 8000),
                                     MidiMessage::note_on(2, 62, 90),
                                 }));
  // Nothing waits: a send goes straight out.
  port.send(MidiMessage::note_off(2, 62, 0));
  EXPECT_EQ(device->sent(), (std::vector<MidiMessage>{MidiMessage::note_off(2, 62, 0)}));
  // Bends that were merged away do not count as refused.
  EXPECT_EQ(port.refused(), 0u);
}

TEST_F(Backlog, AFullBacklogRefusesWhatEndsNothingAndKeepsRoomForReleases) {
  device->set_busy(true);
  const std::size_t starts = Port::CAPACITY;  // more than fit
  for (std::size_t i = 0; i < starts; ++i) {
    port.send(MidiMessage::note_on(static_cast<int>(i % 15) + 2, static_cast<int>(i % 128), 90));
  }
  // Note-ons may fill the backlog only up to the reserve. With CAPACITY of them sent, exactly
  // RELEASE_RESERVE are turned away.
  EXPECT_EQ(port.waiting(), Port::CAPACITY - Port::RELEASE_RESERVE);
  EXPECT_EQ(port.refused(), Port::RELEASE_RESERVE);
  // Pedal-up and all-notes-off still get in, two for each of 15 channels, which makes the 30
  // below. They use the reserved room, so the refused count stays the same.
  for (int channel = 2; channel <= 16; ++channel) {
    port.send(MidiMessage::control_change(channel, 64, 0));
    port.send(MidiMessage::control_change(channel, 123, 0));
  }
  EXPECT_EQ(port.waiting(), Port::CAPACITY - Port::RELEASE_RESERVE + 30);
  EXPECT_EQ(port.refused(), Port::RELEASE_RESERVE);

  device->set_busy(false);
  EXPECT_FALSE(port.send_backlog());
  const auto sent = device->sent();
  ASSERT_EQ(sent.size(), Port::CAPACITY - Port::RELEASE_RESERVE + 30);
  EXPECT_EQ(sent.back(), MidiMessage::control_change(16, 123, 0));
}

TEST_F(Backlog, ADeviceThatTakesNothingForTheLimitFailsOneThatTakesSomeDoesNot) {
  device->set_busy(true);
  port.send(MidiMessage::note_on(2, 60, 90));
  clock += Port::BUSY_LIMIT - std::chrono::milliseconds(1);
  EXPECT_FALSE(port.failed());
  // It takes one message, then is busy again: the wait starts anew.
  device->set_busy(false);
  // This send also delivers the waiting note-on. That progress ends the first busy spell, so the
  // time already counted is forgotten.
  port.send(MidiMessage::note_off(2, 60, 0));
  EXPECT_FALSE(port.failed());
  device->set_busy(true);
  port.send(MidiMessage::note_on(2, 61, 90));
  // Nearly two limits have passed since the first send, but only one limit less a millisecond
  // since the device last took something. The next millisecond reaches the limit exactly, and that
  // is enough to fail.
  clock += Port::BUSY_LIMIT - std::chrono::milliseconds(1);
  EXPECT_FALSE(port.failed());
  clock += std::chrono::milliseconds(1);
  EXPECT_TRUE(port.failed());
  // A device that went away fails at once, busy or not.
  device->set_busy(false);
  // Failing from busyness is not final: once the backlog drains, failed() is false again.
  EXPECT_FALSE(port.send_backlog());
  EXPECT_FALSE(port.failed());
  device->unplug();
  EXPECT_TRUE(port.failed());
}

TEST(BusySynth, KeysPlayedWhileItIsBusyReachItAfterwardsAndItStaysOpen) {
  auto backend = std::make_shared<MemoryMidiBackend>();
  auto keys = backend->add_input("Keys");
  auto synth = backend->add_output("Synth");
  Engine engine{backend};
  MidiWorker worker{engine};
  engine.midi_cmd_q.push(OpenInputCommand{"Keys"});
  engine.midi_cmd_q.push(OpenOutputCommand{"Synth"});
  worker.run_pass();
  // Discards what opening the port sent, so that later checks see only the played keys.
  synth->take_sent();

  synth->set_busy(true);
  keys->push(MidiMessage::note_on(1, 60, 100));
  keys->push(MidiMessage::control_change(1, 64, 127));
  worker.run_pass();
  keys->push(MidiMessage::note_off(1, 60, 0));
  keys->push(MidiMessage::control_change(1, 64, 0));
  // With a backlog waiting, the pass returns the short pause even though no new input is due.
  EXPECT_EQ(worker.run_pass(), WORKER_PASS_PAUSE) << "the backlog is retried soon";
  EXPECT_TRUE(synth->sent().empty());

  synth->set_busy(false);
  // No new input arrives before this pass, so what reaches the synth now comes from the backlog.
  worker.run_pass();
  EXPECT_EQ(engine.ports.get_active_outputs(), std::vector<std::string>{"Synth"});
  const auto sent = synth->sent();
  const auto count = [&](MidiKind kind) {
    return std::count_if(sent.begin(), sent.end(),
                         [&](const MidiMessage& m) { return m.kind() == kind; });
  };
  // Exactly one, so the note-on was neither lost nor repeated by the retries.
  EXPECT_EQ(count(MidiKind::note_on), 1);
  EXPECT_TRUE(testing::sounding_after(sent).empty()) << "the note-off came through";
  // Searches from the end, because the last pedal message decides whether the pedal is left down.
  const auto pedal = std::find_if(sent.rbegin(), sent.rend(), [](const MidiMessage& m) {
    return m.kind() == MidiKind::control_change && m.control() == 64;
  });
  ASSERT_NE(pedal, sent.rend());
  EXPECT_EQ(pedal->value(), 0) << "and the pedal is up";
}

}  // namespace
}  // namespace talm
