/*
 * Checks what apply_midi_action does with a JSON action, by running it on a test engine and
 * reading back tuning, tonic, ports and window calls. An action takes effect in the engine itself
 * unless it needs a window step, in which case it goes through the engine's action_window pointer.
 * Files named by temper_local are first resolved against the tunings folder, and
 * tuning_file_inside is also tested directly for the names it refuses.
 */
#include "engine/actions.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "prefs/preference_files.h"
#include "support/test_support.h"

namespace talm {
namespace {

using Json = MidiBindings::Map;
using testing::EngineRig;
using testing::TempDir;

// Records what a bound action hands to the window.
class RecordingWindowSteps : public ActionWindowSteps {
 public:
  // Just notes the path, so tests can name tuning files that do not exist.
  void load_tuning_file(const std::filesystem::path& path) override { files.push_back(path); }
  void temper_intervals_12tet() override { ++equal_temperaments; }

  std::vector<std::filesystem::path> files;
  int equal_temperaments = 0;
};

TEST(BoundActions, TemperSwitchesTheTuningAndDecidesOverTheTonic) {
  struct Case {
    Json action;
    std::string mode;
    // nullopt means the engine must hold no tonic afterwards, even where the action names one.
    std::optional<std::string> tonic;
    bool consonance;
  };
  // The first two rows show a consonance mode dropping the D sent with it, and matching despite
  // case and padding. An unknown tuning leaves the mode alone but still applies its tonic, F#. In
  // the array row the entries run in turn and the bare 5 is skipped.
  const std::vector<Case> cases = {
      {{{"temper", "Mild Konsonans"}, {"tonic", "D"}},
       MILD_CONSONANCE_MODE_NAME,
       std::nullopt,
       true},
      {{{"temper", " ABSOLUTT "}, {"tonic", "D"}}, STRICT_CONSONANCE_MODE_NAME, std::nullopt, true},
      {{{"temper", "Groven auto-reint"}}, GROVEN_MODE_NAME, std::nullopt, false},
      {{{"temper", "Werckmeister III"}, {"tonic", "E"}}, "Werckmeister III", "E", false},
      {{{"temper", "Slendro (indonesisk, 5-tonar)"}},
       "Slendro (indonesisk, 5-tonar)",
       std::nullopt,
       false},
      // Without a window, equal temperament does nothing.
      {{{"temper", "12-TET"}}, "12TET (temperert)", std::nullopt, false},
      {{{"temper", "Custom"}}, CUSTOM_MODE_NAME, std::nullopt, false},
      {{{"temper", "no such tuning"}, {"tonic", "F#"}}, "12TET (temperert)", "F#", false},
      {{{"tonic", ""}}, "12TET (temperert)", std::nullopt, false},
      {Json::array({{{"tonic", "G"}}, 5, {{"temper", "Kirnberger II (1771)"}}}),
       "Kirnberger II (1771)", "G", false},
  };
  for (const auto& c : cases) {
    // A fresh engine per row, so a row that changes no tuning still reports the starting mode,
    // 12TET (temperert).
    EngineRig rig;
    apply_midi_action(*rig.engine, c.action);
    EXPECT_EQ(rig.engine->tuning.get_mode_name(), c.mode) << c.action.dump();
    EXPECT_EQ(rig.engine->state.get_current_tonic(), c.tonic) << c.action.dump();
    EXPECT_EQ(rig.engine->state.hyper_tuning_mode(), c.consonance) << c.action.dump();
  }
}

TEST(BoundActions, WindowStepsAreHandedToTheWindow) {
  EngineRig rig;
  TempDir dir;
  PreferenceFiles prefs(dir.path());
  std::filesystem::create_directories(dir.path() / "tunings");
  RecordingWindowSteps window;
  rig.engine->prefs = &prefs;
  rig.engine->action_window = &window;
  apply_midi_action(*rig.engine, Json{{"temper", "tilbakestill"}, {"tonic", "-"}});
  apply_midi_action(*rig.engine, Json{{"temper_local", "meantone.json"}});
  apply_midi_action(*rig.engine, Json{{"temper_local", "../last_tuning.json"}});
  EXPECT_EQ(window.equal_temperaments, 1);
  // Three actions give three label updates in total, although only one file reaches the window.
  EXPECT_EQ(rig.gui.mode_labels_set(), 3);
  // The ../last_tuning.json request is missing here because it points out of the tunings folder.
  // The folder is canonicalised to match the form of the path handed over.
  EXPECT_EQ(window.files,
            (std::vector<std::filesystem::path>{
                std::filesystem::weakly_canonical(dir.path() / "tunings") / "meantone.json"}));
  // "-" is kept as it is and counts as no tonic.
  EXPECT_FALSE(rig.engine->state.get_current_tonic().has_value());
  EXPECT_EQ(rig.gui.events_of(EventKind::tonic).size(), 1u);
  // prefs and window are destroyed before rig, so the engine must let go of them first.
  rig.engine->prefs = nullptr;
  rig.engine->action_window = nullptr;
}

TEST(BoundActions, TuningFilesMustLieInsideTheTuningsFolder) {
  TempDir dir;
  const auto tunings = dir.path() / "tunings";
  std::filesystem::create_directories(tunings);
  // A link back to the parent folder: the name "out" looks harmless, but it resolves outside
  // tunings.
  std::filesystem::create_directory_symlink(dir.path(), tunings / "out");
  const auto inside = std::filesystem::weakly_canonical(tunings);
  // No such file has been created, so acceptance does not depend on the file existing.
  EXPECT_EQ(tuning_file_inside(tunings, "werck.json"), inside / "werck.json");
  EXPECT_EQ(tuning_file_inside(tunings, "Æ ø.scl"), inside / "Æ ø.scl");
  for (const char* refused :
       {"", "..", "../x.json", "sub/x.json", "a\\b.json", "/etc/passwd", "x..json", "out"}) {
    EXPECT_FALSE(tuning_file_inside(tunings, refused).has_value()) << refused;
  }
}

TEST(BoundActions, PortListsOpenExactlyTheNamedPorts) {
  EngineRig rig;
  auto pads = rig.backend->add_input("Pads");
  auto second = rig.backend->add_output("Second");
  rig.engine->ports.refresh_device_cache();
  apply_midi_action(*rig.engine,
                    Json{{"midi_inputs", {"Pads", "Missing"}}, {"midi_outputs", {"Second"}}});
  EXPECT_EQ(rig.engine->ports.get_active_inputs(), (std::vector<std::string>{"Pads"}));
  EXPECT_EQ(rig.engine->ports.get_active_outputs(), (std::vector<std::string>{"Second"}));
  EXPECT_FALSE(second->sent().empty());  // the MPE set-up
  // The list above left Second as the sole active output, whereas out_bus adds Synth after it.
  apply_midi_action(*rig.engine, Json{{"out_bus", "Synth"}});
  EXPECT_EQ(rig.engine->ports.get_active_outputs(), (std::vector<std::string>{"Second", "Synth"}));
  EXPECT_EQ(rig.gui.events_of(EventKind::refresh_midi_inputs).size(), 1u);
  EXPECT_EQ(rig.gui.events_of(EventKind::refresh_midi_outputs).size(), 1u);
  EXPECT_EQ(rig.gui.events_of(EventKind::status).back().text.find("Synth") != std::string::npos,
            true);
}

}  // namespace
}  // namespace talm
