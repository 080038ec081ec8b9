/*
 * Plays keyboard messages and window commands through the engine and compares what reaches the
 * synthesiser and the window with what is expected. A struck key takes a member channel from 2 to
 * 16, gets its bend and note-on, and stays in active_notes until its release, or until the pedal
 * rises if that comes later. The first tests do this through an EngineRig. Those on WorkerCommands
 * hold the backend, engine and recording window themselves, queue input or commands, and call
 * run_pass by hand, so that each step is handled when the test asks for it.
 */
#include "engine/midi_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

#include "engine/a4_reference.h"
#include "engine/midi_learn.h"
#include "engine/mpe.h"
#include "i18n/messages.h"
#include "support/test_support.h"

namespace talm {
namespace {

using testing::EngineRig;
using testing::of_kind;

// The target is in cents above the tonic, and the key itself already stands at 100 times step, so
// only the difference is made up. Step 1 with target 250 leaves 150 cents: two semitones by note
// number, 61 to 63, and then a bend of -50.
struct FixedCase {
  int note;
  int step;
  double target;
  int out_note;
  double bend;  // without the A4 offset
};

TEST(FixedPath, ShiftsWholeSemitonesAndBendsTheRest) {
  const FixedCase cases[] = {
      {61, 1, 150.0, 61, 50.0},       // the tie 0.5 rounds to the even 0
      {61, 1, 250.0, 63, -50.0},      // the tie 1.5 rounds to 2
      {64, 4, 386.314, 64, -13.686},  // a small delta stays in the bend
      {127, 7, 950.0, 127, 250.0},    // no room above 127: all of it in the bend
      {0, 0, -300.0, 0, -300.0},      // no room below 0
      {127, 7, 1e300, 127, 4800.0},   // absurd targets clamp, no overflow
  };
  for (const auto& c : cases) {
    EngineRig rig;
    rig.engine->tuning.set_a4_hz(442.0);
    // The offset goes into the bend alone and takes no part in choosing out_note. 442 Hz lies
    // about 7.85 cents above 440, so in the first case 50 would become 57.85 and round up to note
    // 62 instead of staying at 61.
    const double offset = rig.engine->tuning.get_global_offset_cents();
    rig.engine->tuning.set_custom_target(c.step, c.target);
    rig.key_down(c.note, 90);

    const auto sent = rig.synth->take_sent();
    // The bend goes out before the note-on, so the note starts at its pitch instead of sliding to
    // it.
    ASSERT_EQ(sent.size(), 2u) << c.note << " " << c.target;
    EXPECT_EQ(sent[0].kind(), MidiKind::pitchwheel);
    EXPECT_EQ(sent[0].pitchwheel_code(), 8192 + pitch_cents_to_pb(c.bend + offset));
    EXPECT_EQ(sent[1], MidiMessage::note_on(2, c.out_note, 90));

    const auto record = rig.engine->active_notes.get(c.note);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->out_note, c.out_note);
    // The record keeps the whole distance from the key's own pitch, not the part left for the
    // bend: 150 for the key moved from 61 to 63, and the unclamped value for the absurd target.
    EXPECT_DOUBLE_EQ(record->cents, c.target - 100.0 * c.step);
    const auto on = rig.gui.events_of(EventKind::on);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].note, c.note);
    EXPECT_EQ(on[0].out_note, c.out_note);
    EXPECT_EQ(on[0].velocity, 90);
    EXPECT_DOUBLE_EQ(on[0].cents, record->cents);
  }
}

TEST(FixedPath, StepsCountFromTheTonic) {
  EngineRig rig;
  rig.engine->state.set_current_tonic("D");
  rig.engine->tuning.set_custom_target(2, 190.0);  // step 2 above D is E
  rig.key_down(64);
  // With D as 2, key 64 is step (64 - 2) mod 12 = 2, and 190 - 200 leaves -10. Key 62 is step 0,
  // whose target was not changed, so it stays at 0.
  EXPECT_DOUBLE_EQ(rig.engine->active_notes.get(64)->cents, -10.0);
  rig.key_down(62);
  EXPECT_DOUBLE_EQ(rig.engine->active_notes.get(62)->cents, 0.0);
}

TEST(Notes, TakeTheLowestFreeChannelAndDropTheSixteenth) {
  EngineRig rig;
  // Channel 1 is the master, so fifteen keys fill channels 2 to 16: key 40 gets 2 and key 54 gets
  // 16.
  for (int i = 0; i < 15; ++i) rig.key_down(40 + i);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(rig.engine->active_notes.get(40 + i)->channel, 2 + i);
  rig.synth->clear();
  rig.gui.take_events();

  // A key that finds no channel leaves no trace: nothing is sent or posted, and its release must
  // not end a note that belongs to another key.
  rig.key_down(80);
  rig.key_up(80);
  EXPECT_TRUE(rig.synth->sent().empty());
  EXPECT_TRUE(rig.gui.events().empty());
  EXPECT_FALSE(rig.engine->active_notes.contains(80));

  rig.key_up(45);  // frees channel 7
  rig.key_down(81);
  EXPECT_EQ(rig.engine->active_notes.get(81)->channel, 7);
}

TEST(Notes, ReleaseSendsNoteOffAndPostsOff) {
  EngineRig rig;
  rig.key_down(60);
  rig.synth->clear();
  rig.play(MidiMessage::note_on(1, 60, 0));  // velocity 0 is a release
  // The release sent on carries velocity 64, not the 0 that came in. The channel has to be free
  // again afterwards, or repeated playing would use up all fifteen.
  EXPECT_EQ(rig.synth->take_sent(), (std::vector<MidiMessage>{MidiMessage::note_off(2, 60, 64)}));
  EXPECT_EQ(rig.gui.events_of(EventKind::off).size(), 1u);
  EXPECT_TRUE(rig.engine->state.channels().is_free(2));

  rig.key_up(60);  // no record: nothing more
  EXPECT_TRUE(rig.synth->sent().empty());
}

TEST(Notes, RestrikeEndsTheOldNoteAndPostsOnlyOn) {
  EngineRig rig;
  rig.key_down(60);
  rig.key_down(62);
  rig.synth->clear();
  rig.gui.take_events();

  // The old note must give up channel 2 before the new one asks for a channel. Key 62 holds
  // channel 3, so the opposite order would put the new note on 4. The record is replaced, not
  // added to, which leaves two notes.
  rig.key_down(60, 70);
  const auto sent = rig.synth->take_sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], MidiMessage::note_off(2, 60, 64));
  EXPECT_EQ(sent[2], MidiMessage::note_on(2, 60, 70));
  const auto events = rig.gui.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::on);
  EXPECT_EQ(rig.engine->active_notes.size(), 2u);
}

TEST(Sustain, HeldNotesSoundUntilThePedalRises) {
  EngineRig rig;
  rig.engine->thru.set_thru_enabled(false);  // only what the engine itself sends
  rig.engine->SNAP_BACK_ENABLED = true;
  rig.key_down(60);
  rig.pedal(127);
  rig.key_up(60);
  // Releasing a key under the pedal only marks its record as held; the note-off waits for the
  // pedal to rise.
  EXPECT_TRUE(rig.engine->active_notes.get(60)->held);
  rig.pedal(100);  // down again: nothing changes
  rig.synth->clear();
  EXPECT_EQ(rig.gui.events_of(EventKind::sustain).size(), 1u);

  rig.pedal(0);
  // The note-off must come before the recentring bend, or the pitch would jump while the note
  // still sounds.
  const auto sent = rig.synth->take_sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], MidiMessage::note_off(2, 60, 64));
  EXPECT_EQ(sent[1], MidiMessage::pitchwheel_code(2, 8192));  // snap back to the bare centre
  EXPECT_FALSE(rig.engine->active_notes.contains(60));
  EXPECT_EQ(rig.gui.events_of(EventKind::off).size(), 1u);
  const auto pedal_events = rig.gui.events_of(EventKind::sustain);
  ASSERT_EQ(pedal_events.size(), 2u);
  EXPECT_FALSE(pedal_events[1].flag);
  EXPECT_TRUE(rig.worker->sustained_pending_off().empty());

  rig.pedal(0);  // a repeated "up" posts nothing
  EXPECT_EQ(rig.gui.events_of(EventKind::sustain).size(), 2u);
}

TEST(Sustain, RestrikingAHeldKeyKeepsItPlayingAfterThePedal) {
  EngineRig rig;
  rig.pedal(127);
  rig.key_down(60);
  rig.key_up(60);
  // The second strike clears the held mark. If it stayed, the rising pedal would end a note whose
  // key is still down.
  rig.key_down(60);  // re-strike while held
  rig.pedal(0);
  EXPECT_TRUE(rig.engine->active_notes.contains(60));
  rig.key_up(60);
  EXPECT_FALSE(rig.engine->active_notes.contains(60));
}

TEST(Expression, PressureFollowsTheNoteAndTimbreGoesToTheMaster) {
  EngineRig rig;
  rig.engine->thru.set_thru_enabled(false);  // only what the engine itself sends
  rig.key_down(60);
  rig.key_down(64);
  rig.synth->clear();
  // Key 64 sounds on channel 3, so its key pressure becomes channel pressure there and leaves key
  // 60 on channel 2 alone. Key 70 has no record and thus no channel to send to. CC 74 moves from
  // channel 5 to the master, channel 1.
  rig.play(MidiMessage::polytouch(1, 64, 77));
  rig.play(MidiMessage::polytouch(1, 70, 77));  // not sounding
  rig.play(MidiMessage::control_change(5, 74, 33));
  rig.play(MidiMessage::pitchwheel_code(1, 1000));  // no effect without thru
  EXPECT_EQ(rig.synth->take_sent(),
            (std::vector<MidiMessage>{MidiMessage::aftertouch(3, 77),
                                      MidiMessage::control_change(1, 74, 33)}));
}

TEST(Pipeline, BoundMessagesAreConsumedByType) {
  EngineRig rig;
  const nlohmann::ordered_json action = {{"tonic", "D"}};
  // A binding key is a port name, or * for no particular port, followed by the message type,
  // channel and number. The rig plays from a port called Keys.
  rig.engine->bindings.set_map(nlohmann::ordered_json{{"*|control_change:1:64", action},
                                                      {"Keys|note_on:1:60", action},
                                                      {"*|control_change:1:1", action},
                                                      {"*|control_change:1:74", action}});
  rig.pedal(127);                                   // bound: fires, not the pedal
  rig.key_down(60);                                 // bound note: fires, never sounds
  rig.key_up(60);                                   // and fires again at the release
  rig.play(MidiMessage::control_change(1, 1, 5));   // bound CC 1 goes on
  rig.play(MidiMessage::control_change(1, 74, 5));  // bound CC 74: nothing else
  // Pedal, press, release, CC 1 and CC 74 make five. The event is posted each time, even though
  // the tonic is already D after the first.
  EXPECT_EQ(rig.gui.events_of(EventKind::tonic).size(), 5u);
  EXPECT_FALSE(rig.engine->sustain_down);
  EXPECT_TRUE(rig.engine->active_notes.empty());
  // Thru runs before the bindings: the pedal and CC 1 reach the synth, 74 never.
  EXPECT_EQ(rig.synth->sent(), (std::vector<MidiMessage>{MidiMessage::control_change(1, 64, 127),
                                                         MidiMessage::control_change(1, 1, 5)}));
}

TEST(Pipeline, LearnReleasesSoundingKeysAndCapturesEverythingElse) {
  EngineRig rig;
  rig.key_down(60);
  // Learning takes over incoming messages, but the release of a key that already sounds must still
  // go through as a normal release, without being captured as the thing to bind.
  start_midi_learn(*rig.engine, nlohmann::json{{"tonic", "D"}});
  rig.synth->clear();
  rig.key_up(60);  // a key held through learn must not hang
  EXPECT_FALSE(rig.engine->active_notes.contains(60));
  EXPECT_EQ(testing::sounding_after(rig.synth->sent()).size(), 0u);
  EXPECT_EQ(rig.synth->take_sent(), (std::vector<MidiMessage>{MidiMessage::note_off(2, 60, 64)}));
  rig.key_up(62);  // a release of a silent key is dropped, learn goes on
  EXPECT_TRUE(rig.engine->learn_pending());
  // Outside learning a note-on with velocity 0 is a release. Here key 61 is silent and the message
  // is taken as the note to bind, which ends learning and sends nothing.
  rig.play(MidiMessage::note_on(1, 61, 0));  // captured as a learned note
  EXPECT_FALSE(rig.engine->learn_pending());
  EXPECT_EQ(get_midi_learn_status(*rig.engine), "Binda til tone 61, kanal 1 (Keys)");
  EXPECT_TRUE(rig.synth->sent().empty());
}

TEST(Pipeline, ClassVariantIsForgottenWhenTheLastNoteEndsOutsideGroven) {
  EngineRig rig;
  // A variant belongs to a pitch class, not a key: 60 and 72 are both class 0, so both play
  // variant 2 and the class counts two notes. The variant must survive the first release and go
  // with the second.
  rig.engine->variants.set_variant(0, 2);
  rig.key_down(60);
  rig.key_down(72);
  EXPECT_EQ(rig.engine->active_notes.get(60)->variant, 2);
  EXPECT_EQ(rig.engine->variants.count(0), 2);
  rig.key_up(60);
  EXPECT_EQ(rig.engine->variants.variant(0), 2);
  rig.key_up(72);
  EXPECT_EQ(rig.engine->variants.count(0), 0);
  EXPECT_FALSE(rig.engine->variants.variant(0).has_value());
}

TEST(Pipeline, ClassKeepsItsVariantWhileAnyOfItsKeysSounds) {
  for (const bool groven : {false, true}) {
    SCOPED_TRACE(groven ? "Groven" : "fixed");
    EngineRig rig;
    if (groven) rig.engine->tuning.set_mode_name("Groven");
    rig.engine->variants.set_variant(0, 2);
    // The count of class 0 goes to 1 with key 60 and to 2 with key 72. The release under the pedal
    // keeps it at 2, and the second strike replaces a note without making it 3. An extra count
    // would keep the class occupied after its last note had ended.
    rig.key_down(60);  // held throughout
    rig.pedal(127);
    rig.key_down(72);
    rig.key_up(72);    // sounds on under the pedal
    rig.key_down(72);  // struck again while held
    rig.key_up(72);
    EXPECT_EQ(rig.engine->variants.count(0), 2);
    rig.pedal(0);
    EXPECT_EQ(rig.engine->variants.count(0), 1);
    EXPECT_EQ(rig.engine->variants.variant(0), 2) << "C4 still sounds";
    rig.key_up(60);
    EXPECT_EQ(rig.engine->variants.count(0), 0);
    // At zero the modes part: Groven keeps the chosen variant for the next note of the class, the
    // fixed mode forgets it.
    EXPECT_EQ(rig.engine->variants.variant(0).has_value(), groven);
  }
}

class WorkerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    a = backend->add_output("A");
    b = backend->add_output("B");
    keys = backend->add_input("Keys");
    engine.gui = &gui;
  }
  // gui is declared after engine and so is destroyed before it; clearing the pointer keeps the
  // engine from holding a dead window.
  void TearDown() override { engine.gui = nullptr; }

  // Members are built in the order they are declared, so the backend has to stand before the
  // engine that is constructed from it.
  std::shared_ptr<MemoryMidiBackend> backend = std::make_shared<MemoryMidiBackend>();
  std::shared_ptr<MemoryMidiOutput> a, b;
  std::shared_ptr<MemoryMidiInput> keys;
  Engine engine{backend};
  testing::RecordingGui gui;
};

TEST_F(WorkerCommands, EachOpenedOutputGetsItsOwnMpeSetUp) {
  MidiWorker worker(engine);
  engine.midi_cmd_q.push(OpenOutputCommand{"A"});
  worker.run_pass();
  const auto opening = a->take_sent();
  // The size is asserted first because the loop indexes into the list. The pedal messages start at
  // 16 * 7 = 112, so channel 1 is at 112 and channel 16 at 127.
  ASSERT_EQ(opening.size(), testing::MPE_SETUP_MESSAGES);
  // A pedal an earlier run left down at the synthesiser comes up.
  for (int ch = 1; ch <= 16; ++ch)
    EXPECT_EQ(opening[16 * 7 + ch - 1], MidiMessage::control_change(ch, 64, 0));
  engine.midi_cmd_q.push(OpenOutputCommand{"B"});
  worker.run_pass();
  // A second output plays at the same bend range; the first is left alone.
  EXPECT_TRUE(a->sent().empty());
  EXPECT_EQ(b->take_sent().size(), testing::MPE_SETUP_MESSAGES);

  // A successful open posts three events: the result, whose message is then the port name, a
  // status line and the new selection. The port lists are refreshed only after a failure.
  const auto opened = gui.events_of(EventKind::port_opened);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].opening->port, "A");
  EXPECT_FALSE(opened[0].opening->input);
  EXPECT_TRUE(opened[0].opening->ok);
  EXPECT_EQ(opened[0].opening->message, "A");
  const auto status = gui.events_of(EventKind::status);
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].text, _("midi_output_short") + ": A");
  const auto selected = gui.events_of(EventKind::out_selected);
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[1].text, "B");
  EXPECT_TRUE(gui.events_of(EventKind::refresh_midi_outputs).empty());
}

TEST_F(WorkerCommands, FailedOpenIsAnErrorEventAndRefreshesThePortDisplays) {
  MidiWorker worker(engine);
  engine.midi_cmd_q.push(OpenInputCommand{"Nowhere"});
  // This text counts as no selection and not as a port name, so it fails with its own message.
  // Both commands are handled in a single pass.
  engine.midi_cmd_q.push(OpenInputCommand{"velg port"});
  worker.run_pass();
  const auto opened = gui.events_of(EventKind::port_opened);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].opening->port, "Nowhere");
  EXPECT_TRUE(opened[0].opening->input);
  EXPECT_FALSE(opened[0].opening->ok);
  EXPECT_EQ(opened[1].opening->message, _("midi_no_input_selected"));
  const auto status = gui.events_of(EventKind::status);
  ASSERT_EQ(status.size(), 2u);
  // rfind with position 0 tests whether the text starts with the prefix; the reason that follows
  // is left open here.
  EXPECT_EQ(status[0].text.rfind(_("midi_error") + " " + _("midi_input_short") + ": ", 0), 0u);
  EXPECT_EQ(status[1].text,
            _("midi_error") + " " + _("midi_input_short") + ": " + _("midi_no_input_selected"));
  EXPECT_EQ(gui.events_of(EventKind::refresh_midi_inputs).size(), 2u);
  EXPECT_TRUE(gui.events_of(EventKind::in_selected).empty());
}

// Keeps the keys the strategy manager is told are down.
class KeysTold : public testing::QuietStrategy {
 public:
  // A set counts a key once however often it is struck, and erasing a key that is not in it does
  // nothing.
  void note_on(int note) override { down.insert(note); }
  void note_off(int note) override { down.erase(note); }
  std::set<int> down;
};

TEST_F(WorkerCommands, LosingAnInputReleasesItsKeysAndLiftsItsPedal) {
  auto other = backend->add_input("Other");
  engine.ports.connect_input("Keys");
  engine.ports.connect_input("Other");
  engine.ports.connect_output("A");
  KeysTold strategy;
  engine.strategy = &strategy;
  MidiWorker worker(engine);
  keys->push(MidiMessage::note_on(1, 60, 100));
  keys->push(MidiMessage::control_change(1, 64, 127));
  keys->push(MidiMessage::control_change(3, 64, 127));  // a split keyboard's second pedal
  keys->push(MidiMessage::note_on(1, 62, 100));
  keys->push(MidiMessage::note_off(1, 62, 0));  // held by the pedal
  // Keys 60 and 62 plus these fifteen want 17 channels where there are 15, so two of these keys
  // stay silent although the strategy is told that they are down.
  for (int note = 70; note < 85; ++note) other->push(MidiMessage::note_on(1, note, 100));
  worker.run_pass();
  keys->push(MidiMessage::note_on(1, 90, 100));  // no channel is left: it never sounds
  worker.run_pass();
  ASSERT_EQ(engine.active_notes.size(), 15u);
  EXPECT_EQ(testing::pedal_down_after(a->sent()), (std::set<int>{1, 3}));
  gui.take_events();

  keys->close();  // unplugged: it reports closed
  worker.run_pass();
  // Closing Keys ends 60, which was down, and 62, which only its pedal held: 15 - 2 = 13. The
  // silent keys of the other input do not move into the freed channels. The pedal went down on
  // channels 1 and 3, and has to be raised on both.
  EXPECT_FALSE(engine.sustain_down.load());
  EXPECT_EQ(engine.active_notes.size(), 13u);
  EXPECT_FALSE(engine.active_notes.contains(60));
  EXPECT_FALSE(engine.active_notes.contains(62));
  EXPECT_EQ(testing::sounding_after(a->sent()).size(), 13u);
  EXPECT_TRUE(testing::pedal_down_after(a->sent()).empty()) << "the synthesiser's pedal rises";
  // Every key of the lost input went up as a release does, the silent one too.
  EXPECT_EQ(strategy.down.count(60) + strategy.down.count(90), 0u);
  EXPECT_EQ(strategy.down.size(), 15u) << "the other input's keys, two of them silent";
  EXPECT_EQ(engine.ports.get_active_inputs(), std::vector<std::string>{"Other"});
  EXPECT_EQ(gui.events_of(EventKind::off).size(), 2u);
  const auto status = gui.events_of(EventKind::status);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back().text.rfind(_("midi_error"), 0), 0u);
  // The lost input is offered again when devices come back.
  EXPECT_EQ(engine.ports.ports_to_reopen().inputs, std::vector<std::string>{"Keys"});

  // A window disconnect ends the notes of that input the same way.
  engine.ports.disconnect_input("Other");
  // The port is disconnected directly, without a command; the worker finds out in its next pass
  // and releases the keys then.
  worker.run_pass();
  EXPECT_TRUE(engine.active_notes.empty());
  EXPECT_TRUE(strategy.down.empty());
  EXPECT_TRUE(testing::sounding_after(a->sent()).empty());
  // The strategy is local to this test while the engine belongs to the fixture and lives longer.
  engine.strategy = nullptr;
}

TEST_F(WorkerCommands, AKeyOfALostInputThatAnotherPedalHoldsSoundsUntilThatPedalRises) {
  auto other = backend->add_input("Other");
  engine.ports.connect_input("Keys");
  engine.ports.connect_input("Other");
  engine.ports.connect_output("A");
  MidiWorker worker(engine);
  keys->push(MidiMessage::note_on(1, 60, 100));
  other->push(MidiMessage::control_change(1, 64, 127));
  worker.run_pass();
  keys->close();
  worker.run_pass();
  // Losing Keys counts as letting go of 60, but the pedal of the other input is still down, so the
  // note becomes held. The pedal is followed per input: clearing it altogether would cut the note,
  // and ignoring it would leave the note without anything to end it.
  EXPECT_TRUE(engine.sustain_down.load());
  ASSERT_TRUE(engine.active_notes.get(60).has_value());
  EXPECT_TRUE(engine.active_notes.get(60)->held);
  EXPECT_EQ(testing::pedal_down_after(a->sent()), std::set<int>{1});
  other->push(MidiMessage::control_change(1, 64, 0));
  worker.run_pass();
  EXPECT_TRUE(engine.active_notes.empty());
  EXPECT_TRUE(testing::sounding_after(a->sent()).empty());
}

TEST_F(WorkerCommands, BeforeAPauseEveryKeyAndThePedalAreLetGo) {
  engine.ports.connect_input("Keys");
  engine.ports.connect_output("A");
  MidiWorker worker(engine);
  keys->push(MidiMessage::note_on(1, 60, 100));
  keys->push(MidiMessage::control_change(1, 64, 127));
  keys->push(MidiMessage::note_on(1, 62, 100));
  keys->push(MidiMessage::note_off(1, 62, 0));
  worker.run_pass();
  ASSERT_EQ(engine.active_notes.size(), 2u);

  // The worker fulfils the promise once the keys are let go, which lets another thread wait for
  // that moment. Waiting zero seconds makes a promise left unfulfilled fail the test instead of
  // hanging it.
  auto done = std::make_shared<std::promise<void>>();
  auto released = done->get_future();
  engine.midi_cmd_q.push(ReleaseAllKeysCommand{done});
  worker.run_pass();
  ASSERT_EQ(released.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(engine.active_notes.empty());
  EXPECT_FALSE(engine.sustain_down.load());
  EXPECT_TRUE(testing::sounding_after(a->sent()).empty());
  const auto pedal_ups = a->sent();
  // The pedal is raised on all sixteen channels, not just on channel 1 where it was pressed.
  for (int ch = 1; ch <= 16; ++ch) {
    EXPECT_NE(std::find(pedal_ups.begin(), pedal_ups.end(), MidiMessage::control_change(ch, 64, 0)),
              pedal_ups.end())
        << ch;
  }

  // Played during the pause: the release of 60 finds nothing to end, 64 sounds.
  a->clear();
  keys->push(MidiMessage::note_off(1, 60, 0));
  keys->push(MidiMessage::note_on(1, 64, 100));
  worker.run_pass();
  // Key 64 gets channel 2, the lowest, which shows that the release gave the channels back.
  EXPECT_EQ(testing::sounding_after(a->sent()), (std::set<std::pair<int, int>>{{2, 64}}));
  EXPECT_TRUE(of_kind(a->sent(), MidiKind::note_off).empty());
}

TEST_F(WorkerCommands, LearnStartFlushesWhatWasPlayedBeforeButEndsHeldNotes) {
  MidiWorker worker(engine);
  engine.ports.connect_input("Keys");
  engine.ports.connect_output("A");
  keys->push(MidiMessage::note_on(1, 60, 100));
  keys->push(MidiMessage::control_change(1, 64, 127));
  worker.run_pass();
  start_midi_learn(engine, nlohmann::json{{"tonic", "E"}});
  // These three arrive after learning began but before the worker has seen it. CC 20 is thrown
  // away, or it would be bound in place of the CC 21 played later; the note-off and the pedal are
  // still acted on, since dropping them would leave the note sounding.
  keys->push(MidiMessage::control_change(1, 20, 1));
  keys->push(MidiMessage::note_off(1, 60, 0));
  keys->push(MidiMessage::control_change(1, 64, 0));  // the pedal rises too
  EXPECT_EQ(worker.run_pass(), WORKER_LEARN_FLUSH_PAUSE);
  EXPECT_EQ(keys->pending(), 0u);
  EXPECT_TRUE(engine.active_notes.empty());
  EXPECT_FALSE(engine.sustain_down.load());
  EXPECT_TRUE(testing::sounding_after(a->sent()).empty());
  EXPECT_TRUE(testing::pedal_down_after(a->sent()).empty());
  keys->push(MidiMessage::control_change(1, 21, 1));
  worker.run_pass();
  // One learned message is stored twice, once for the port it came from and once for *.
  EXPECT_EQ(engine.bindings.get_map(),
            (nlohmann::ordered_json{{"Keys|control_change:1:21", {{"tonic", "E"}}},
                                    {"*|control_change:1:21", {{"tonic", "E"}}}}));
}

TEST_F(WorkerCommands, ThirdFailureStopsTheWorkerAndSilencesEverything) {
  engine.ports.connect_input("Keys");
  engine.ports.connect_output("A");
  // A window that fails on every note-on it is told of.
  class FailingOnNotes : public testing::RecordingGui {
   public:
    // Other events are passed on to the recorder, so the error status can still be read
    // afterwards.
    void post(Event event) override {
      if (event.kind == EventKind::on) throw std::runtime_error("boom");
      RecordingGui::post(std::move(event));
    }
  } failing;
  engine.gui = &failing;
  MidiWorker worker(engine);
  // A pass that throws counts as one failure, however many notes are waiting: two notes in each of
  // three passes give 3, not 6. The check before each pass shows that the first two failures do
  // not stop the worker.
  for (int i = 0; i < 3; ++i) {
    keys->push(MidiMessage::note_on(1, 60, 100));
    keys->push(MidiMessage::note_on(1, 62, 100));
    EXPECT_FALSE(worker.stopped());
    worker.run_pass();
  }
  EXPECT_TRUE(worker.stopped());
  EXPECT_EQ(worker.failures(), 3);
  EXPECT_EQ(keys->pending(), 0u);
  const auto sent = a->take_sent();
  // The list covers everything sent since the start. The output was connected directly, not by
  // OpenOutputCommand, so no set-up messages are mixed in and the 16 are one for each channel.
  EXPECT_EQ(of_kind(sent, MidiKind::control_change).size(), 16u);  // All Notes Off
  const auto status = failing.events_of(EventKind::status);
  // Three failures, one status line: the window hears of the stop and not of each failure.
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].text.rfind(_("midi_error"), 0), 0u);

  failing.take_events();
  keys->push(MidiMessage::note_on(1, 64, 100));
  worker.run_pass();
  EXPECT_EQ(keys->pending(), 1u) << "a stopped worker reads nothing";
  EXPECT_TRUE(failing.events().empty());
  // failing is destroyed at the end of this test, before the engine.
  engine.gui = &gui;
}

}  // namespace
}  // namespace talm
