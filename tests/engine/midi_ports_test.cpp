// The port manager over in-memory ports: names it refuses, primaries,
// preference writes, a failing output in a broadcast, silencing on
// disconnect, and the background device-cache refresh.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/active_notes.h"
#include "engine/midi_ports.h"
#include "engine/mpe.h"
#include "i18n/messages.h"
#include "support/test_support.h"
#include "support/thread_state.h"
#include "support/wait.h"

namespace talm {
namespace {

using namespace std::chrono_literals;

// Records every save of the port preferences.
struct SavedPrefs {
  // Keeps a copy of each save in order, so tests can check both how many there were and what the
  // last one held.
  std::vector<PortPrefs> saves;
  // The returned function points to this object, which must therefore outlive the port manager
  // that calls it.
  MIDIPorts::SavePrefs saver() {
    return [this](const PortPrefs& p) { saves.push_back(p); };
  }
};

// Four inputs and three outputs in memory, with a port manager over them. A and B exist in both
// directions, so a mix-up of inputs and outputs would show. Members are destroyed in reverse
// order, which takes the manager down before the save recorder and the backend it uses.
struct PortsRig {
  PortsRig() {
    // The devices are added before the manager is built, because it fills its device lists at
    // construction.
    for (const char* name : {"Keys", "Pads", "A", "B"}) backend->add_input(name);
    for (const char* name : {"A", "B", "C"}) outputs.push_back(backend->add_output(name));
    ports = std::make_unique<MIDIPorts>(backend, PortPrefs{}, saved.saver());
  }
  // Index 0 is A, 1 is B and 2 is C, whatever order a test connects them in.
  std::shared_ptr<MemoryMidiOutput> out(int i) { return outputs[i]; }

  std::shared_ptr<MemoryMidiBackend> backend = std::make_shared<MemoryMidiBackend>();
  std::vector<std::shared_ptr<MemoryMidiOutput>> outputs;
  SavedPrefs saved;
  std::unique_ptr<MIDIPorts> ports;
};

TEST(MidiPortsConnect, RefusesBlankAndPlaceholderNamesWithoutOpening) {
  PortsRig rig;
  // Blanks, the placeholder texts of the selection lists, and variants in case and leading space.
  // Each must be refused before the backend is asked to open anything, as the open count of 0
  // confirms.
  for (const std::string name : {"", "   ", "velg", "Velg inn-port", "VELG UT", " vElG"}) {
    SCOPED_TRACE("name '" + name + "'");
    EXPECT_EQ(rig.ports->connect_input(name).text, _("midi_no_input_selected"));
    EXPECT_EQ(rig.ports->connect_output(name).text, _("midi_no_output_selected"));
    EXPECT_FALSE(rig.ports->connect_input(name).ok);
  }
  EXPECT_EQ(rig.backend->open_count(), 0);
  EXPECT_TRUE(rig.saved.saves.empty());
}

TEST(MidiPortsConnect, TrimsTheNameAndRefusesAPortAlreadyOpen) {
  PortsRig rig;
  // The result carries the trimmed name, and the second attempt must match it as the same port.
  // The open count of 1 shows that the refusal came without a second opening.
  EXPECT_EQ(rig.ports->connect_output("  A ").text, "A");
  const PortResult again = rig.ports->connect_output("A");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.text, tr("midi_already_connected", {{"name", "A"}}));
  EXPECT_EQ(rig.ports->get_active_outputs(), std::vector<std::string>{"A"});
  EXPECT_EQ(rig.backend->open_count(), 1);
}

TEST(MidiPortsConnect, AnOpeningFailureIsReportedAndNothingIsSaved) {
  PortsRig rig;
  const PortResult in = rig.ports->connect_input("Missing");
  const PortResult out = rig.ports->connect_output("Missing");
  EXPECT_FALSE(in.ok);
  EXPECT_FALSE(out.ok);
  // The message must name the port, and inputs and outputs must have different texts, so that the
  // user can tell which choice failed.
  EXPECT_NE(in.text.find("Missing"), std::string::npos) << in.text;
  EXPECT_NE(out.text, in.text);
  EXPECT_TRUE(rig.ports->get_active_inputs().empty());
  EXPECT_EQ(rig.ports->get_primary_output(), nullptr);
  EXPECT_TRUE(rig.saved.saves.empty());
}

TEST(MidiPortsConnect, TheFirstPortBecomesPrimaryAndEveryConnectIsSaved) {
  PortsRig rig;
  rig.ports->connect_input("Keys");
  rig.ports->connect_input("Pads");
  // B is connected before A, so that a primary chosen by name or by device order would be caught.
  rig.ports->connect_output("B");
  rig.ports->connect_output("A");
  ASSERT_EQ(rig.saved.saves.size(), 4u);
  // The fields are primary input, primary output, open inputs and open outputs, the lists in the
  // order of connecting. Four connects give four saves.
  EXPECT_EQ(rig.saved.saves.back(), (PortPrefs{"Keys", "B", {"Keys", "Pads"}, {"B", "A"}}));
  EXPECT_EQ(rig.ports->get_primary_output_name(), "B");
  // The primary is B's port: what it sends reaches B's device.
  rig.ports->get_primary_output()->send(MidiMessage::note_on(2, 60, 90));
  ASSERT_FALSE(rig.out(1)->sent().empty());
  EXPECT_EQ(rig.out(1)->sent().back(), MidiMessage::note_on(2, 60, 90));
}

TEST(MidiPortsDisconnect, OnlyLosingThePrimaryChoosesANewOneAndSaves) {
  struct Case {
    std::string removed;
    std::string primary_after;
    bool saved;
  };
  // A was connected first and is the primary. Removing it makes B the primary and causes one save;
  // removing B leaves A in place and causes none.
  for (const Case& c : {Case{"A", "B", true}, Case{"B", "A", false}}) {
    SCOPED_TRACE("disconnect " + c.removed);
    PortsRig rig;
    rig.ports->connect_output("A");
    rig.ports->connect_output("B");
    // The two connects have saved as well, so only the growth from here on counts.
    const auto saves_before = rig.saved.saves.size();
    const PortResult result = rig.ports->disconnect_output(c.removed, nullptr);
    EXPECT_EQ(result.text, tr("midi_disconnected", {{"name", c.removed}}));
    EXPECT_EQ(rig.ports->get_primary_output_name(), c.primary_after);
    EXPECT_EQ(rig.saved.saves.size() - saves_before, c.saved ? 1u : 0u);
    if (c.saved) {
      EXPECT_EQ(rig.saved.saves.back(), (PortPrefs{"", "B", {}, {"B"}}));
    }
    // The device must be closed in both cases, whether or not the primary changed.
    EXPECT_TRUE(rig.out(c.removed == "A" ? 0 : 1)->is_closed());
  }
}

TEST(MidiPortsDisconnect, InputsFollowTheSameRule) {
  PortsRig rig;
  rig.ports->connect_input("Keys");
  rig.ports->connect_input("Pads");
  rig.ports->connect_input("A");
  auto saves = rig.saved.saves.size();
  // Pads is not the primary, so its removal saves nothing. Removing Keys then promotes A, the only
  // input left.
  rig.ports->disconnect_input("Pads");
  EXPECT_EQ(rig.saved.saves.size(), saves);
  rig.ports->disconnect_input("Keys");
  EXPECT_EQ(rig.ports->get_primary_input_name(), "A");
  ASSERT_EQ(rig.saved.saves.size(), saves + 1);
  EXPECT_EQ(rig.saved.saves.back().primary_input, "A");
  // A second disconnect of the same name is answered with a message and changes nothing, as the
  // snapshot below confirms.
  EXPECT_EQ(rig.ports->disconnect_input("Keys").text, tr("midi_not_connected", {{"name", "Keys"}}));
  ASSERT_EQ(rig.ports->_get_input_snapshot().size(), 1u);
  EXPECT_EQ(rig.ports->_get_input_snapshot()[0].first, "A");
}

TEST(MidiPortsDisconnect, SilencesSoundingNotesOnThatPortAlone) {
  PortsRig rig;
  rig.ports->connect_output("A");
  rig.ports->connect_output("B");
  ActiveNotes notes;
  // The list of notes is empty here, to separate the general clearing from the note-offs tested
  // further down.
  rig.ports->disconnect_output("A", &notes);
  // Without sounding notes the channels are still cleared: a pedal may be down.
  std::vector<MidiMessage> cleared;
  for (int ch = 1; ch <= 16; ++ch) {
    // All sound off, all notes off and sustain pedal up, in this order on each of the 16 channels:
    // 48 messages.
    for (int control : {120, 123, 64})
      cleared.push_back(MidiMessage::control_change(ch, control, 0));
  }
  EXPECT_EQ(rig.out(0)->sent(), cleared);

  // The note is filed under key 60 but sounds as 61 on channel 3. The note-off must use the
  // record's channel and output note; one built from the key would leave 61 sounding.
  ActiveNote record;
  record.channel = 3;
  record.out_note = 61;
  notes.set(60, record);
  rig.ports->disconnect_output("B", &notes);
  const auto sent = rig.out(1)->sent();
  // The note-off comes first and the 48 clearing messages follow, 49 in all.
  ASSERT_EQ(sent.size(), 1u + cleared.size());
  EXPECT_EQ(sent[0], MidiMessage::note_off(3, 61, 0));
  EXPECT_EQ(std::vector<MidiMessage>(sent.begin() + 1, sent.end()), cleared);
}

TEST(MidiPortsDisconnect, TheEngineWrapperSilencesTheEnginesSoundingNotes) {
  testing::EngineRig rig;
  rig.key_down(60);
  // Removes the note-on from the record, leaving what the disconnect itself sends: one note-off
  // and three controllers on each of 16 channels.
  rig.synth->clear();
  EXPECT_TRUE(disconnect_midi_output_by_name(*rig.engine, "Synth").ok);
  const auto sent = rig.synth->sent();
  ASSERT_EQ(sent.size(), 1u + 16u * 3u);
  EXPECT_EQ(sent[0].kind(), MidiKind::note_off);
  EXPECT_EQ(sent[0].note(), 60);
  EXPECT_TRUE(get_active_midi_outputs(*rig.engine).empty());
  EXPECT_EQ(get_primary_midi_output(*rig.engine), nullptr);
}

TEST(MidiPortsBroadcast, AFailingOutputIsDroppedAndTheOthersStillGetTheMessage) {
  PortsRig rig;
  for (const char* name : {"A", "B", "C"}) rig.ports->connect_output(name);
  // A is the first in the broadcast and also the primary, so its failure tests both that the loop
  // goes on and that B takes over as primary.
  rig.out(0)->fail_sends(true);
  const auto saves = rig.saved.saves.size();
  const MidiMessage message = MidiMessage::note_on(2, 60, 100);
  rig.ports->send_to_all([&](MidiOutputPort& port) { port.send(message); });

  EXPECT_TRUE(rig.out(0)->is_closed());
  EXPECT_EQ(rig.out(1)->sent(), std::vector<MidiMessage>{message});
  EXPECT_EQ(rig.out(2)->sent(), std::vector<MidiMessage>{message});
  EXPECT_EQ(rig.ports->get_active_outputs(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(rig.ports->get_primary_output_name(), "B");
  // Losing the primary is saved once, and the saved list no longer contains the failed port.
  ASSERT_EQ(rig.saved.saves.size(), saves + 1);
  EXPECT_EQ(rig.saved.saves.back().outputs, (std::vector<std::string>{"B", "C"}));

  // A failing output that is not the primary goes without a new save.
  rig.out(2)->fail_sends(true);
  rig.ports->send_to_all([&](MidiOutputPort& port) { port.send(message); });
  EXPECT_EQ(rig.ports->get_active_outputs(), std::vector<std::string>{"B"});
  EXPECT_EQ(rig.saved.saves.size(), saves + 1);
}

TEST(MidiPortsBroadcast, APortHeldByAnotherThreadAfterDisconnectRefusesSends) {
  PortsRig rig;
  rig.ports->connect_output("A");
  // The shared pointer keeps the port object alive after the disconnect, but the port is closed,
  // so a late send must throw and not reach the device.
  const auto held = rig.ports->get_primary_output();
  rig.ports->disconnect_output("A", nullptr);
  EXPECT_THROW(held->send(MidiMessage::note_on(2, 60, 1)), MidiPortError);
  EXPECT_EQ(rig.ports->get_primary_output(), nullptr);
  // With no output left the function must not be called at all; its body fails the test if it is.
  rig.ports->send_to_all([](MidiOutputPort&) { FAIL() << "no output is open"; });
}

TEST(MidiPortsBroadcast, ASendUnderWayEndsBeforeTheSilencingOfADisconnect) {
  PortsRig rig;
  rig.ports->connect_output("A");
  rig.ports->connect_output("B");
  ActiveNotes notes;
  // The same note and channel as in the broadcast below, so the disconnect has a sounding note to
  // silence.
  notes.set(60, ActiveNote{"C", std::nullopt, 2, 60, false, 0.0});
  // Sends on B now wait inside the port until released, which keeps the broadcast in the middle of
  // its send.
  rig.out(1)->hold_sends(true);
  std::thread broadcast([&] {
    rig.ports->send_to_all([](MidiOutputPort& p) { p.send(MidiMessage::note_on(2, 60, 90)); });
  });
  // The disconnect may start only once the broadcast is inside B's send; otherwise the two might
  // not overlap at all.
  ASSERT_TRUE(testing::wait_until([&] { return rig.out(1)->sends_waiting() == 1; }));
  // Zero means that the thread has not started yet. It stores its id before it disconnects, so
  // that the test can watch for it to fall asleep.
  std::atomic<pid_t> disconnecting{0};
  std::thread disconnect([&] {
    disconnecting = testing::this_thread_id();
    rig.ports->disconnect_output("B", &notes);
  });
  // The disconnect has taken B out of the view and now waits for its send lock.
  ASSERT_TRUE(testing::wait_until([&] {
    return disconnecting != 0 && rig.ports->get_active_outputs() == std::vector<std::string>{"A"} &&
           testing::thread_sleeps(disconnecting);
  }));
  // Lets the note-on finish. The disconnect can then send its note-off and clearing messages,
  // which must come last: the other order would leave the note sounding on a closed port.
  rig.out(1)->hold_sends(false);
  broadcast.join();
  disconnect.join();
  const auto sent = rig.out(1)->sent();
  ASSERT_FALSE(sent.empty());
  // The note-on went out and came first, so the silence checked next is due to the disconnect and
  // not to a send that never happened.
  EXPECT_EQ(sent.front(), MidiMessage::note_on(2, 60, 90));
  EXPECT_TRUE(testing::sounding_after(sent).empty());
  EXPECT_TRUE(rig.out(1)->is_closed());
}

TEST(MidiPortsBroadcast, OpeningASlowDeviceDoesNotHoldUpBroadcasts) {
  // Stops inside open_output for the name "Slow" until let_go is set, and reports through opening
  // that it has got there. Other names open at once.
  class SlowOpening : public MemoryMidiBackend {
   public:
    std::shared_ptr<MidiOutputPort> open_output(const std::string& name) override {
      if (name == "Slow") {
        std::unique_lock lock(mutex);
        opening = true;
        changed.notify_all();
        // The wait gives up the mutex, so the test can read opening and set let_go while the
        // opening hangs.
        changed.wait(lock, [&] { return let_go; });
      }
      return MemoryMidiBackend::open_output(name);
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool opening = false;
    bool let_go = false;
  };
  auto backend = std::make_shared<SlowOpening>();
  auto fast = backend->add_output("Fast");
  backend->add_output("Slow");
  MIDIPorts ports(backend);
  ports.connect_output("Fast");
  std::thread open([&] { ports.connect_output("Slow"); });
  {
    // Waits until the opening really is under way, so that the broadcast below runs against it.
    std::unique_lock lock(backend->mutex);
    backend->changed.wait(lock, [&] { return backend->opening; });
  }
  // A manager that held its lock while opening would block here, because let_go is set further
  // down.
  ports.send_to_all([](MidiOutputPort& p) { p.send(MidiMessage::note_on(2, 60, 90)); });
  EXPECT_EQ(fast->sent().size(), 1u);
  // The port is not open yet, but its name is already taken; a second attempt must be refused at
  // once and not open the device twice.
  EXPECT_EQ(ports.connect_output("Slow").ok, false) << "being opened counts as open";
  {
    // Set under the mutex, so that the change cannot fall between the waiting thread's check and
    // its sleep and be missed.
    std::lock_guard lock(backend->mutex);
    backend->let_go = true;
  }
  backend->changed.notify_all();
  open.join();
  EXPECT_EQ(ports.get_active_outputs(), (std::vector<std::string>{"Fast", "Slow"}));
}

TEST(MidiPortsCloseAll, SavesTheOpenPortsThenClosesEverything) {
  PortsRig rig;
  rig.ports->connect_input("Keys");
  rig.ports->connect_output("A");
  rig.ports->connect_output("B");
  rig.ports->close_all();
  // The ports must be saved while they still count as open. A save made after the closing would
  // leave empty lists, and the next start would connect nothing.
  EXPECT_EQ(rig.saved.saves.back(), (PortPrefs{"Keys", "A", {"Keys"}, {"A", "B"}}));
  EXPECT_TRUE(rig.out(0)->is_closed());
  EXPECT_TRUE(rig.out(1)->is_closed());
  EXPECT_TRUE(rig.ports->get_active_outputs().empty());
  EXPECT_TRUE(rig.ports->_get_input_snapshot().empty());
  EXPECT_EQ(rig.ports->get_primary_output(), nullptr);
}

TEST(MidiPortsCloseAll, AnOutputStuckInASendIsLeftAndTheOthersAreSilencedAndClosed) {
  PortsRig rig;
  rig.ports->connect_output("A");
  rig.ports->connect_output("B");
  // A comes first in the broadcast, so the thread hangs there and its note-on does not get to B.
  rig.out(0)->hold_sends(true);
  std::thread stuck([&] {
    rig.ports->send_to_all([](MidiOutputPort& p) { p.send(MidiMessage::note_on(2, 60, 90)); });
  });
  ASSERT_TRUE(testing::wait_until([&] { return rig.out(0)->sends_waiting() == 1; }));
  // Waits at most 20 ms for an output that is busy, then goes on. A is skipped and B gets the
  // message.
  rig.ports->send_to_all_within(
      [](MidiOutputPort& p) { p.send(MidiMessage::control_change(2, 123, 0)); }, 20ms);
  rig.ports->close_all(20ms);
  // B has received this one message: the stuck note-on has not reached it, and close_all sends
  // nothing of its own.
  EXPECT_EQ(rig.out(1)->sent(), std::vector<MidiMessage>{MidiMessage::control_change(2, 123, 0)});
  EXPECT_TRUE(rig.out(1)->is_closed());
  // A cannot be closed while a send is inside it, but it is no longer among the active outputs.
  EXPECT_FALSE(rig.out(0)->is_closed());
  EXPECT_TRUE(rig.ports->get_active_outputs().empty());
  // The thread can end only after this; without it the join would wait for good.
  rig.out(0)->hold_sends(false);
  stuck.join();
}

// A backend whose enumeration waits until the test lets it go.
class GatedBackend : public MemoryMidiBackend {
 public:
  // Counts the call before it waits and the return after it, so a test can tell an enumeration
  // that hangs from one that has finished. With the gate open it passes straight through.
  std::vector<std::string> input_names() override {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    ++returned_;
    return MemoryMidiBackend::input_names();
  }
  void set_open(bool open) {
    std::lock_guard lock(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  // Gives up after 30 seconds without failing by itself; the checks that follow in the test must
  // notice a missing call.
  void wait_for_calls(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return calls_ >= n; });
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int returned() {  // enumerations that have come back
    std::lock_guard lock(mutex_);
    return returned_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Starts open because the port manager enumerates once in its constructor, which would otherwise
  // hang.
  bool open_ = true;
  int calls_ = 0;
  int returned_ = 0;
};

TEST(MidiPortsDeviceCache, IsFilledAtConstructionAndNotRefreshedWithinItsAge) {
  auto backend = std::make_shared<MemoryMidiBackend>();
  backend->add_input("Keys");
  backend->add_output("Synth");
  MIDIPorts ports(backend);
  // The answers come from the lists filled at construction. None of the three calls may start a
  // refresh, since the cache is still young.
  EXPECT_EQ(ports.list_inputs(), std::vector<std::string>{"Keys"});
  EXPECT_EQ(ports.list_inputs(), std::vector<std::string>{"Keys"});
  EXPECT_EQ(ports.list_outputs(), std::vector<std::string>{"Synth"});
  EXPECT_EQ(ports.background_refreshes_started(), 0);
}

TEST(MidiPortsDeviceCache, AStaleCacheIsRefreshedInTheBackgroundOneRefreshAtATime) {
  auto backend = std::make_shared<GatedBackend>();
  backend->add_input("Keys");
  MIDIPorts ports(backend);
  // With an age limit of zero the cache counts as stale at each call. Pads is added after
  // construction, so the cached list does not know it yet.
  ports.set_cache_max_age(0ms);
  backend->add_input("Pads");
  backend->set_open(false);

  // The enumeration hangs, yet the lists answer at once from the cache.
  EXPECT_EQ(list_midi_inputs(ports), std::vector<std::string>{"Keys"});
  // Call 1 was the constructor's, so call 2 is the background refresh now held at the gate.
  backend->wait_for_calls(2);
  // Twenty more calls find a stale cache, but a refresh is already running, so the counts stay at
  // one refresh and two enumerations.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(list_midi_inputs(ports), std::vector<std::string>{"Keys"});
  EXPECT_EQ(ports.background_refreshes_started(), 1);
  EXPECT_EQ(backend->calls(), 2);

  backend->set_open(true);
  ports.wait_for_background_refresh();
  // This call sees the refreshed list and, with the age limit still zero, may start another
  // refresh, which the next line waits for.
  EXPECT_EQ(list_midi_inputs(ports), (std::vector<std::string>{"Keys", "Pads"}));
  ports.wait_for_background_refresh();
}

TEST(MidiPortsDeviceCache, ARefreshRunningAtDestructionIsWaitedFor) {
  auto backend = std::make_shared<GatedBackend>();
  auto ports = std::make_unique<MIDIPorts>(backend);
  ports->set_cache_max_age(0ms);
  backend->set_open(false);
  // Asking for outputs refreshes the inputs too, so this call is enough to bring the background
  // thread to the gate.
  ports->list_outputs();
  backend->wait_for_calls(2);
  // Another thread has to open the gate, because the main thread will be blocked in the
  // destructor.
  std::thread release([&] {
    std::this_thread::sleep_for(50ms);  // most likely into the destructor by now
    backend->set_open(true);
  });
  ports.reset();  // joins the refresh thread; nothing may touch the freed object
  // One return from construction and one from the refresh. The test holds its own pointer to the
  // backend, so the count can still be read after the manager is gone.
  EXPECT_EQ(backend->returned(), 2) << "the hanging enumeration ended before the destructor";
  release.join();
}

// A backend that cannot enumerate at all.
class BrokenBackend : public MemoryMidiBackend {
 public:
  // The error appears both in the constructor and in a background refresh; neither may let it
  // escape.
  std::vector<std::string> input_names() override { throw MidiPortError("no sequencer"); }
};

TEST(MidiPortsDeviceCache, AFailedEnumerationLeavesEmptyListsAndPortsStillOpen) {
  auto backend = std::make_shared<BrokenBackend>();
  backend->add_output("Synth");
  MIDIPorts ports(backend);
  EXPECT_TRUE(ports.list_inputs().empty());
  ports.wait_for_background_refresh();
  // Opening goes by name and does not need the name to be in the cached lists, so the output works
  // although they are empty.
  EXPECT_TRUE(open_midi_output_by_name(ports, "Synth").ok);
  EXPECT_EQ(get_primary_midi_output(ports)->name(), "Synth");
}

}  // namespace
}  // namespace talm

namespace talm {
namespace {

TEST(MidiPortsFormats, AnOutputOpensAtItsRememberedRangeAndEverySaveKeepsTheFormats) {
  PortsRig rig;
  // The format is set before B is connected: it is remembered by name and saved at once, as is the
  // wheel range of an input that is never opened here.
  rig.ports->set_output_format("B", {12, false});
  rig.ports->set_wheel_range("Keys", 7);
  ASSERT_FALSE(rig.saved.saves.empty());
  EXPECT_EQ(rig.saved.saves.back().output_formats.at("B").bend_range, 12);

  ASSERT_TRUE(rig.ports->connect_output("A").ok);
  ASSERT_TRUE(rig.ports->connect_output("B").ok);
  rig.ports->send_to_all([](MidiOutputPort& port) { mpe_init(&port); });
  // The third message is the data entry on channel 1 that carries the bend range: 48 for A, which
  // has no format of its own, and 12 for B.
  EXPECT_EQ(rig.out(0)->sent().at(2), MidiMessage::control_change(1, 6, 48));
  EXPECT_EQ(rig.out(1)->sent().at(2), MidiMessage::control_change(1, 6, 12));

  // A save for another reason carries the formats over.
  const PortPrefs last = rig.saved.saves.back();
  // The last save came from connecting B. It must hold the new list of outputs together with the
  // formats and wheel ranges set earlier, or each connect would wipe them.
  EXPECT_EQ(last.outputs, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(last.output_formats.at("B").bend_range, 12);
  EXPECT_EQ(last.input_wheel_ranges.at("Keys"), 7);
  EXPECT_EQ(rig.ports->wheel_range("Pads"), DEFAULT_WHEEL_RANGE);

  rig.ports->set_output_format("B", {});  // the default is not written out
  EXPECT_TRUE(rig.saved.saves.back().output_formats.empty());
}

}  // namespace
}  // namespace talm
