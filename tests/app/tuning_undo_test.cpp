// Undo and redo of the running tuning through the window's tuning control:
// every kind of change, each undone and redone, must give back exactly the
// twelve targets, the tonic and A4 it replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/analysis_jobs.h"
#include "app/engine_tuning_control.h"
#include "app/startup.h"
#include "engine/mode_label.h"
#include "engine/tuning_snapshot.h"
#include "i18n/messages.h"
#include "midi/backends/memory_midi.h"
#include "support/test_support.h"

namespace talm {
namespace {

// A started program without a real MIDI system. The control refers to the program and the program
// uses the folder, so the members are declared in that order and destroyed in reverse.
struct UndoRig {
  testing::TempDir dir;
  std::unique_ptr<TalmStartup> talm;
  std::unique_ptr<EngineTuningControl> control;

  UndoRig() {
    talm = std::make_unique<TalmStartup>(dir.path(), std::make_shared<MemoryMidiBackend>());
    talm->restore_last_tuning();
    control = std::make_unique<EngineTuningControl>(*talm);
    // Records the restored tuning as the first step. Without it the first undo would have no state
    // to go back to.
    control->record_tuning_step();
  }
  TuningSnapshot now() const { return read_tuning_snapshot(talm->engine); }
};

// Takes the targets by value, so the caller's vector stays as it was. The step is not checked and
// must be 0 to 11.
std::vector<double> with_step(std::vector<double> targets, int step, double cents) {
  targets[static_cast<std::size_t>(step)] = cents;
  return targets;
}

TEST(TuningUndo, EveryKindOfChangeIsUndoneAndRedoneExactly) {
  UndoRig rig;
  EngineTuningControl& c = *rig.control;
  Engine& engine = rig.talm->engine;
  // An ofstream creates no folders, so the file can be written only once the rig has started and
  // the tunings folder exists.
  const auto tuning_file = rig.dir.path() / "tunings" / "mi_stemming.json";
  std::ofstream(tuning_file) << R"({"targets_cents": [0, 96, 204, 300, 386, 500, 590, 702, 800,
                                   884, 1000, 1088], "a4_hz": 443.5})";
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // The changes run as one chain, each starting from the tuning the one before it left, so their
  // order decides every recorded state.
  const Change changes[] = {
      {"a temperament", [&] { c.select_temperament("Werckmeister III"); }},
      // A drag sends many positions; the window records once, at the release.
      {"a slider drag",
       [&] {
         // Three positions but one recorded step: undo must go back to the value before 392.0, not
         // to 395.5.
         for (double cents : {392.0, 395.5, 401.3})
           c.apply_targets_realtime(with_step(c.current_targets(), 4, cents));
       }},
      {"the tonic", [&] { c.set_tonic("D"); }},
      {"A4", [&] { c.set_a4_and_shift(442.0); }},
      {"a reset of every step",
       [&] {
         std::vector<double> equal;
         for (int i = 0; i < 12; ++i) equal.push_back(100.0 * i);
         c.apply_targets_realtime(equal);
       }},
      {"a tuning file with its A4", [&] { c.load_tuning_file(tuning_file); }},
      {"a tuner grid drag",
       [&] { c.apply_targets_realtime(with_step(c.current_targets(), 7, 703.4)); }},
      {"the tonal centre", [&] { c.recalculate_tonal_center("F"); }},
      {"the natural harmonic tuning", [&] { c.reset_custom_intervals(); }},
      {"an analysed recording",
       [&] {
         // Every class gets an offset of zero and then E alone is lowered by 13.7 cents, so the
         // profile differs from equal temperament in one step and in A4.
         TemperamentProfile profile;
         profile.a4_hz_est = 441.2;
         for (const char* name : {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"})
           profile.offsets_by_class[name] = 0.0;
         profile.offsets_by_class["E"] = -13.7;
         apply_temper_profile_to_runtime(engine, profile, nullptr, "opptak.wav");
       }},
      {"Groven mode", [&] { c.activate_groven_auto(); }},
      {"a temperament after Groven", [&] { c.select_temperament("Meantone"); }},
  };
  // Entry 0 is the start, and change i - 1 leads from state i - 1 to state i. Twelve changes thus
  // give thirteen states.
  std::vector<TuningSnapshot> states{rig.now()};
  for (const Change& change : changes) {
    change.make();
    c.record_tuning_step();
    states.push_back(rig.now());
    // A change that left the tuning alone would make its undo pass without proving anything, so
    // this stops the test.
    ASSERT_NE(states.back(), states[states.size() - 2]) << change.what << " changed nothing";
  }

  // Walks back from the newest state. At i = 12 the last change is undone and state 11 must
  // return; the loop ends once state 0 is back.
  for (std::size_t i = states.size() - 1; i > 0; --i) {
    SCOPED_TRACE(std::string("undo ") + changes[i - 1].what);
    ASSERT_TRUE(c.undo_tuning());
    c.record_tuning_step();  // as the window does when it has shown the change
    const TuningSnapshot back = rig.now();
    // The parts are compared one by one before the whole, so that a failure shows which of them
    // differs.
    EXPECT_EQ(back.targets, states[i - 1].targets);
    EXPECT_EQ(back.tonic, states[i - 1].tonic);
    EXPECT_EQ(back.a4_hz, states[i - 1].a4_hz);
    EXPECT_EQ(back, states[i - 1]) << "name and origin too";
  }
  // At the oldest state undo has to refuse and report it, not wrap round or repeat a step.
  EXPECT_FALSE(c.can_undo_tuning());
  EXPECT_FALSE(c.undo_tuning());

  for (std::size_t i = 1; i < states.size(); ++i) {
    SCOPED_TRACE(std::string("redo ") + changes[i - 1].what);
    ASSERT_TRUE(c.redo_tuning());
    // Recording a state that undo or redo has just brought back must not drop the steps ahead of
    // it, or the next redo would fail.
    c.record_tuning_step();
    EXPECT_EQ(rig.now(), states[i]);
  }
  EXPECT_FALSE(c.can_redo_tuning());
}

TEST(TuningUndo, AnUndoneEditTakesTheEditedMarkWithItAndIsSaved) {
  UndoRig rig;
  EngineTuningControl& c = *rig.control;
  Engine& engine = rig.talm->engine;
  testing::RecordingGui window;
  rig.talm->set_window(&window);
  c.select_temperament("Werckmeister III");
  c.record_tuning_step();
  c.apply_targets_realtime(with_step(c.current_targets(), 2, 210.0));
  c.record_tuning_step();
  // The label is brought up to date by hand before each reading, as no real window does it here.
  refresh_mode_label(engine);
  EXPECT_EQ(window.mode_label(), tr("mode_edited", {{"mode", "Werckmeister III"}}));

  ASSERT_TRUE(c.undo_tuning());
  refresh_mode_label(engine);
  EXPECT_EQ(window.mode_label(), "Werckmeister III");
  rig.talm->set_window(nullptr);
  // The next start finds the tuning as the undo left it.
  ASSERT_TRUE(rig.talm->prefs.flush());
  // A second start on the same folder reads what the first one saved, which is why the flush has
  // to come before it.
  auto again = std::make_unique<TalmStartup>(rig.dir.path(), std::make_shared<MemoryMidiBackend>());
  again->restore_last_tuning();
  EXPECT_EQ(again->engine.tuning.get_custom_targets(), engine.tuning.get_custom_targets());
  // The mark is checked apart from the targets, since equal targets could still come back marked
  // as edited.
  EXPECT_FALSE(again->engine.tuning.targets_edited());
}

}  // namespace
}  // namespace talm
