/*
 * Checks what switching the engine to a tuning mode leaves behind: its state, the calls to the
 * strategy manager, the steps asked of the window and the record saved on disk. ActivationRig
 * hangs a recording strategy, a recording window, a relay system and real preference files on one
 * engine. A test sets up a starting state, runs an activation function and then compares the
 * engine, the recorded lists or the saved JSON with exact values. The order of recorded entries
 * counts, so moving a step inside an activation shows up here.
 */
#include "engine/mode_activation.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "groven/field_relay_system.h"
#include "prefs/preference_files.h"
#include "support/test_support.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

using nlohmann::json;
using testing::EngineRig;
using testing::RecordingGui;
using testing::TempDir;

// Records every strategy switch; refuses temperaments while `refuse` is set.
class FakeStrategy : public testing::QuietStrategy {
 public:
  void activate_temperament(const std::string& name) override {
    if (refuse) throw std::invalid_argument("unknown temperament");
    calls.push_back("temperament " + name);
  }
  void activate_equal_temperament() override { calls.push_back("equal temperament"); }
  void activate_groven(const std::string& field) override { calls.push_back("groven " + field); }
  void activate_consonance(const std::string& strictness) override {
    calls.push_back("consonance " + strictness);
  }
  void set_tonic(const std::optional<std::string>& tonic) override {
    calls.push_back("tonic " + tonic.value_or("none"));
  }
  void activate_custom(const std::vector<double>& offsets) override {
    if (refuse) throw std::invalid_argument("custom targets refused");
    custom_offsets = offsets;
    calls.push_back("custom");
  }

  bool refuse = false;
  std::vector<std::string> calls;
  std::vector<double> custom_offsets;
};

// A window with a relay panel that notes every window step it is asked for.
class RelayPanelGui : public RecordingGui {
 public:
  bool has_relay_panel() const override { return true; }
  // The seam is read before the event is moved into the base class, as a moved-from event can no
  // longer be relied on. Kinds without a seam, such as EventKind::tonic, still reach RecordingGui
  // and are looked up there.
  void post(Event event) override {
    if (const char* seam = seam_of(event)) seams.push_back(seam);
    RecordingGui::post(std::move(event));
  }
  void set_mode_label(const std::string& text) override {
    seams.push_back("mode label");
    RecordingGui::set_mode_label(text);
  }

  // Posted events and direct set_mode_label calls share this one list, so a test can check their
  // order relative to each other.
  std::vector<std::string> seams;

 private:
  static const char* seam_of(const Event& event) {
    switch (event.kind) {
      case EventKind::groven_mode:
        return event.flag ? "relay panel groven" : "relay panel not groven";
      case EventKind::flux_switch:
        return event.flag ? "flux switch on" : "flux switch off";
      case EventKind::tonic_display:
        return "tonic display";
      case EventKind::auto_mode_display:
        return "auto display";
      case EventKind::sliders_to_zero:
        return "sliders zero";
      default:
        return nullptr;
    }
  }
};

// An engine with preference files in a fresh folder, a fake strategy manager
// and a window recording the steps it is asked for.
struct ActivationRig {
  ActivationRig() : prefs(dir.path()) {
    Engine& e = *rig.engine;
    e.gui = &window;
    e.prefs = &prefs;
    e.strategy = &strategy;
    e.state.set_field_relay_system(&relay);
    relay.set_active_field(PitchField::RF1);
  }
  // The engine belongs to rig, the first member, and so is destroyed after prefs, strategy and
  // relay. These three pointers are cleared first, or the engine would hold addresses of destroyed
  // objects during its own teardown.
  ~ActivationRig() {
    rig.engine->prefs = nullptr;
    rig.engine->strategy = nullptr;
    rig.engine->state.set_field_relay_system(nullptr);
  }

  // The opposite of every mode's end state, so that each value must be set.
  void dirty(bool flux) {
    Engine& e = *rig.engine;
    e.state.set_current_tonic("D");
    relay.set_tonic_lock("D");
    e.state.set_hyper_tuning_mode(true);
    e.state.set_hyper_tuning_total(true);
    e.tuning.set_custom_mode(false);
    e.tuning.set_mode_name("Eigendefinert");
    e.tuning.set_analyzed_tuning({{"C", 1.0}}, "opptak.wav");
    e.tuning.set_loaded_preset_name("Min stemming");
    e.tuning.set_custom_targets(std::vector<double>(12, 50.0));
    e.tuning.set_a4_hz(442.0);
    // Flux ends on in some modes and off in others, so the caller passes the opposite of the state
    // it expects.
    e.FLUX_ENABLED = flux;
    // Solving a chord gives the solver an offset to remember for key 60, so that the check for an
    // emptied memory means something.
    e.consonance_solver.solve({60, 64});
  }

  // Flushes before looking, so that false means no record was written and not that one is still
  // waiting.
  bool saved() const {
    EXPECT_TRUE(prefs.flush());
    return std::filesystem::exists(prefs.last_tuning_path());
  }
  // Needs a written record: json::parse throws on the empty input of a file that could not be
  // opened. Call saved() first where the record may be absent.
  json saved_record() const {
    EXPECT_TRUE(prefs.flush());
    std::ifstream in(prefs.last_tuning_path());
    return json::parse(in);
  }

  EngineRig rig;
  RelayPanelGui window;
  // Stays above prefs: members are built in declaration order, and prefs is given dir.path().
  TempDir dir;
  PreferenceFiles prefs;
  FakeStrategy strategy;
  FieldRelaySystem relay;
  std::vector<std::string>& seams = window.seams;
};

std::vector<double> equal_targets() {
  std::vector<double> t;
  for (int i = 0; i < 12; ++i) t.push_back(100.0 * i);
  return t;
}

std::vector<double> as_vector(const TuningTargets& t) {
  return {t.begin(), t.end()};
}

std::vector<double> targets_of(const Engine& e) {
  return as_vector(e.tuning.get_custom_targets());
}

// A key of WORLD_TEMPERAMENTS that select_temperament() has to refuse, as the two select functions
// do not accept each other's names.
const std::string WORLD_SCALE = "Slendro (indonesisk, 5-tonar)";

// Runs each row on a rig of its own: dirty() sets the opposite values, the activation runs, and
// then engine, strategy, window and file are compared with the row.
TEST(ModeActivation, EveryActivationLeavesTheModeTableState) {
  struct Case {
    std::string label;
    std::function<void(Engine&, Gui*)> activate;
    // The Groven row expects strict to be true, as dirty() set it, while hyper is false, so the
    // two flags do not go together in every mode.
    bool fixed, hyper, strict;
    std::string mode;
    bool flux;
    std::optional<std::string> tonic;  // from tonic D
    bool analysed_kept;                // analysed flag and loaded name left alone
    std::optional<std::vector<double>> targets;
    // Compared in full and in order. The empty list of 12-TET is a check too: that activation
    // makes none of the calls FakeStrategy records.
    std::vector<std::string> strategy_calls;
    std::vector<std::string> seams;
    bool tonic_event;
    json saved;  // the keys the activation writes; a fixed tuning adds its own targets
  };
  const auto werckmeister = as_vector(TEMPERAMENTS()["Werckmeister III"]);
  const auto slendro = as_vector(WORLD_TEMPERAMENTS()[WORLD_SCALE]);
  // The three fixed tunings keep tonic D, drop the analysis and the loaded name, and save their
  // targets twice, as custom_intervals and as reference_targets. Groven and the two consonance
  // modes clear the tonic, save null for custom_intervals and have no reference_targets key; the
  // consonance modes also keep the analysis and the loaded name while saving a null preset_name.
  const std::vector<Case> cases = {
      {"12-TET",
       [](Engine& e, Gui* w) { temper_intervals_12tet(e, w); },
       true,
       false,
       false,
       "12TET (temperert)",
       false,
       "D",
       false,
       equal_targets(),
       {},
       {"flux switch off", "mode label", "relay panel not groven"},
       true,
       json{{"mode", "12TET (temperert)"},
            {"tonic", "D"},
            {"custom_intervals", equal_targets()},
            {"a4_hz", 442.0},
            {"preset_name", nullptr},
            {"reference_targets", equal_targets()}}},
      {"temperament",
       [](Engine& e, Gui* w) { select_temperament(e, "Werckmeister III", w); },
       true,
       false,
       false,
       "Werckmeister III",
       false,
       "D",
       false,
       werckmeister,
       {"temperament Werckmeister III"},
       {"flux switch off", "mode label", "relay panel not groven"},
       true,
       json{{"mode", "Werckmeister III"},
            {"tonic", "D"},
            {"custom_intervals", werckmeister},
            {"a4_hz", 442.0},
            {"preset_name", nullptr},
            {"reference_targets", werckmeister}}},
      {"world scale",
       [](Engine& e, Gui* w) { select_world_temperament(e, WORLD_SCALE, w); },
       true,
       false,
       false,
       WORLD_SCALE,
       false,
       "D",
       false,
       slendro,
       {"temperament " + WORLD_SCALE},
       {"flux switch off", "mode label", "relay panel not groven"},
       true,
       json{{"mode", WORLD_SCALE},
            {"tonic", "D"},
            {"custom_intervals", slendro},
            {"a4_hz", 442.0},
            {"preset_name", nullptr},
            {"reference_targets", slendro}}},
      {"Groven",
       [](Engine& e, Gui* w) { activate_groven_auto(e, w); },
       false,
       false,
       true,
       "Groven",
       true,
       std::nullopt,
       false,
       std::nullopt,
       {"groven C-major", "tonic none"},
       {"flux switch on", "tonic display", "mode label", "relay panel groven", "auto display"},
       true,
       json{{"mode", "Groven"},
            {"tonic", nullptr},
            {"custom_intervals", nullptr},
            {"a4_hz", 442.0},
            {"preset_name", nullptr}}},
      {"mild",
       [](Engine& e, Gui* w) { activate_harm_min(e, w); },
       false,
       true,
       false,
       "Mild Konsonans",
       true,
       std::nullopt,
       true,
       std::nullopt,
       {"consonance mild"},
       {"flux switch on", "sliders zero", "auto display", "tonic display", "mode label",
        "relay panel not groven"},
       false,
       json{{"mode", "Mild Konsonans"},
            {"tonic", nullptr},
            {"custom_intervals", nullptr},
            {"a4_hz", 442.0},
            {"preset_name", nullptr}}},
      {"strict",
       [](Engine& e, Gui* w) { activate_harm_min_total(e, w); },
       false,
       true,
       true,
       "Streng Konsonans",
       true,
       std::nullopt,
       true,
       std::nullopt,
       {"consonance total"},
       {"flux switch on", "sliders zero", "auto display", "tonic display", "mode label",
        "relay panel not groven"},
       false,
       json{{"mode", "Streng Konsonans"},
            {"tonic", nullptr},
            {"custom_intervals", nullptr},
            {"a4_hz", 442.0},
            {"preset_name", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ActivationRig a;
    Engine& e = *a.rig.engine;
    a.dirty(/*flux=*/!c.flux);
    // This choice has to survive every mode in the table but Groven, which clears it.
    e.variants.set_variant(4, 2);

    c.activate(e, &a.window);

    EXPECT_EQ(e.tuning.is_custom_mode(), c.fixed);
    EXPECT_EQ(e.state.hyper_tuning_mode(), c.hyper);
    EXPECT_EQ(e.state.hyper_tuning_total(), c.strict);
    EXPECT_EQ(e.tuning.get_mode_name(), c.mode);
    EXPECT_EQ(e.FLUX_ENABLED.load(), c.flux);
    EXPECT_EQ(e.state.get_current_tonic(), c.tonic);
    EXPECT_EQ(e.tuning.is_analyzed_active(), c.analysed_kept);
    EXPECT_EQ(e.tuning.get_loaded_preset_name(),
              c.analysed_kept ? std::optional<std::string>("Min stemming") : std::nullopt);
    EXPECT_EQ(targets_of(e), c.targets.value_or(std::vector<double>(12, 50.0)));
    EXPECT_EQ(e.variants.variant(4), c.mode == "Groven" ? std::nullopt : std::optional<int>(2));
    EXPECT_EQ(e.consonance_solver.previous_offset(60), std::nullopt);  // memory emptied
    EXPECT_EQ(a.strategy.calls, c.strategy_calls);
    EXPECT_EQ(a.seams, c.seams);
    // Only Groven mode frees the relay system from the tonic.
    EXPECT_EQ(a.relay.is_tonic_locked(), c.mode != "Groven");
    EXPECT_EQ(a.window.events_of(EventKind::tonic).size(), c.tonic_event ? 1u : 0u);
    ASSERT_TRUE(a.saved());
    json record = a.saved_record();
    // These four keys hold settings whose values this test does not fix. They only have to be
    // present and are then removed, so that the rest can be compared as a whole and any extra key
    // makes the row fail.
    for (const char* key : {"flux_enabled", "flux_time", "lock_lowest_bass", "snap_back_enabled"}) {
      EXPECT_TRUE(record.contains(key)) << key;
      record.erase(key);
    }
    EXPECT_EQ(record, c.saved);
  }
}

// The rig's engine still has its gui pointer set to the window. With null passed as the argument,
// the activations must not fall back on that pointer.
TEST(ModeActivation, WithoutAWindowNoWindowStepRuns) {
  ActivationRig a;
  Engine& e = *a.rig.engine;
  const std::vector<std::function<void()>> activations = {
      [&] { temper_intervals_12tet(e, nullptr); },
      [&] { select_temperament(e, "Werckmeister III", nullptr); },
      [&] { select_world_temperament(e, WORLD_SCALE, nullptr); },
      [&] { activate_groven_auto(e, nullptr); },
      [&] { activate_harm_min(e, nullptr); },
      [&] { activate_harm_min_total(e, nullptr); },
  };
  for (const auto& activate : activations) activate();
  EXPECT_TRUE(a.window.events().empty());
  EXPECT_TRUE(a.seams.empty()) << a.seams.front();
  EXPECT_EQ(e.tuning.get_mode_name(), "Streng Konsonans");
}

// Keeping the tonic has three visible effects: the state still has D, the strategy is given "tonic
// D" instead of "tonic none", and the relay system stays locked. The pitch field is cleared all
// the same, and the strategy gets C-major although D-dur was set.
TEST(ModeActivation, GrovenAtStartUpKeepsTheTonicAndSavesNothing) {
  ActivationRig a;
  Engine& e = *a.rig.engine;
  e.state.set_current_tonic("D");
  a.relay.set_tonic_lock("D");
  e.pitch_field.set("D-dur");

  activate_groven_auto(e, nullptr, /*preserve_tonic=*/true, /*skip_save=*/true);

  EXPECT_EQ(e.state.get_current_tonic(), "D");
  EXPECT_EQ(e.tuning.get_mode_name(), "Groven");
  EXPECT_TRUE(e.FLUX_ENABLED.load());
  EXPECT_EQ(a.strategy.calls, (std::vector<std::string>{"groven C-major", "tonic D"}));
  EXPECT_TRUE(a.relay.is_tonic_locked());
  EXPECT_EQ(e.pitch_field.get(), std::nullopt);  // free choice
  EXPECT_FALSE(a.saved());
}

TEST(ModeActivation, SkipSaveLeavesTheRecordOfTheConsonanceAndEqualModes) {
  ActivationRig a;
  Engine& e = *a.rig.engine;
  // This call saves, which gives the record a mode that none of the three later calls would write;
  // a save by any of them would change the mode key.
  select_temperament(e, "Werckmeister III", nullptr);
  const json before = a.saved_record();

  temper_intervals_12tet(e, nullptr, /*skip_save=*/true);
  activate_harm_min(e, nullptr, /*skip_save=*/true);
  activate_harm_min_total(e, nullptr, /*skip_save=*/true);

  EXPECT_EQ(a.saved_record(), before);
}

// The synonym is resolved only to find the targets. The name as given goes into the tuning state,
// the saved record and the strategy call.
TEST(ModeActivation, SynonymLoadsItsTableAndIsSavedUnderItsOwnName) {
  ActivationRig a;
  Engine& e = *a.rig.engine;
  select_temperament(e, "Werckmeister III (1691)", &a.window);

  EXPECT_EQ(e.tuning.get_custom_targets(), TEMPERAMENTS()["Werckmeister III"]);
  EXPECT_EQ(e.tuning.get_mode_name(), "Werckmeister III (1691)");
  EXPECT_EQ(a.saved_record()["mode"], "Werckmeister III (1691)");
  EXPECT_EQ(a.strategy.calls, (std::vector<std::string>{"temperament Werckmeister III (1691)"}));
}

TEST(ModeActivation, UnknownOrEmptyNamesChangeAndSaveNothing) {
  ActivationRig a;
  Engine& e = *a.rig.engine;
  a.dirty(/*flux=*/true);
  // Names match exactly: a different case, an unknown name, an empty string and a name from the
  // other table are all refused. activate_tuning_by_name() also reports the refusal by returning
  // false.
  const std::vector<std::function<void()>> attempts = {
      [&] { select_temperament(e, "", &a.window); },
      [&] { select_temperament(e, "Werckmeister IX", &a.window); },
      [&] { select_temperament(e, "werckmeister iii", &a.window); },
      [&] { select_temperament(e, WORLD_SCALE, &a.window); },
      [&] { select_world_temperament(e, "", &a.window); },
      [&] { select_world_temperament(e, "Werckmeister III", &a.window); },
      [&] { EXPECT_FALSE(activate_tuning_by_name(e, "")); },
      [&] { EXPECT_FALSE(activate_tuning_by_name(e, "groven")); },
      [&] { EXPECT_FALSE(activate_tuning_by_name(e, "Nada")); },
  };
  for (const auto& attempt : attempts) attempt();

  // These are the values dirty() set. Nothing may be written before the name is found, or a
  // refused name would leave the engine between two modes.
  EXPECT_EQ(e.tuning.get_mode_name(), "Eigendefinert");
  EXPECT_FALSE(e.tuning.is_custom_mode());
  EXPECT_TRUE(e.state.hyper_tuning_mode());
  EXPECT_TRUE(e.FLUX_ENABLED.load());
  EXPECT_TRUE(e.tuning.is_analyzed_active());
  EXPECT_EQ(targets_of(e), std::vector<double>(12, 50.0));
  EXPECT_TRUE(a.strategy.calls.empty());
  EXPECT_TRUE(a.seams.empty());
  EXPECT_TRUE(a.window.events().empty());
  EXPECT_FALSE(a.saved());
}

TEST(ModeActivation, AStrategyFailureDoesNotStopTheSelection) {
  ActivationRig a;
  Engine& e = *a.rig.engine;
  // FakeStrategy now throws std::invalid_argument. The activation has to catch it and still set
  // the name, load the targets and save.
  a.strategy.refuse = true;
  select_temperament(e, "Werckmeister III", &a.window);
  EXPECT_EQ(e.tuning.get_mode_name(), "Werckmeister III");
  EXPECT_EQ(e.tuning.get_custom_targets(), TEMPERAMENTS()["Werckmeister III"]);
  EXPECT_EQ(a.saved_record()["mode"], "Werckmeister III");
}

TEST(ModeActivation, ATableSoundsTransposedToTheTonic) {
  ActivationRig a;
  Engine& e = *a.rig.engine;
  // With tonic G the table's step 0 falls on G, so E (64) is step (64 - 67) mod 12 = 9. A
  // Pythagorean sixth, 27/16, is 905.865 cents, 5.865 above the equal 900. The expected values set
  // step 9 to zero, which puts step 0 at 0 - 5.865 = -5.865.
  e.state.set_current_tonic("G");
  select_temperament(e, "Pythagorean", &a.window);
  EXPECT_NEAR(get_temperament_cents_for_midi(e, 67), -5.865, 1e-9);  // G, step 0
  EXPECT_NEAR(get_temperament_cents_for_midi(e, 64), 0.0, 1e-9);     // E, step 9
}

TEST(ModeActivation, SelectingATemperamentDoesNotMoveAHeldKey) {
  ActivationRig a;
  Engine& e = *a.rig.engine;
  a.rig.key_down(64);
  // Takes away what the key press itself sent, so that the next take_sent() shows only messages
  // caused by the selection.
  a.rig.synth->take_sent();
  select_temperament(e, "Pythagorean", &a.window);
  EXPECT_TRUE(a.rig.synth->take_sent().empty());
  ASSERT_TRUE(e.active_notes.get(64));
  EXPECT_NEAR(e.active_notes.get(64)->cents, 0.0, 1e-9);
}

TEST(ModeActivation, EveryListedTuningNameActivates) {
  EngineRig rig;
  Engine& e = *rig.engine;
  const auto names = list_tuning_names();
  // "12-TET" is also a synonym of the library; it is listed once and means
  // the equal-temperament activation.
  EXPECT_EQ(names.size(), 3 + TEMPERAMENTS().size() + WORLD_TEMPERAMENTS().size());
  // A set drops duplicates, so equal sizes mean that each name is listed once.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const auto& name : names) {
    ASSERT_TRUE(activate_tuning_by_name(e, name)) << name;
    EXPECT_EQ(e.tuning.get_mode_name(), name == "12-TET" ? "12TET (temperert)" : name);
  }
  ASSERT_TRUE(activate_tuning_by_name(e, WORLD_SCALE));
  EXPECT_EQ(e.tuning.get_custom_targets(), WORLD_TEMPERAMENTS()[WORLD_SCALE]);
  ASSERT_TRUE(activate_tuning_by_name(e, "Mild Konsonans"));
  EXPECT_FALSE(e.state.hyper_tuning_total());
}

}  // namespace
}  // namespace talm
