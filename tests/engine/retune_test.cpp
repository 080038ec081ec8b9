/*
 * Checks that sounding notes are bent to the right pitch when the tuning, the mode, the held keys
 * or the pedal change, and that user targets are installed and saved. The tests press keys on an
 * engine rig, then read the result from the synth's bends, the note's entry in active_notes and
 * the events posted to the window. A note's recorded cents count from its own key in equal
 * temperament, while its bend also holds the A4 offset and undoes a shift of the out note. Rigs
 * and tests lend the engine raw pointers to their own objects and take them back before those
 * objects die.
 */
#include "engine/retune.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/flux_routing.h"
#include "engine/midi_worker.h"
#include "engine/mode_activation.h"
#include "prefs/preference_files.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "tuning/groven_tuning.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

using testing::bend_cents_of;
using testing::EngineRig;
using testing::of_kind;

using testing::WHEEL_STEP_CENTS;
constexpr int C4 = 60, D4 = 62, E4 = 64, G4 = 67;

// A flux engine that records what it is asked and sends every value at once.
class RecordingFlux : public FluxEngine {
 public:
  explicit RecordingFlux(Engine& engine) : engine_(engine) {}
  void set_now(int channel, double cents) override {
    calls.push_back("now " + std::to_string(channel));
    tracked.insert(channel);
    engine_.send_bend(channel, cents);
  }
  void set_target(int channel, double cents) override {
    calls.push_back("target " + std::to_string(channel));
    engine_.send_bend(channel, cents);
  }
  void clear_channel(int channel) override {
    calls.push_back("clear " + std::to_string(channel));
    tracked.erase(channel);
  }
  bool glide_by(int, double) override { return false; }
  bool is_tracked(int channel) const override { return tracked.contains(channel); }

  std::vector<std::string> calls;
  std::set<int> tracked;

 private:
  Engine& engine_;
};

// The last bend each channel received, in cents.
std::map<int, double> last_bends(const std::vector<MidiMessage>& sent) {
  std::map<int, double> bends;
  // A later bend overwrites an earlier one on the same channel. A channel that got none is missing
  // from the map, so at() on it throws and fails the test.
  for (const auto& m : of_kind(sent, MidiKind::pitchwheel)) bends[m.channel()] = bend_cents_of(m);
  return bends;
}

// Consonance mode with flux switched off but still recorded. The engine belongs to the base, which
// is built first and destroyed last: glide can therefore be built from *engine, and the destructor
// has to unhook glide before it dies.
struct ConsonanceRig : EngineRig {
  explicit ConsonanceRig(bool strict, double a4 = 440.0) {
    engine->tuning.set_a4_hz(a4);
    if (strict) {
      activate_harm_min_total(*engine, nullptr, /*skip_save=*/true);
    } else {
      activate_harm_min(*engine, nullptr, /*skip_save=*/true);
    }
    engine->FLUX_ENABLED = false;
    engine->flux = &glide;
    synth->clear();
  }
  ~ConsonanceRig() { engine->flux = nullptr; }
  int channel_of(int note) const { return engine->active_notes.get(note)->channel; }
  double offset() const { return engine->tuning.get_global_offset_cents(); }

  RecordingFlux glide{*engine};
};

TEST(ConsonanceRetune, StrictChordStruckInTurnComesOutPure) {
  ConsonanceRig rig(/*strict=*/true, 442.0);
  for (int note : {C4, E4, G4}) rig.key_down(note);
  const auto bends = last_bends(rig.synth->take_sent());
  const std::map<int, double> expected = {{C4, +4.0}, {E4, -10.0}, {G4, +6.0}};
  for (const auto& [note, cents] : expected) {
    EXPECT_NEAR(bends.at(rig.channel_of(note)), cents + rig.offset(), WHEEL_STEP_CENTS) << note;
    EXPECT_NEAR(rig.engine->active_notes.get(note)->cents, cents, 1e-9);
  }
}

// A lone note has nothing to be consonant with, so its deviation is 0 and just the A4 offset is
// heard. The two events carry this differently: the start has the offset in cents, the update has
// the deviation in cents and the offset pitch in target.
TEST(ConsonanceRetune, OneKeyStartsAtTheA4OffsetThenUpdates) {
  ConsonanceRig rig(/*strict=*/false, 442.0);
  rig.key_down(C4, 77);
  const auto events = rig.gui.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventKind::on);
  EXPECT_NEAR(events[0].cents, rig.offset(), 1e-9);
  EXPECT_EQ(events[0].variant, 0);
  EXPECT_EQ(events[0].velocity, 77);
  EXPECT_EQ(events[1].kind, EventKind::update);
  EXPECT_EQ(events[1].cents, 0.0);
  EXPECT_NEAR(events[1].target.value(), rig.offset(), 1e-9);
  const auto record = rig.engine->active_notes.get(C4).value();
  EXPECT_EQ(record.cents, 0.0);
  EXPECT_EQ(record.variant, 0);
  EXPECT_EQ(record.out_note, C4);
}

// The flux engine is hooked up in both rounds; FLUX_ENABLED alone decides whether a retune calls
// set_target or set_now. A start is immediate either way, as a new note has no earlier pitch to
// glide from. C4 is on channel 2 and E4 on channel 3.
TEST(ConsonanceRetune, GlidesWithFluxAndJumpsWithout) {
  for (bool flux : {false, true}) {
    SCOPED_TRACE(flux ? "flux on" : "flux off");
    ConsonanceRig rig(/*strict=*/true);
    rig.engine->FLUX_ENABLED = flux;
    rig.key_down(C4);
    rig.key_down(E4);
    const std::string kind = flux ? "target " : "now ";
    const std::vector<std::string> expected = {"now 2",  // C4 starts at the A4 offset
                                               kind + "2",
                                               "now 3",  // E4 starts at the A4 offset
                                               kind + "2", kind + "3"};
    EXPECT_EQ(rig.glide.calls, expected);
  }
}

// Without the lock this chord comes out at +4, -10 and +6. Taking 4 off each puts the bass at 0
// and the others at -14 and +2. A4 is 440 Hz here, so there is no offset to add.
TEST(ConsonanceRetune, LockedLowestBassNeverMoves) {
  ConsonanceRig rig(/*strict=*/true);
  rig.engine->LOCK_LOWEST_BASS = true;
  rig.key_down(C4);
  rig.key_down(E4);
  rig.key_down(G4);
  const auto bends = last_bends(rig.synth->take_sent());
  // The others are solved around it: pure to the bass.
  EXPECT_NEAR(bends.at(rig.channel_of(C4)), 0.0, WHEEL_STEP_CENTS);
  EXPECT_NEAR(bends.at(rig.channel_of(E4)), -14.0, WHEEL_STEP_CENTS);
  EXPECT_NEAR(bends.at(rig.channel_of(G4)), +2.0, WHEEL_STEP_CENTS);
  EXPECT_EQ(std::count(rig.glide.calls.begin(), rig.glide.calls.end(), "now 2"), 1)
      << "only C4's own start reached its channel";
}

// With G gone, x + (x - 14) = 0 puts C at +7 and E at -7. After D has come and gone the same
// values must return, so strict mode may not build on its last result, and D4 has to be removed
// before the rest is solved.
TEST(ConsonanceRetune, ReleaseAndPedalResolveTheRest) {
  ConsonanceRig rig(/*strict=*/true);
  rig.key_down(C4);
  rig.key_down(E4);
  rig.key_down(G4);
  rig.key_up(G4);
  EXPECT_NEAR(rig.engine->active_notes.get(C4)->cents, 7.0, 1e-9);
  rig.pedal(127);
  rig.key_down(D4);
  rig.key_up(D4);  // held by the pedal: still part of the chord
  EXPECT_TRUE(rig.engine->active_notes.contains(D4));
  rig.pedal(0);
  EXPECT_FALSE(rig.engine->active_notes.contains(D4));
  EXPECT_NEAR(rig.engine->active_notes.get(C4)->cents, 7.0, 1e-9);
  EXPECT_NEAR(rig.engine->active_notes.get(E4)->cents, -7.0, 1e-9);
}

TEST(ConsonanceRetune, OnlyAPedalChangeRetunesNotEachRepeatedValue) {
  // A continuous pedal sends a stream of values on one side of the middle;
  // in mild mode each retune would pull the chord further towards strict.
  std::vector<double> c4_after;
  // Round 0 is the baseline with a single press. The values 100 to 109 stay on the pressed side,
  // as 127 was, so further ones must leave C4 at the very same double; hence no tolerance below.
  for (int repeats : {0, 1, 10}) {
    ConsonanceRig rig(/*strict=*/false);
    rig.key_down(C4);
    rig.key_down(E4);
    rig.pedal(127);
    for (int i = 0; i < repeats; ++i) rig.pedal(100 + i);
    c4_after.push_back(rig.engine->active_notes.get(C4)->cents);
  }
  EXPECT_EQ(c4_after[1], c4_after[0]);
  EXPECT_EQ(c4_after[2], c4_after[0]);
}

// Fifteen sounding keys are the limit. One more has to be refused before anything is sent, posted
// or solved, and no sounding note is cut off to make room.
TEST(ConsonanceRetune, SixteenthKeyDoesNothingAtAll) {
  ConsonanceRig rig(/*strict=*/true);
  for (int i = 0; i < 15; ++i) rig.key_down(40 + i);
  rig.synth->clear();
  rig.gui.take_events();
  const auto cents_before = rig.engine->active_notes.snapshot();
  rig.key_down(80);
  EXPECT_TRUE(rig.synth->sent().empty());
  EXPECT_TRUE(rig.gui.events().empty());
  EXPECT_FALSE(rig.engine->active_notes.contains(80));
  EXPECT_EQ(rig.engine->active_notes.snapshot(), cents_before);
}

// A fixed tuning with a step more than 50 cents from its equal-tempered
// place, so that its notes start on a shifted out note.
struct FixedRig : EngineRig {
  // Step 4 is E because the tonic is C. A4 at 441 Hz adds about 3.93 cents to the bends, so a
  // retune that left the offset out would show.
  FixedRig() {
    select_temperament(*engine, "Werckmeister III", nullptr);
    engine->tuning.set_custom_target(4, 470.0);  // E: +70, out note one up, bend -30
    engine->state.set_current_tonic("C");
    engine->tuning.set_a4_hz(441.0);
  }
};

TEST(FixedRetune, UnchangedTargetsResendExactlyTheNoteOnBends) {
  FixedRig rig;
  for (int note : {C4, E4, G4, 69, 76}) rig.key_down(note);
  const auto at_note_on = last_bends(rig.synth->take_sent());
  EXPECT_EQ(rig.engine->active_notes.get(E4)->out_note, E4 + 1);

  retune_active_notes(*rig.engine, &rig.gui);
  const auto sent = rig.synth->take_sent();
  // Five bends, together with an equal map of five channels, mean one bend per note. They are
  // compared without tolerance: note-on and retune must reach the same wheel value, or a resend
  // would shift the pitch slightly.
  EXPECT_EQ(of_kind(sent, MidiKind::pitchwheel).size(), 5u);
  EXPECT_TRUE(of_kind(sent, MidiKind::note_on).empty());
  EXPECT_EQ(last_bends(sent), at_note_on);
}

// E drops from +70 to 386.3 - 400 = -13.7 cents, which by itself needs no shifted out note.
// Changing the note would mean striking it again, so 65 stays and the bend becomes -13.7 - 100 +
// 3.93, about -109.8 cents.
TEST(FixedRetune, NewTargetsMoveSoundingNotesAndClearTheirGlides) {
  FixedRig rig;
  RecordingFlux glide(*rig.engine);
  rig.engine->flux = &glide;
  rig.key_down(E4);
  const int channel = rig.engine->active_notes.get(E4)->channel;
  rig.synth->clear();
  rig.gui.take_events();

  rig.engine->tuning.set_custom_target(4, 386.3);
  retune_active_notes(*rig.engine, &rig.gui);
  // Out note E4 + 1 stays; the bend makes up the rest.
  const auto bends = last_bends(rig.synth->take_sent());
  EXPECT_NEAR(bends.at(channel), -13.7 - 100.0 + rig.engine->tuning.get_global_offset_cents(),
              WHEEL_STEP_CENTS);
  // The list has not been emptied since the key was struck, so this also shows that a fixed mode
  // uses neither set_now nor set_target. A glide left running could overwrite the new bend, hence
  // the clear.
  EXPECT_EQ(glide.calls, std::vector<std::string>{"clear " + std::to_string(channel)});
  const auto updates = rig.gui.events_of(EventKind::update);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_NEAR(updates[0].cents, -13.7, 1e-9);
  rig.engine->flux = nullptr;
}

TEST(FixedRetune, ANoteReleasedDuringTheRetuneGetsNoBend) {
  FixedRig rig;
  rig.key_down(C4);
  rig.key_down(G4);
  const int g_channel = rig.engine->active_notes.get(G4)->channel;
  rig.synth->clear();
  // While C4 is retuned, G4 is released and its channel goes to a new key.
  class Interleaving : public testing::RecordingGui {
   public:
    explicit Interleaving(EngineRig& rig) : rig_(rig) {}
    // Runs inside the retune, on the same thread, so the channel changes hands at a fixed point
    // and no timing is involved. The condition keeps posts made by these two key calls from
    // setting it off again.
    void post(Event event) override {
      if (event.kind == EventKind::update && event.note == C4) {
        rig_.key_up(G4);
        rig_.key_down(D4);
      }
    }
    EngineRig& rig_;
  } window(rig);
  rig.engine->gui = &window;
  rig.engine->tuning.set_custom_target(7, 650.0);
  rig.synth->clear();
  retune_active_notes(*rig.engine, &window);
  rig.engine->gui = &rig.gui;

  ASSERT_EQ(rig.engine->active_notes.get(D4)->channel, g_channel);
  const auto bends = of_kind(rig.synth->take_sent(), MidiKind::pitchwheel);
  // C4's retune and D4's note-on only: nothing meant for G4 lands on D4.
  ASSERT_EQ(bends.size(), 2u);
  EXPECT_EQ(bends[1].channel(), g_channel);
}

// C# 250 cents above C: C#4 goes out as D#4 bent down. Whichever mode
// retunes it next must take the two semitones back out of its bend.
TEST(Retune, ANoteSentWithAWholeSemitoneShiftKeepsItsPitchInEveryMode) {
  constexpr int CS4 = 61;
  struct Case {
    const char* name;
    void (*retune)(Engine&);
  };
  const Case cases[] = {
      {"strict consonance",
       [](Engine& e) {
         activate_harm_min_total(e, nullptr, true);
         _retune_consonance_mode(e, nullptr);
       }},
      {"mild consonance",
       [](Engine& e) {
         activate_harm_min(e, nullptr, true);
         _retune_consonance_mode(e, nullptr);
       }},
      {"Groven",
       [](Engine& e) {
         activate_groven_auto(e, nullptr, false, true);
         retune_active_notes_groven(e, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    temper_intervals_12tet(*rig.engine, nullptr, true);
    rig.engine->tuning.set_a4_hz(442.0);
    // Step 1 is now 150 cents above its equal place, which goes out as two semitones up and a bend
    // of -50. A mode that worked out its bend from the key alone would leave the note 200 cents
    // sharp.
    rig.engine->tuning.set_custom_target(1, 250.0);
    rig.key_down(CS4);
    const auto started = rig.engine->active_notes.get(CS4).value();
    ASSERT_EQ(started.out_note, CS4 + 2);
    rig.engine->FLUX_ENABLED = false;
    rig.synth->clear();

    c.retune(*rig.engine);
    const auto record = rig.engine->active_notes.get(CS4).value();
    ASSERT_EQ(record.out_note, CS4 + 2) << "a retune moves the bend, never the sent note";
    const double sounding =
        100.0 * record.out_note + last_bends(rig.synth->take_sent()).at(record.channel);
    EXPECT_LT(std::abs(record.cents), 50.0);
    EXPECT_NEAR(sounding, 100.0 * CS4 + record.cents + rig.engine->tuning.get_global_offset_cents(),
                WHEEL_STEP_CENTS);
  }
}

// While the worker runs, a retune asked for by the window is made by the
// worker: no key can take a channel between the table read and its bend.
TEST(FixedRetune, ARetuneAskedForWhileTheWorkerRunsIsMadeOnTheWorker) {
  FixedRig rig;
  rig.key_down(E4);
  const int channel = rig.engine->active_notes.get(E4)->channel;
  class ThreadsOfUpdates : public testing::RecordingGui {
   public:
    void post(Event event) override {
      if (event.kind != EventKind::update) return;
      std::lock_guard lock(mutex);
      threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::thread::id> seen() {
      std::lock_guard lock(mutex);
      return threads;
    }
    std::mutex mutex;
    std::vector<std::thread::id> threads;
  } window;
  rig.engine->gui = &window;
  std::thread worker([&] { MidiWorker(*rig.engine).run(); });
  // Before the worker has taken ownership, the retune could be made right here on the calling
  // thread, and the thread check below would fail by chance.
  ASSERT_TRUE(testing::wait_until([&] { return rig.engine->worker_thread.owned_elsewhere(); }));
  rig.synth->clear();

  rig.engine->tuning.set_custom_target(4, 386.3);
  retune_active_notes(*rig.engine, &window);
  // The call may return before the worker has acted. A note's bend goes out before its update is
  // posted, so once the update is seen the bend can be read.
  ASSERT_TRUE(testing::wait_until([&] { return !window.seen().empty(); }));
  EXPECT_NE(window.seen().front(), std::this_thread::get_id());
  EXPECT_NEAR(last_bends(rig.synth->take_sent()).at(channel),
              -13.7 - 100.0 + rig.engine->tuning.get_global_offset_cents(), WHEEL_STEP_CENTS);

  // The flag is cleared before the wake-up, or the worker could wake, find it still set and sleep
  // again. The window stays hooked up until after join, because the worker may post to it until
  // then.
  rig.engine->running = false;
  rig.engine->worker_wake.notify();
  worker.join();
  rig.engine->gui = &rig.gui;
}

TEST(GrovenRetune, FillsMissingVariantsWithTheOneClosestToEqualTemperament) {
  EngineRig rig;
  activate_groven_auto(*rig.engine, nullptr, false, /*skip_save=*/true);
  rig.engine->pitch_field.set("C-dur");
  rig.key_down(E4);
  rig.key_down(66);  // F#: "C-dur" allows only Sh
  rig.engine->variants.reset();
  rig.synth->clear();

  retune_active_notes_groven(*rig.engine, &rig.gui);
  // The variants are indexed by pitch class: 4 is E, 6 is F#. They were reset after the note-ons,
  // so the retune has to choose by itself, and 6.8 is nearer to zero than 13.7.
  EXPECT_EQ(rig.engine->variants.variant(4), 1);  // E Z (+6.8) beats Sm (-13.7) and Sh
  EXPECT_EQ(rig.engine->variants.variant(6), 2);
  const auto record = rig.engine->active_notes.get(E4).value();
  EXPECT_EQ(record.variant, 1);
  EXPECT_NEAR(record.cents, groven_tuning().at("E")[1], 1e-9);
  const auto bends = last_bends(rig.synth->take_sent());
  EXPECT_NEAR(bends.at(record.channel), groven_tuning().at("E")[1], WHEEL_STEP_CENTS);
}

// E gets variant 0 here, not variant 1, which is the nearest to equal temperament: at note-on the
// path through the field decides, and it takes the pure third at -13.7. For 443 Hz the offset is
// about 11.76, so E is bent by about -1.9 cents.
TEST(GrovenPath, FieldCDurChordGetsItsPureVariants) {
  EngineRig rig;
  rig.engine->tuning.set_a4_hz(443.0);
  activate_groven_auto(*rig.engine, nullptr, false, /*skip_save=*/true);
  rig.engine->pitch_field.set("C-dur");
  rig.synth->clear();
  const std::vector<std::pair<int, int>> struck = {{C4, 1}, {E4, 0}, {G4, 1}};
  for (const auto& [note, variant] : struck) rig.key_down(note);
  const auto bends = last_bends(rig.synth->take_sent());
  const double offset = rig.engine->tuning.get_global_offset_cents();
  for (const auto& [note, variant] : struck) {
    const auto record = rig.engine->active_notes.get(note).value();
    EXPECT_EQ(record.variant, variant) << note;
    EXPECT_NEAR(bends.at(record.channel),
                groven_tuning().at(std::string(record.name))[variant] + offset, WHEEL_STEP_CENTS);
  }
}

// User targets, saved into a fresh program folder.
struct UserTargetsRig : EngineRig {
  // prefs can use the folder because dir is declared before it. The engine in the base outlives
  // these members, so the destructor takes both pointers back.
  UserTargetsRig() : prefs(dir.path()) {
    engine->prefs = &prefs;
    engine->strategy = &strategy;
  }
  ~UserTargetsRig() {
    engine->prefs = nullptr;
    engine->strategy = nullptr;
  }
  nlohmann::json saved() const {
    EXPECT_TRUE(prefs.flush());
    std::ifstream in(prefs.last_tuning_path());
    return nlohmann::json::parse(in);
  }

  class RefusingStrategy : public testing::QuietStrategy {
   public:
    void activate_custom(const std::vector<double>&) override {
      throw std::runtime_error("no strategy for that");
    }
  } strategy;
  testing::TempDir dir;
  PreferenceFiles prefs;
};

TEST(UserTargets, ApplyInstallsAndSavesEvenWhenTheStrategyFails) {
  UserTargetsRig rig;
  activate_harm_min_total(*rig.engine, nullptr, true);
  rig.engine->FLUX_ENABLED = true;
  std::vector<double> vals(JUST_TARGETS.begin(), JUST_TARGETS.end());
  vals[4] = 390.0;

  apply_custom_intervals(*rig.engine, vals, &rig.gui);

  EXPECT_TRUE(rig.engine->tuning.is_custom_mode());
  EXPECT_FALSE(rig.engine->state.hyper_tuning_mode());
  EXPECT_FALSE(rig.engine->FLUX_ENABLED);
  EXPECT_EQ(rig.engine->tuning.get_custom_target(4), 390.0);
  EXPECT_EQ(rig.engine->tuning.get_mode_name(), "Eigendefinert");
  EXPECT_EQ(rig.gui.events_of(EventKind::tonic).size(), 1u);
  const auto file = rig.saved();
  EXPECT_EQ(file["mode"], "Eigendefinert");
  EXPECT_EQ(file["custom_intervals"][4], 390.0);
}

TEST(UserTargets, NonFiniteOrMiscountedTargetsChangeNothing) {
  UserTargetsRig rig;
  const auto before = rig.engine->tuning.get_custom_targets();
  std::vector<double> with_nan(12, 0.0);
  // The bad value stands behind five good ones, so the whole list has to be checked before the
  // first target is stored.
  with_nan[5] = std::numeric_limits<double>::quiet_NaN();
  for (const auto& vals : {with_nan, std::vector<double>(11, 0.0)}) {
    EXPECT_THROW(apply_custom_intervals(*rig.engine, vals, &rig.gui), InvalidTargets);
    EXPECT_THROW(apply_custom_intervals_realtime(*rig.engine, vals), InvalidTargets);
  }
  EXPECT_EQ(rig.engine->tuning.get_custom_targets(), before);
  EXPECT_EQ(rig.engine->tuning.get_mode_name(), "12TET (temperert)");
  ASSERT_TRUE(rig.prefs.flush());
  EXPECT_FALSE(std::filesystem::exists(rig.prefs.last_tuning_path()));
}

TEST(UserTargets, RealtimeKeepsTheModeAndSavesItsName) {
  UserTargetsRig rig;
  select_temperament(*rig.engine, "Werckmeister III", nullptr);
  std::vector<double> vals(12);
  for (int i = 0; i < 12; ++i) vals[i] = 100.0 * i;
  vals[4] = 386.3;
  apply_custom_intervals_realtime(*rig.engine, vals);
  // apply_custom_intervals renames the mode and posts a tonic event; the realtime call does
  // neither, yet the file still gets the new values under the old name.
  EXPECT_EQ(rig.engine->tuning.get_mode_name(), "Werckmeister III");
  EXPECT_TRUE(rig.gui.events().empty());
  EXPECT_EQ(rig.saved()["mode"], "Werckmeister III");
  EXPECT_EQ(rig.saved()["custom_intervals"][4], 386.3);
}

TEST(UserTargets, ResetToJustRetunesAndActivateKeepsTheTargets) {
  UserTargetsRig rig;
  rig.key_down(E4);
  rig.synth->clear();
  reset_custom_intervals(*rig.engine, &rig.gui);
  EXPECT_EQ(rig.engine->tuning.get_custom_targets(), JUST_TARGETS);
  EXPECT_EQ(rig.engine->tuning.get_mode_name(), "Naturleg harmonisk stemming");
  EXPECT_NEAR(last_bends(rig.synth->take_sent()).at(2), -14.0, WHEEL_STEP_CENTS);
  // Saved under its own name, so that a restart brings it back.
  EXPECT_EQ(rig.saved()["mode"], "Naturleg harmonisk stemming");
  EXPECT_EQ(rig.saved()["custom_intervals"][4], 386.0);

  // Leaves custom mode so that there is something to switch back from. activate_custom_mode
  // changes the mode and its name but takes the targets as they stand, so 386 survives.
  activate_harm_min(*rig.engine, nullptr, true);
  activate_custom_mode(*rig.engine, &rig.gui);
  EXPECT_TRUE(rig.engine->tuning.is_custom_mode());
  EXPECT_EQ(rig.engine->tuning.get_mode_name(), "Eigendefinert");
  EXPECT_EQ(rig.saved()["custom_intervals"][4], 386.0);
}

}  // namespace
}  // namespace talm
