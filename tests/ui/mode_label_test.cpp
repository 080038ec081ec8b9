/*
 * Checks the text that names the tuning mode in force, and the refresher that puts it in the
 * window. Engine state and two optional field names are read into one state, and composing then
 * takes the first rule that matches, for instance an analysed file before a loaded name and a
 * loaded name before the tonic. A table walks the rules in Norwegian and English on one shared
 * engine, so a row depends on the resets made before it. Two further tests drive the refresher
 * with a window, without one, and with a field source that throws.
 */
#include "tuning/mode_label.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "i18n/messages.h"
#include "support/test_support.h"

namespace talm {
namespace {

// The catalogue's temperament names, as the window's translator gives them.
std::string translated_name(std::string_view name) {
  const std::string key = "temp_" + std::string(name);
  std::string text = _(key);
  // Getting the key itself back is taken to mean that the catalogue has no entry; the plain name
  // is then shown instead of a raw key.
  return text == key ? std::string(name) : text;
}

class ModeLabelTest : public ::testing::Test {
 protected:
  // The language is set outside the rig and outlives it. A failed ASSERT can leave the table in
  // the middle of an English row, so it is put back here and not at the end of the test.
  void TearDown() override { set_language("nn"); }

  std::string label(ModeLabelFields fields = {}) {
    return compose_mode_label(read_mode_label_state(*rig.engine, std::move(fields)),
                              translated_name);
  }
  void fixed(const std::string& mode_name, std::optional<std::string> tonic = std::nullopt) {
    rig.engine->tuning.set_custom_mode(true);
    rig.engine->tuning.set_mode_name(mode_name);
    rig.engine->state.set_current_tonic(tonic);
  }
  void groven(std::optional<std::string> tonic = std::nullopt) {
    rig.engine->tuning.set_custom_mode(false);
    rig.engine->tuning.set_mode_name("Groven");
    rig.engine->state.set_current_tonic(tonic);
  }
  // The quoted texts are checked once the catalogue holds the mode keys.
  static bool catalogue_has_mode_texts() {
    return catalogue_has_key("nn", "mode_groven_auto") &&
           catalogue_has_key("en", "mode_groven_auto");
  }

  testing::EngineRig rig;
};

// One row of the table. The expected text is a function because the table is built before any row
// sets its language; a plain string would be translated too early, in whichever language was then
// active.
struct LabelCase {
  const char* what;
  const char* language;
  std::function<void(Engine&)> setup;
  ModeLabelFields fields;
  std::function<std::string()> expected;  // from the catalogue
  const char* quoted;                     // the text as the catalogue has it, or nullptr
};

TEST_F(ModeLabelTest, FirstMatchingRuleInBothLanguages) {
  // The total flag picks strict or mild. The loop resets the mode but not this flag, so a row that
  // turns consonance on must set both.
  auto consonance = [](bool strict) {
    return [strict](Engine& e) {
      e.tuning.set_custom_mode(false);
      e.state.set_hyper_tuning_mode(true);
      e.state.set_hyper_tuning_total(strict);
    };
  };
  auto custom = [](std::optional<std::string> tonic) {
    return [tonic](Engine& e) {
      e.tuning.set_custom_mode(true);
      e.tuning.set_mode_name(CUSTOM_MODE_NAME);
      e.state.set_current_tonic(tonic);
    };
  };
  auto groven = [](std::optional<std::string> tonic) {
    return [tonic](Engine& e) {
      e.tuning.set_custom_mode(false);
      e.tuning.set_mode_name("Groven");
      e.state.set_current_tonic(tonic);
    };
  };
  // The first member is the relay system's field and the second the one used when that is missing,
  // so this value tests the fallback.
  const ModeLabelFields g_dur{std::nullopt, "G-dur"};
  const LabelCase cases[] = {
      {"mild consonance",
       "nn",
       consonance(false),
       {},
       [] { return _("mode_mild_consonance"); },
       "Mild Konsonans"},
      {"mild consonance",
       "en",
       consonance(false),
       {},
       [] { return _("mode_mild_consonance"); },
       "Mild Consonance"},
      {"strict consonance",
       "en",
       consonance(true),
       {},
       [] { return _("mode_strict_consonance"); },
       "Strict Consonance"},
      {"custom with tonic D",
       "nn",
       custom("D"),
       {},
       [] {
         return tr("mode_custom_with_tonic", {{"mode", "Eigendefinert"}, {"tonic", "D"}});
       },
       "Eigendefinert (grunntone D)"},
      {"custom with tonic D",
       "en",
       custom("D"),
       {},
       [] {
         // The mode name stays Norwegian in the English text too; the words around the tonic are
         // what changes.
         return tr("mode_custom_with_tonic", {{"mode", "Eigendefinert"}, {"tonic", "D"}});
       },
       "Eigendefinert (tonic D)"},
      {"custom without tonic",
       "en",
       custom(std::nullopt),
       {},
       [] { return std::string("Eigendefinert"); },
       "Eigendefinert"},
      {"analysed file wins over the loaded name and the tonic",
       "nn",
       [&](Engine& e) {
         // Tonic, analysis and loaded name are all present at once, so the row fails if either of
         // the others is preferred to the file.
         custom("D")(e);
         e.tuning.set_analyzed_tuning({}, "opptak.wav");
         e.tuning.set_loaded_preset_name("Mi stemming");
       },
       {},
       [] {
         return tr("mode_analyzed", {{"filename", "opptak.wav"}});
       },
       "Analysert temperatur (opptak.wav)"},
      {"analysis switched off: the loaded name",
       "en",
       [&](Engine& e) {
         custom("D")(e);
         e.tuning.set_analyzed_tuning({}, "opptak.wav");
         e.tuning.clear_analyzed_tuning();
         e.tuning.set_loaded_preset_name("Mi stemming");
       },
       {},
       [] {
         return tr("mode_custom_with_name", {{"name", "Mi stemming"}});
       },
       "Custom (Mi stemming)"},
      {"analysed without a file name and an empty loaded name: the tonic",
       "nn",
       [&](Engine& e) {
         custom("E")(e);
         // Neither a missing file name nor an empty loaded name counts as a source, so both rules
         // are passed over and tonic E decides.
         e.tuning.set_analyzed_tuning({}, std::nullopt);
         e.tuning.set_loaded_preset_name("");
       },
       {},
       [] {
         return tr("mode_custom_with_tonic", {{"mode", "Eigendefinert"}, {"tonic", "E"}});
       },
       "Eigendefinert (grunntone E)"},
      {"a loaded name counts only for the custom mode",
       "nn",
       [&](Engine& e) {
         e.tuning.set_custom_mode(true);
         // This name is not CUSTOM_MODE_NAME, so the loaded name is ignored even with the custom
         // flag on. Its own brackets are kept, which gives two pairs in the text.
         e.tuning.set_mode_name("12TET (temperert)");
         e.tuning.set_loaded_preset_name("Mi stemming");
         e.state.set_current_tonic("F#");
       },
       {},
       [] {
         return tr("mode_custom_with_tonic", {{"mode", "12TET (temperert)"}, {"tonic", "F#"}});
       },
       "12TET (temperert) (grunntone F#)"},
      {"temperament without tonic",
       "en",
       [](Engine& e) {
         e.tuning.set_custom_mode(true);
         e.tuning.set_mode_name("Meantone");
         e.state.set_current_tonic(std::nullopt);
       },
       {},
       [] { return translated_name("Meantone"); },
       nullptr},
      {"Groven without tonic or relay system", "nn", groven(std::nullopt), g_dur,
       [] {
         return tr("mode_groven_auto", {{"field", "G-dur"}});
       },
       "Groven Auto-Reint (field: G-dur)"},
      {"Groven without tonic or relay system", "en", groven(std::nullopt), g_dur,
       [] {
         return tr("mode_groven_auto", {{"field", "G-dur"}});
       },
       "Groven Auto-Just (field: G-dur)"},
      {"Groven: the relay system's field wins",
       "nn",
       groven("D"),
       {"D-dur / H-moll", "G-dur"},
       [] {
         return tr("mode_groven_with_tonic", {{"tonic", "D"}, {"field", "D-dur / H-moll"}});
       },
       "Groven (grunntone D, field: D-dur / H-moll)"},
      {"Groven with tonic",
       "en",
       groven("A"),
       {std::nullopt, "A-dur"},
       [] {
         return tr("mode_groven_with_tonic", {{"tonic", "A"}, {"field", "A-dur"}});
       },
       "Groven (tonic A, field: A-dur)"},
      {"Groven with free choice of field",
       "nn",
       groven(std::nullopt),
       {},
       [] {
         // With both fields empty, the text for no active field fills the slot, itself translated.
         return tr("mode_groven_auto", {{"field", _("no_field_active")}});
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " [" + c.language + "]");
    // One engine serves all rows, so what an earlier row may have switched on is cleared first.
    // Custom flag, mode name and tonic are not reset: a row whose text depends on them sets them
    // itself.
    rig.engine->state.set_hyper_tuning_mode(false);
    rig.engine->tuning.clear_analyzed_tuning();
    rig.engine->tuning.set_loaded_preset_name(std::nullopt);
    ASSERT_TRUE(set_language(c.language));
    c.setup(*rig.engine);
    const std::string text = label(c.fields);
    EXPECT_EQ(text, c.expected());
    // Both sides of the check above come from the same catalogue, so a wrong wording there would
    // go unnoticed; the quoted text pins it.
    if (c.quoted != nullptr && catalogue_has_mode_texts()) {
      EXPECT_EQ(text, c.quoted);
    }
  }
}

TEST_F(ModeLabelTest, RefresherShowsTheLabelOnlyWithAWindow) {
  fixed(CUSTOM_MODE_NAME, "D");
  int field_reads = 0;
  auto refresh = make_mode_label_refresher(
      [&](const Engine&) {
        ++field_reads;
        return ModeLabelFields{};
      },
      translated_name);

  refresh(*rig.engine);
  EXPECT_EQ(rig.gui.mode_label(),
            tr("mode_custom_with_tonic", {{"mode", "Eigendefinert"}, {"tonic", "D"}}));

  // The mode changes as well, and a refresh that still composed a label would call the field
  // source again and raise the count to 2.
  rig.engine->gui = nullptr;
  groven();
  refresh(*rig.engine);
  EXPECT_EQ(field_reads, 1) << "without a window nothing is composed";
  rig.engine->gui = &rig.gui;
}

TEST_F(ModeLabelTest, FailingFieldSourceStillShowsTheMode) {
  groven("C");
  // The exception has to be caught inside the refresher: the label then appears as if no field
  // were known, with mode and tonic C intact.
  auto refresh = make_mode_label_refresher(
      [](const Engine&) -> ModeLabelFields { throw std::runtime_error("relay system gone"); },
      translated_name);
  refresh(*rig.engine);
  EXPECT_EQ(rig.gui.mode_label(),
            tr("mode_groven_with_tonic", {{"tonic", "C"}, {"field", _("no_field_active")}}));
}

}  // namespace
}  // namespace talm
