// Devices unplugged and plugged in again, over in-memory ports: what is
// dropped, what is reopened and what the window is told.
#include "engine/port_hot_plug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "engine/midi_worker.h"
#include "i18n/messages.h"
#include "support/test_support.h"

namespace talm {
namespace {

// Enumeration that can be made to fail, as with a server that is away.
class FlakyBackend : public MemoryMidiBackend {
 public:
  std::vector<std::string> input_names() override {
    if (failing) throw MidiPortError("no sequencer");
    return MemoryMidiBackend::input_names();
  }
  // While set, listing the inputs throws; the output list has no such switch and goes on
  // answering.
  std::atomic<bool> failing{false};
};

class HotPlug : public ::testing::Test {
 protected:
  // Both ports open through the command queue and one worker pass; the events of that opening are
  // then thrown away, so a test counts only its own.
  void SetUp() override {
    keys = backend->add_input("Keys");
    synth = backend->add_output("Synth");
    engine.gui = &gui;
    engine.midi_cmd_q.push(OpenInputCommand{"Keys"});
    engine.midi_cmd_q.push(OpenOutputCommand{"Synth"});
    worker.run_pass();
    gui.take_events();
  }
  // gui is declared last and so destroyed first: without this reset the engine would be torn down
  // holding a pointer to a dead object.
  void TearDown() override { engine.gui = nullptr; }

  std::vector<std::string> open_inputs() const { return engine.ports.get_active_inputs(); }
  std::vector<std::string> open_outputs() const { return engine.ports.get_active_outputs(); }

  std::shared_ptr<FlakyBackend> backend = std::make_shared<FlakyBackend>();
  std::shared_ptr<MemoryMidiInput> keys;
  std::shared_ptr<MemoryMidiOutput> synth;
  Engine engine{backend};
  MidiWorker worker{engine};
  PortHotPlug hot_plug{engine};
  testing::RecordingGui gui;
};

const std::vector<std::string> NONE;
const std::vector<std::string> KEYS{"Keys"};
const std::vector<std::string> SYNTH{"Synth"};

TEST_F(HotPlug, UnpluggedPortsReopenWhenTheirDevicesReturnAndTheStatusSaysSo) {
  backend->remove_input("Keys");
  backend->remove_output("Synth");
  worker.run_pass();  // both report failure: dropped
  EXPECT_EQ(open_inputs(), NONE);
  EXPECT_EQ(open_outputs(), NONE);
  EXPECT_EQ(gui.events_of(EventKind::status).size(), 2u);  // each loss shown as an error
  gui.take_events();

  EXPECT_EQ(hot_plug.poll().inputs, NONE);  // still away
  auto new_keys = backend->add_input("Keys");
  auto new_synth = backend->add_output("Synth");
  // poll returns the names it has found back and queues their opening; the ports are looked for as
  // open only after the worker pass that follows.
  const PortPrefs queued = hot_plug.poll();
  EXPECT_EQ(queued.inputs, KEYS);
  EXPECT_EQ(queued.outputs, SYNTH);
  worker.run_pass();
  EXPECT_EQ(open_inputs(), KEYS);
  EXPECT_EQ(open_outputs(), SYNTH);

  // The return replaces the loss in the status row, and the panel follows.
  const auto status = gui.events_of(EventKind::status);
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].text, tr("midi_input_reopened", {{"name", "Keys"}}));
  EXPECT_EQ(status[1].text, tr("midi_output_reopened", {{"name", "Synth"}}));
  EXPECT_EQ(gui.events_of(EventKind::in_selected).size(), 1u);
  EXPECT_EQ(gui.events_of(EventKind::out_selected).size(), 1u);

  // The new device plays, after its MPE set-up.
  EXPECT_FALSE(new_synth->take_sent().empty());
  // The key goes to the new device object, since the old one has left the backend; the set-up was
  // drained above, so the one sounding note is this one.
  new_keys->push(MidiMessage::note_on(1, 60, 100));
  worker.run_pass();
  EXPECT_EQ(testing::sounding_after(new_synth->sent()).size(), 1u);
  EXPECT_TRUE(hot_plug.poll().inputs.empty()) << "reopened once";
}

TEST_F(HotPlug, AnInputThatNeverNoticesIsDroppedWhenTwoListsMissIt) {
  // Unplugged with a key held and the pedal down.
  keys->push(MidiMessage::note_on(1, 60, 100));
  keys->push(MidiMessage::control_change(1, 64, 127));
  worker.run_pass();
  ASSERT_EQ(testing::sounding_after(synth->sent()).size(), 1u);
  // Without a notice the port goes on looking open and a worker pass alone does not drop it: the
  // polled lists have to show the loss.
  backend->remove_input("Keys", /*port_notices=*/false);
  worker.run_pass();
  EXPECT_EQ(open_inputs(), KEYS);
  hot_plug.poll();
  EXPECT_EQ(open_inputs(), KEYS) << "one list without it may be a glitch";
  // The second list in a row without it counts as a loss.
  hot_plug.poll();
  worker.run_pass();
  EXPECT_EQ(open_inputs(), NONE);
  const auto sent = synth->sent();
  EXPECT_TRUE(testing::sounding_after(sent).empty()) << "its key was released";
  // The search runs backwards for the last pedal message, since the press with 127 may stand
  // earlier in the same list.
  const auto pedal = std::find_if(sent.rbegin(), sent.rend(), [](const MidiMessage& m) {
    return m.kind() == MidiKind::control_change && m.control() == 64 && m.channel() == 1;
  });
  ASSERT_NE(pedal, sent.rend());
  EXPECT_EQ(pedal->value(), 0) << "and its pedal lifted";
  const auto status = gui.events_of(EventKind::status);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].text, _("midi_error") + " " + tr("midi_disconnected", {{"name", "Keys"}}));
  EXPECT_EQ(gui.events_of(EventKind::refresh_midi_inputs).size(), 1u);

  backend->add_input("Keys");
  // A loss found by polling is remembered like a reported one, so the first list with the port
  // back queues it.
  EXPECT_EQ(hot_plug.poll().inputs, KEYS);
}

TEST_F(HotPlug, PortsTheUserClosedOrWhoseDeviceStayedListedAreLeftClosed) {
  // A connection cut by hand: the device is still there.
  synth->unplug();
  worker.run_pass();
  EXPECT_EQ(open_outputs(), NONE);
  // Closed by the user, then unplugged and back.
  engine.ports.disconnect_input("Keys");
  backend->remove_input("Keys");
  // This poll sees the list without Keys, so the next ones see a real return; the port still stays
  // closed, because the user had closed it first.
  hot_plug.poll();
  backend->add_input("Keys");
  for (int i = 0; i < 3; ++i) {
    const PortPrefs queued = hot_plug.poll();
    EXPECT_EQ(queued.inputs, NONE);
    EXPECT_EQ(queued.outputs, NONE);
  }
  EXPECT_TRUE(engine.midi_cmd_q.empty());
}

TEST_F(HotPlug, AFailedListingDropsNothingAndReopensNothing) {
  backend->remove_input("Keys", /*port_notices=*/false);
  backend->failing = true;
  // Three polls are one more than the two misses that drop an input. Keys is really gone, so a
  // failed listing taken for an empty one would close it here.
  for (int i = 0; i < 3; ++i) hot_plug.poll();
  EXPECT_EQ(open_inputs(), KEYS);
  EXPECT_EQ(open_outputs(), SYNTH);
}

TEST(HotPlugSaved, ASavedPortMissingAtStartOpensOnceItIsPluggedIn) {
  auto backend = std::make_shared<MemoryMidiBackend>();
  // Later is a saved input whose device is absent, so the open command below opens nothing.
  Engine engine{backend, PortPrefs{"", "", {"Later"}, {}}};
  MidiWorker worker{engine};
  PortHotPlug hot_plug{engine};
  engine.midi_cmd_q.push(OpenInputCommand{"Later"});
  worker.run_pass();
  EXPECT_TRUE(engine.ports.get_active_inputs().empty());
  hot_plug.poll();
  backend->add_input("Later");
  EXPECT_EQ(hot_plug.poll().inputs, std::vector<std::string>{"Later"});
  worker.run_pass();
  EXPECT_EQ(engine.ports.get_active_inputs(), std::vector<std::string>{"Later"});
}

}  // namespace
}  // namespace talm
