/*
 * Checks how the mode label's text is chosen from the engine's state and that it reaches the
 * window. The free helpers put an engine into a consonance, fixed or Groven state; label() then
 * reads that state and composes the text without a window, while the refresh tests go through
 * refresh_mode_label(), which also tells the relay panel its field. The rows of the label table
 * share one engine and one global language, so the loop resets what an earlier row may have left.
 */
#include "engine/mode_label.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "groven/field_relay_system.h"
#include "i18n/messages.h"
#include "support/test_support.h"

namespace talm {
namespace {

void consonance(Engine& e, bool strict) {
  e.tuning.set_custom_mode(false);
  e.state.set_hyper_tuning_mode(true);
  e.state.set_hyper_tuning_total(strict);
}

// Does not touch the hyper tuning flags, so a caller that has used consonance() must switch that
// mode off first, as the table loop does.
void fixed(Engine& e, const std::string& mode_name, std::optional<std::string> tonic) {
  e.tuning.set_custom_mode(true);
  e.tuning.set_mode_name(mode_name);
  e.state.set_current_tonic(tonic);
}

void groven(Engine& e, std::optional<std::string> tonic) {
  e.tuning.set_custom_mode(false);
  e.tuning.set_mode_name("Groven");
  e.state.set_current_tonic(tonic);
}

// A fixed tuning whose step 4 was moved by `moved` cents from the named
// tuning's own targets; `entries` rounds every target to one decimal first.
void edited(Engine& e, const std::string& mode_name, std::optional<std::string> tonic, double moved,
            bool entries = false) {
  fixed(e, mode_name, std::move(tonic));
  const StepCents reference = {0.0,    90.225, 192.18, 294.135, 390.225, 498.045,
                               588.27, 696.09, 792.18, 888.27,  996.09,  1092.18};
  std::vector<double> targets(reference.begin(), reference.end());
  if (entries) {
    // For example 90.225 becomes 90.2 and 498.045 becomes 498.0. The largest shift in this list is
    // 0.045 cents, which must not count as an edit, while a move of 0.1 must.
    for (double& t : targets) t = std::round(t * 10.0) / 10.0;
  }
  // Added after the rounding, so the move itself is not rounded: 390.225 with a move of 4.0 gives
  // 394.225.
  targets[4] += moved;
  e.tuning.set_custom_targets(targets);
  // The label can call a tuning edited only with something to compare with, so the unmoved values
  // go in as the reference.
  e.tuning.set_reference_targets(reference);
}

std::string with_tonic(const std::string& mode, const char* tonic) {
  return tr("mode_custom_with_tonic", {{"mode", mode}, {"tonic", tonic}});
}

class ModeLabelTest : public ::testing::Test {
 protected:
  // The language is global and outlives the fixture, so it is put back for the tests that run
  // after this one.
  void TearDown() override { set_language("nn"); }

  std::string label(ModeLabelFields fields = {}) {
    return compose_mode_label(read_mode_label_state(*rig.engine, std::move(fields)));
  }

  testing::EngineRig rig;
};

struct LabelCase {
  const char* what;
  const char* language;
  std::function<void(Engine&)> setup;
  ModeLabelFields fields;
  // A function and not a string, because the catalogue is read in the language set at the time of
  // the call. A string built with the table would have the language in force before the loop.
  std::function<std::string()> expected;  // from the catalogue, in the case's language
  const char* quoted;                     // the exact text, where the texts are fixed
};

// The rows test precedence as well as wording: an analysed file comes before a loaded name, a
// loaded name before the tonic, and the plain mode name is left when none applies. An edit adds
// its mark to whichever of these texts was chosen.
TEST_F(ModeLabelTest, FirstMatchingRuleInBothLanguages) {
  const ModeLabelFields no_field{};
  const ModeLabelFields g_dur{std::nullopt, "G-dur"};
  const ModeLabelFields relay_d{"D-dur / H-moll", "G-dur"};
  const ModeLabelFields a_dur{std::nullopt, "A-dur"};
  // clang-format off
  const LabelCase cases[] = {
      {"mild consonance", "nn", [](Engine& e) { consonance(e, false); }, no_field,
       [] { return _("mode_mild_consonance"); }, "Mild Konsonans"},
      {"mild consonance", "en", [](Engine& e) { consonance(e, false); }, no_field,
       [] { return _("mode_mild_consonance"); }, "Mild Consonance"},
      {"strict consonance", "en", [](Engine& e) { consonance(e, true); }, no_field,
       [] { return _("mode_strict_consonance"); }, "Strict Consonance"},
      {"custom with tonic D", "nn", [](Engine& e) { fixed(e, CUSTOM_MODE_NAME, "D"); }, no_field,
       [] { return with_tonic("Eigendefinert", "D"); }, "Eigendefinert (grunntone D)"},
      {"custom with tonic D", "en", [](Engine& e) { fixed(e, CUSTOM_MODE_NAME, "D"); }, no_field,
       [] { return with_tonic("Eigendefinert", "D"); }, "Eigendefinert (tonic D)"},
      {"custom without tonic", "en", [](Engine& e) { fixed(e, CUSTOM_MODE_NAME, std::nullopt); }, no_field,
       [] { return std::string("Eigendefinert"); }, "Eigendefinert"},
      {"analysed file wins over the loaded name and the tonic", "nn",
       [](Engine& e) {
         fixed(e, CUSTOM_MODE_NAME, "D");
         e.tuning.set_analyzed_tuning({}, "opptak.wav");
         e.tuning.set_loaded_preset_name("Mi stemming");
       }, no_field,
       [] { return tr("mode_analyzed", {{"filename", "opptak.wav"}}); }, "Analysert temperatur (opptak.wav)"},
      {"analysis switched off: the loaded name", "en",
       [](Engine& e) {
         fixed(e, CUSTOM_MODE_NAME, "D");
         e.tuning.set_analyzed_tuning({}, "opptak.wav");
         // Clearing ends the analysis although its file name was set just before, so the label
         // falls back on the loaded name. Tonic D does not show beside it.
         e.tuning.clear_analyzed_tuning();
         e.tuning.set_loaded_preset_name("Mi stemming");
       }, no_field,
       [] { return tr("mode_custom_with_name", {{"name", "Mi stemming"}}); }, "Custom (Mi stemming)"},
      {"analysed without a file name, empty loaded name: the tonic", "nn",
       [](Engine& e) {
         fixed(e, CUSTOM_MODE_NAME, "E");
         // An absent file name and an empty loaded name both count as nothing to show, so the
         // label goes down to tonic E.
         e.tuning.set_analyzed_tuning({}, std::nullopt);
         e.tuning.set_loaded_preset_name("");
       }, no_field,
       [] { return with_tonic("Eigendefinert", "E"); }, "Eigendefinert (grunntone E)"},
      {"a loaded name counts only for the custom mode", "nn",
       [](Engine& e) {
         fixed(e, "12TET (temperert)", "F#");
         // Ignored, as the mode name is not CUSTOM_MODE_NAME.
         e.tuning.set_loaded_preset_name("Mi stemming");
       }, no_field,
       [] { return with_tonic("12TET (temperert)", "F#"); }, "12TET (temperert) (grunntone F#)"},
      {"temperament without tonic", "en", [](Engine& e) { fixed(e, "Meantone", std::nullopt); }, no_field,
       [] { return _("temp_Meantone"); }, nullptr},
      {"translated temperament with tonic", "nn", [](Engine& e) { fixed(e, "Meantone", "D"); }, no_field,
       [] { return with_tonic(_("temp_Meantone"), "D"); }, nullptr},
      {"temperament without a translation", "en", [](Engine& e) { fixed(e, "Werckmeister III", "C#"); }, no_field,
       [] { return with_tonic("Werckmeister III", "C#"); }, "Werckmeister III (tonic C#)"},
      {"Groven without tonic or relay system", "nn", [](Engine& e) { groven(e, std::nullopt); }, g_dur,
       [] { return tr("mode_groven_auto", {{"field", "G-dur"}}); }, "Groven Auto-Reint (field: G-dur)"},
      {"Groven without tonic or relay system", "en", [](Engine& e) { groven(e, std::nullopt); }, g_dur,
       [] { return tr("mode_groven_auto", {{"field", "G-dur"}}); }, "Groven Auto-Just (field: G-dur)"},
      {"Groven: the relay system's field wins", "nn", [](Engine& e) { groven(e, "D"); }, relay_d,
       [] { return tr("mode_groven_with_tonic", {{"tonic", "D"}, {"field", "D-dur / H-moll"}}); },
       "Groven (grunntone D, field: D-dur / H-moll)"},
      {"Groven with tonic", "en", [](Engine& e) { groven(e, "A"); }, a_dur,
       [] { return tr("mode_groven_with_tonic", {{"tonic", "A"}, {"field", "A-dur"}}); },
       "Groven (tonic A, field: A-dur)"},
      {"an edited temperament with a tonic", "nn",
       [](Engine& e) { edited(e, "Werckmeister III", "D", 4.0); }, no_field,
       [] { return tr("mode_edited_with_tonic", {{"mode", "Werckmeister III"}, {"tonic", "D"}}); },
       "Werckmeister III (endra, grunntone D)"},
      {"an edited temperament without tonic", "en",
       [](Engine& e) { edited(e, "Werckmeister III", std::nullopt, -0.1); }, no_field,
       [] { return tr("mode_edited", {{"mode", "Werckmeister III"}}); }, "Werckmeister III (edited)"},
      {"targets as the entries show them (one decimal) are not an edit", "nn",
       [](Engine& e) { edited(e, "Werckmeister III", "D", 0.0, /*entries=*/true); }, no_field,
       [] { return with_tonic("Werckmeister III", "D"); }, "Werckmeister III (grunntone D)"},
      {"an edited loaded file", "nn",
       [](Engine& e) {
         edited(e, CUSTOM_MODE_NAME, "D", 2.5);
         e.tuning.set_loaded_preset_name("Mi stemming");
       }, no_field,
       [] { return tr("mode_custom_with_name_edited", {{"name", "Mi stemming"}}); },
       "Eigendefinert (Mi stemming, endra)"},
      {"an edited analysis", "en",
       [](Engine& e) {
         edited(e, CUSTOM_MODE_NAME, std::nullopt, 2.5);
         e.tuning.set_analyzed_tuning({}, "opptak.wav");
       }, no_field,
       [] { return tr("mode_analyzed_edited", {{"filename", "opptak.wav"}}); },
       "Analyzed Temperament (opptak.wav, edited)"},
      {"Groven with free choice of field", "nn", [](Engine& e) { groven(e, std::nullopt); }, no_field,
       [] { return tr("mode_groven_auto", {{"field", _("no_field_active")}}); }, nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " [" + c.language + "]");
    // Each setup sets only what it needs. Without these four resets an earlier row would show
    // through: a leftover reference, for example, could mark a later plain temperament as edited,
    // and a leftover analysis would hide a loaded name.
    rig.engine->state.set_hyper_tuning_mode(false);
    rig.engine->tuning.clear_analyzed_tuning();
    rig.engine->tuning.set_loaded_preset_name(std::nullopt);
    rig.engine->tuning.set_reference_targets(std::nullopt);
    ASSERT_TRUE(set_language(c.language));
    c.setup(*rig.engine);
    const std::string text = label(c.fields);
    EXPECT_EQ(text, c.expected());
    // The comparison above passes even when the catalogue's text is wrong, as both sides use it;
    // this one fixes the exact words.
    if (c.quoted != nullptr) {
      EXPECT_EQ(text, c.quoted);
    }
  }
}

TEST_F(ModeLabelTest, RefreshShowsTheLabelOnlyWithAWindow) {
  fixed(*rig.engine, CUSTOM_MODE_NAME, "D");
  refresh_mode_label(*rig.engine);
  EXPECT_EQ(rig.gui.mode_label(),
            tr("mode_custom_with_tonic", {{"mode", "Eigendefinert"}, {"tonic", "D"}}));

  rig.engine->gui = nullptr;
  groven(*rig.engine, std::nullopt);
  refresh_mode_label(*rig.engine);
  rig.engine->gui = &rig.gui;
  // The one label counted is from the first refresh, so the refresh without a window set none,
  // although the state had changed to Groven.
  EXPECT_EQ(rig.gui.mode_labels_set(), 1) << "without a window nothing is shown";
}

// The label reads the relay system the engine has registered, whose field
// wins over the current pitch field, and the pitch field without one.
TEST_F(ModeLabelTest, RefreshReadsTheRelayFieldAndThePitchField) {
  groven(*rig.engine, "C");
  rig.engine->pitch_field.set("G-dur");
  refresh_mode_label(*rig.engine);
  EXPECT_EQ(rig.gui.mode_label(),
            tr("mode_groven_with_tonic", {{"tonic", "C"}, {"field", "G-dur"}}));
  // The relay panel is told the same field.
  EXPECT_EQ(rig.gui.groven_field(), field_number(PitchField::RF2));

  FieldRelaySystem relay;
  // The pitch field is still G-dur, so RF1 in the label and on the panel can only come from the
  // relay system.
  relay.set_active_field(PitchField::RF1);
  rig.engine->state.set_field_relay_system(&relay);
  refresh_mode_label(*rig.engine);
  // relay is a local object while the engine belongs to the fixture and lives longer, so the
  // pointer is cleared before the test ends.
  rig.engine->state.set_field_relay_system(nullptr);
  EXPECT_EQ(rig.gui.mode_label(),
            tr("mode_groven_with_tonic",
               {{"tonic", "C"}, {"field", std::string(field_display_name(PitchField::RF1))}}));
  EXPECT_EQ(rig.gui.groven_field(), field_number(PitchField::RF1));

  // The relay system is already detached, so with the pitch field cleared no source of a field is
  // left.
  rig.engine->pitch_field.set(std::nullopt);
  refresh_mode_label(*rig.engine);
  EXPECT_EQ(rig.gui.groven_field(), std::nullopt) << "free choice: no field";
}

}  // namespace
}  // namespace talm
