/*
 * Checks how a change of A4 reaches the saved preferences, the GUI events, the bends of sounding
 * notes and the reference frequencies. Most tests call set_a4_and_shift on an EngineRig and see
 * the result at once on the same thread. One test runs a MidiWorker on a thread of its own, where
 * the change takes effect later and has to be waited for. The preferences are lent to the engine
 * as a plain pointer, which each test using them clears again.
 */
#include "engine/a4_reference.h"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "base/json_file.h"
#include "engine/engine.h"
#include "engine/midi_worker.h"
#include "engine/mpe.h"
#include "prefs/preference_files.h"
#include "support/blocked_writer.h"
#include "support/test_support.h"
#include "support/wait.h"

namespace talm {
namespace {

using testing::bend_cents_of;
using testing::EngineRig;
using testing::of_kind;

TEST(GlobalOffset, FollowsA4) {
  struct Case {
    double a4;
    double cents;
  };
  // The offset is 1200 * log2(a4 / 440). Zero and negative values have no logarithm and give 0.
  const Case cases[] = {{440.0, 0.0},         {441.0, 3.930158},    {442.0, 7.851415},
                        {415.0, -101.270625}, {300.0, -663.049228}, {500.0, 221.309485},
                        {0.0, 0.0},           {-5.0, 0.0}};
  for (const auto& c : cases) {
    EXPECT_NEAR(global_offset_cents_for(c.a4), c.cents, 1e-6) << c.a4;
  }
}

TEST(A4Change, RefusesWhatIsOutsideTheRangeOrNotANumber) {
  EngineRig rig;
  testing::TempDir dir;
  PreferenceFiles prefs(dir.path());
  rig.engine->prefs = &prefs;
  const auto saved_a4 = [&] { return prefs.load_last_tuning()->at("a4_hz").get<double>(); };

  // Both ends of the range, 300 and 500, are accepted, as a number or as text.
  EXPECT_EQ(set_a4_and_shift(*rig.engine, 500.0), 500.0);
  EXPECT_EQ(saved_a4(), 500.0);
  EXPECT_EQ(set_a4_and_shift(*rig.engine, "300"), 300.0);
  EXPECT_EQ(saved_a4(), 300.0);
  EXPECT_EQ(set_a4_and_shift(*rig.engine, " 442.5 "), 442.5);
  for (const char* bad : {"", "abc", "442,5", "nan", "inf", "-inf", "442hz", "-5", "0", "299.99",
                          "500.01", "99999", "1e308"}) {
    EXPECT_FALSE(set_a4_and_shift(*rig.engine, bad).has_value()) << bad;
  }
  EXPECT_FALSE(set_a4_and_shift(*rig.engine, std::nan("")).has_value());
  EXPECT_EQ(rig.engine->tuning.get_a4_hz(), 442.5);
  EXPECT_EQ(saved_a4(), 442.5);
  // One event for each accepted change, 500, 300 and 442.5; the refused values raise none.
  EXPECT_EQ(rig.gui.events_of(EventKind::a4_changed).size(), 3u);
  // prefs is destroyed before the rig, which was declared earlier, so the engine must not keep the
  // pointer.
  rig.engine->prefs = nullptr;
}

// The worker makes the A4 changes and saves them; with the disk not
// answering it goes on playing, and the newest A4 is what lands.
TEST(A4Change, TheWorkerSavesWithoutWaitingForTheDisk) {
  EngineRig rig;
  testing::TempDir dir;
  PreferenceFiles prefs(dir.path());
  prefs.save_last_tuning({.mode = "Eigendefinert", .a4_hz = 440.0});
  // Puts 440 on the disk before the writer is blocked, so that the check below can tell the old
  // file from the new values.
  ASSERT_TRUE(prefs.flush());
  rig.engine->prefs = &prefs;
  MidiWorker pipeline(*rig.engine);
  std::thread worker([&] { pipeline.run(); });
  {
    testing::BlockedWriter blocked(prefs.writer());
    // Without this wait the first change could come before the worker has taken over the engine,
    // and would not test the handover.
    ASSERT_TRUE(testing::wait_until([&] { return rig.engine->worker_thread.owned_elsewhere(); }));
    for (const double hz : {441.0, 443.5, 439.0}) set_a4_and_shift(*rig.engine, hz);
    EXPECT_TRUE(testing::wait_until([&] { return rig.engine->tuning.get_a4_hz() == 439.0; }));
    rig.keys->push(MidiMessage::note_on(1, 60, 100));
    EXPECT_TRUE(testing::wait_until([&] {
      return !of_kind(rig.synth->sent(), MidiKind::note_on).empty();
    })) << "the worker waits on the disk";
    // The cache already has the newest value while the file still holds the old one.
    EXPECT_EQ((*prefs.get_cached_last_tuning())["a4_hz"], 439.0);
    EXPECT_EQ(read_json_file(prefs.last_tuning_path())->at("a4_hz"), 440.0);
  }
  // The flag is cleared before the wake-up, so that a sleeping worker sees it. The join must come
  // before prefs is detached, as the worker may still be using it.
  rig.engine->running = false;
  rig.engine->worker_wake.notify();
  worker.join();
  rig.engine->prefs = nullptr;
  ASSERT_TRUE(prefs.flush());
  EXPECT_EQ(read_json_file(prefs.last_tuning_path())->at("a4_hz"), 439.0);
}

TEST(A4Change, MovesSoundingFixedModeNotesAtOnce) {
  EngineRig rig;
  // Just Tempered (Schugk): step 0 sits at +15.641 cents.
  rig.engine->tuning.set_custom_target(0, 15.641);
  rig.key_down(60);
  rig.synth->clear();

  set_a4_and_shift(*rig.engine, 441.0);
  const auto bends = of_kind(rig.synth->take_sent(), MidiKind::pitchwheel);
  // One sounding note, so exactly one bend, on that note's channel.
  ASSERT_EQ(bends.size(), 1u);
  EXPECT_EQ(bends[0].channel(), 2);
  // 15.641 from the target plus 3.930 for the new A4.
  EXPECT_NEAR(bend_cents_of(bends[0]), 19.571, 0.3);  // one bend step is 0.59 cents
  EXPECT_EQ(bends[0].pitchwheel_code(), 8192 + pitch_cents_to_pb(15.641 + 3.930158));
  EXPECT_EQ(rig.engine->active_notes.get(60)->cents, 15.641);  // records stay without offset

  set_a4_and_shift(*rig.engine, 441.0);
  EXPECT_TRUE(rig.synth->sent().empty()) << "the same A4 twice sends nothing";
}

TEST(A4Change, AfterARestoredA4MovesByTheDifferenceOnly) {
  EngineRig rig;
  rig.engine->tuning.set_a4_hz(442.0);
  // Mimics a restored session: the offset for 442 counts as already applied. Left at 0, the next
  // change would add the full 11.764 cents instead of the 3.912 from 442 to 443.
  rig.engine->tuning.set_prev_global_offset(global_offset_cents_for(442.0));
  rig.key_down(69);
  const double before = rig.engine->last_bends.get(2);
  EXPECT_NEAR(before, 7.851415, 1e-6);

  set_a4_and_shift(*rig.engine, 443.0);
  EXPECT_NEAR(rig.engine->last_bends.get(2) - before, 3.912395, 1e-6);
}

TEST(A4Change, UsesTheLastBendSentNotTheStoredDeviation) {
  EngineRig rig;
  rig.key_down(64);
  // A retune moves the bend without rewriting the record.
  rig.engine->send_bend(2, 37.0);
  rig.synth->clear();
  set_a4_and_shift(*rig.engine, 441.0);
  EXPECT_NEAR(rig.engine->last_bends.get(2), 37.0 + 3.930158, 1e-6);
}

// Targets are cents above the tonic: step 0 is raised by 15.641 and step 7 by 17.596, the others
// are equal tempered.
std::vector<double> schugk_like_targets() {
  std::vector<double> t;
  for (int i = 0; i < 12; ++i) t.push_back(100.0 * i);
  t[0] = 15.641;
  t[7] = 717.596;
  return t;
}

TEST(ReferenceFrequency, FollowsTheFixedTargetsAndTheTonic) {
  EngineRig rig;
  EXPECT_DOUBLE_EQ(ref_freq_for_midi(*rig.engine, 69), 440.0);
  rig.engine->tuning.set_custom_targets(schugk_like_targets());
  EXPECT_NEAR(ref_freq_for_midi(*rig.engine, 60), 264.00, 0.005);
  EXPECT_DOUBLE_EQ(ref_freq_for_midi(*rig.engine, 69), 440.0);
  // Note 72 is C an octave higher and shares the deviation of step 0.
  EXPECT_NEAR(get_temperament_cents_for_midi(*rig.engine, 72), 15.641, 1e-9);

  // The table moves with the tonic: D becomes step 0 and takes the 15.641, A becomes step 7 and
  // takes the 17.596, so note 69 is no longer at 440 Hz.
  rig.engine->state.set_current_tonic("D");
  EXPECT_NEAR(ref_freq_for_midi(*rig.engine, 62), 296.33, 0.005);
  EXPECT_NEAR(ref_freq_for_midi(*rig.engine, 69), 444.49, 0.005);

  rig.engine->state.set_current_tonic("H");  // not a note name: no tonic
  EXPECT_NEAR(ref_freq_for_midi(*rig.engine, 60), 264.00, 0.005);
}

TEST(ReferenceFrequency, AutomaticModesUseEqualTemperamentAndShowNoDeviation) {
  EngineRig rig;
  rig.engine->tuning.set_custom_targets(schugk_like_targets());
  // The uneven targets stay set, so the checks show that they are ignored outside the custom mode.
  // Note 81 is then exactly twice 442 Hz.
  rig.engine->tuning.set_custom_mode(false);
  rig.engine->tuning.set_a4_hz(442.0);
  EXPECT_DOUBLE_EQ(ref_freq_for_midi(*rig.engine, 81), 884.0);
  for (int m : {0, 60, 62, 127}) EXPECT_EQ(get_temperament_cents_for_midi(*rig.engine, m), 0.0);
}

}  // namespace
}  // namespace talm
