/*
 * Checks the Nynorsk and English message catalogues, both as raw JSON and through the lookup
 * functions. The raw texts are compared with a key list read from disk, which shows up a missing,
 * extra or misplaced key; the lookups are then driven by that list or by a table of exact
 * wordings. They share one process-wide language, so the fixture resets it around each test and
 * its helper switches it for the length of one lookup. The last test switches the language while
 * other threads read.
 */
#include "i18n/messages.h"

#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// These two hand out the raw JSON text, where the order of the keys can still be seen. They must
// stay at global scope: declared inside namespace talm they would name other functions and fail to
// link.
std::string_view talm_catalogue_nn_json();
std::string_view talm_catalogue_en_json();

namespace talm {
namespace {

// Reads one key per line. A file that cannot be opened gives an empty list and no error, and loops
// over that list would then pass without checking a thing; the fixed count in the key-order test
// is what reveals it.
std::vector<std::string> listed_keys() {
  std::ifstream in(TALM_CATALOGUE_KEYS_FILE);
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) keys.push_back(line);
  }
  return keys;
}

// ordered_json keeps the members in the order of the text. Plain nlohmann::json sorts them by name
// and would hide a key that stands in the wrong place.
std::vector<std::string> keys_in_file_order(std::string_view json_text) {
  const auto catalogue = nlohmann::ordered_json::parse(json_text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : catalogue.items()) keys.push_back(key);
  return keys;
}

// Collects each placeholder with its braces. The multiset keeps repeats, so {name} used twice does
// not match a translation that has it once, while the order within the text is left free because
// word order differs between languages.
std::multiset<std::string> placeholders_of(const std::string& text) {
  // The inner part may be empty but holds no braces, so "{}" matches and "{{name}}" yields
  // "{name}". Static, so the pattern is compiled once and not on every call.
  static const std::regex placeholder(R"(\{[^{}]*\})");
  std::multiset<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
       it != std::sregex_iterator(); ++it) {
    found.insert(it->str());
  }
  return found;
}

// The language is process-wide: every test starts and ends in Nynorsk.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { set_language("nn"); }
  // Runs after a failed assertion too, so a test that stops halfway in English does not hand that
  // language to the next one.
  void TearDown() override { set_language("nn"); }

  // Looks up one key in the given language and then goes back to "nn", whatever was set before. A
  // test that has chosen English must choose it again after calling this. The code has to be an
  // accepted one, since a refused code leaves the current language in force.
  static std::string text_in(std::string_view code, std::string_view key) {
    set_language(code);
    std::string text = _(key);
    set_language("nn");
    return text;
  }
};

TEST_F(CatalogueTest, BothLanguagesHoldExactlyTheListedKeysInCatalogueOrder) {
  const auto keys = listed_keys();
  // Adding or removing a message means changing this number along with the list and both
  // catalogues.
  ASSERT_EQ(keys.size(), 489u);
  // A set drops repeats, so equal sizes mean that no key is listed twice.
  ASSERT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());

  // Comparing vectors checks order as well as content: with a, b, c listed, a catalogue holding a,
  // c, b fails.
  EXPECT_EQ(keys_in_file_order(talm_catalogue_nn_json()), keys);
  EXPECT_EQ(keys_in_file_order(talm_catalogue_en_json()), keys);
  const std::set<std::string> listed(keys.begin(), keys.end());
  for (const char* code : {"nn", "en"}) {
    // The loaded keys are compared as sets, because their order is not at issue here; the raw
    // texts above have settled that.
    const auto loaded = catalogue_keys(code);
    EXPECT_EQ(std::set<std::string>(loaded.begin(), loaded.end()), listed) << code;
  }
}

TEST_F(CatalogueTest, EveryKeyHasTheSamePlaceholdersInBothLanguages) {
  // Comparing the languages with each other would pass a misspelling made in both, such as {nmae};
  // this set catches it. A new placeholder name has to be added here.
  const std::set<std::string> known = {
      "{name}",           "{error}",   "{tonic}",   "{filename}", "{mode}",   "{field}",
      "{range}",          "{count}",   "{gesture}", "{control}",  "{number}", "{channel}",
      "{device}",         "{value}",   "{a4}",      "{coverage}", "{names}",  "{rate}",
      "{fallback_error}", "{notes}",   "{old}",     "{new}",      "{hz}",     "{standard}",
      "{rank}",           "{distance}"};
  for (const auto& key : listed_keys()) {
    const std::string nn = text_in("nn", key);
    const std::string en = text_in("en", key);
    // Two empty texts would have equal, empty placeholder sets, so emptiness is tested on its own.
    EXPECT_FALSE(nn.empty()) << key;
    EXPECT_FALSE(en.empty()) << key;
    EXPECT_EQ(placeholders_of(nn), placeholders_of(en)) << key;
    // Walking the Nynorsk text is enough, since the comparison above requires the English one to
    // hold the same names.
    for (const auto& placeholder : placeholders_of(nn)) {
      EXPECT_TRUE(known.count(placeholder)) << key << ": " << placeholder;
    }
  }
}

// The pointers refer to string literals, which live as long as the program.
struct QuotedText {
  const char* key;
  const char* nn;
  const char* en;
};

// Texts other windows and the status filter rely on word for word.
const QuotedText kQuotedTexts[] = {
    {"main_window_title", "Talm Mikrotuning", "Talm Microtuning"},
    {"mini_view_window_title", "TALM (Mini) – Trykk Z for full visning",
     "TALM (Mini) – Press Z for full view"},
    {"language", "Språk / Language", "Language / Språk"},
    {"language_nynorsk", "✓ Nynorsk", "Norwegian: Nynorsk"},
    {"language_english", "English", "✓ English"},
    {"sustain_on", "Sustain: PÅ", "Sustain: ON"},
    {"sustain_off", "Sustain: AV", "Sustain: OFF"},
    {"status_loaded_preset", "Lasta: {name}", "Loaded: {name}"},
    {"status_analyzing", "Analyserer …", "Analyzing …"},
    {"status_analysis_done", "Analyse ferdig", "Analysis complete"},
    {"status_saved_custom_intervals", "Lagra eigendefinerte intervall", "Saved custom intervals"},
    {"mode_natural_harmonic", "Naturleg harmonisk stemming", "Natural Harmonic Tuning"},
    {"mode_custom_with_tonic", "{mode} (grunntone {tonic})", "{mode} (tonic {tonic})"},
    {"mode_custom_with_name", "Eigendefinert ({name})", "Custom ({name})"},
    {"mode_analyzed", "Analysert temperatur ({filename})", "Analyzed Temperament ({filename})"},
    {"mode_groven_with_tonic", "Groven (grunntone {tonic}, field: {field})",
     "Groven (tonic {tonic}, field: {field})"},
    {"mode_groven_auto", "Groven Auto-Reint (field: {field})", "Groven Auto-Just (field: {field})"},
    {"mode_mild_consonance", "Mild Konsonans", "Mild Consonance"},
    {"mode_strict_consonance", "Streng Konsonans", "Strict Consonance"},
    {"groven_auto", "Groven Auto-Reint", "Groven Auto-Tuning"},
    {"temp_Groven Auto-Reint", "Groven Auto-Reint", "Groven Auto-Just"},
    {"temp_Custom", "Eigendefinert", "Custom"},
    {"temp_Equal Tempered, Streched (1.0 Cent)", "Liktemperert, strekt (1.0 cent)",
     "Equal Tempered, Stretched (1.0 Cent)"},
    {"temp_Hardingfele-modus (trad.)", "Hardingfele-modus (trad.)",
     "Hardanger Fiddle Mode (trad.)"},
    {"temp_cat_other", "Andre", "Other"},
    {"temp_cat_western_classical", "Vestlig Klassiske tempereringer",
     "Western Classical Temperaments"},
    {"temp_cat_persian", "Persisk / Mellomaustleg", "Persian / Middle Eastern"},
    {"midi_input_short", "INN", "IN"},
    {"midi_output_short", "UT", "OUT"},
    {"midi_output_prefix", "UT:", "OUT:"},
    {"midi_input_connected", "INN+:", "IN+:"},
    {"midi_input_disconnected", "INN-:", "IN-:"},
    {"midi_output_connected", "UT+:", "OUT+:"},
    {"midi_output_disconnected", "UT-:", "OUT-:"},
    {"midi_error", "FEIL:", "ERROR:"},
    {"midi_port_not_available", "Port ikkje tilgjengeleg:", "Port not available:"},
    {"midi_no_input_selected", "Ingen inn-port vald.", "No input port selected."},
    {"midi_no_output_selected", "Ingen ut-port vald.", "No output port selected."},
    {"midi_already_connected", "{name} er allereie tilkobla", "{name} is already connected"},
    {"midi_not_connected", "{name} var ikkje tilkobla", "{name} was not connected"},
    {"midi_disconnected", "{name} fråkobla", "{name} disconnected"},
    {"midi_error_opening_input", "Feil ved opning inn: {error}", "Error opening input: {error}"},
    {"midi_error_opening_output", "Feil ved opning ut: {error}", "Error opening output: {error}"},
    {"midi_all_inputs_disconnected", "Alle MIDI Inn-porter fråkobla",
     "All MIDI input ports disconnected"},
    {"midi_all_outputs_disconnected", "Alle MIDI Ut-porter fråkobla",
     "All MIDI output ports disconnected"},
    {"mouse_click_disabled_auto", "Museklikk deaktivert i auto-modus",
     "Mouse click disabled in auto mode"},
    {"of_about", "av ~", "of ~"},
    {"custom_targets_label",
     "Custom-targets (grunntone {tonic}):", "Custom-targets (tonic {tonic}):"},
    {"rf1", "RF1: C-dur/A-moll", "RF1: C major/A minor"},
    {"rf3", "RF3: D-dur/H-moll", "RF3: D major/B minor"},
    {"rf12", "RF12: F-dur/D-moll", "RF12: F major/D minor"},
    {"groven_panel_inactive", "Panelet er kun aktivt i Groven Auto-Reint modus",
     "This panel is only active in Groven Auto-Tuning mode"},
    {"no_field_active", "Ingen felt aktivt", "No field active"},
    {"select_temperament_first", "⚠ Vel ei temperering først!", "⚠ Select a temperament first!"},
    {"no_selection", "(ingen)", "(none)"},
    {"listen_and_bind", "Lytt & Bind", "Listen & Bind"},
    {"bind_midi_title", "Bind MIDI → (temper + grunntone)", "Bind MIDI → (temperament + tonic)"},
    {"shortcut_o", "O", "O"},
    {"shortcut_o_desc", "Opne/lukk tuner-vindu", "Open/close tuner window"},
    {"save_settings", "Lagre innstillingar", "Save Settings"},
    {"reset_12tet", "Tilbakestill (12TET)", "Reset (12TET)"},
    {"tuner_window", "Tuner (O)", "Tuner (O)"},
    {"tuner_window_title", "Tuner (mikrofon)", "Tuner (microphone)"},
    {"flux_time", "Flux tid", "Flux time"},
    {"milliseconds", "millisekund", "milliseconds"},
};

// The texts are looked up without values, so placeholders are compared unfilled:
// "status_loaded_preset" must read "Lasta: {name}", braces included. text_in returns a
// std::string, which makes the comparison with the table one of content and not of addresses.
TEST_F(CatalogueTest, QuotedTextsAreWordForWord) {
  for (const auto& row : kQuotedTexts) {
    EXPECT_EQ(text_in("nn", row.key), row.nn) << row.key;
    EXPECT_EQ(text_in("en", row.key), row.en) << row.key;
  }
}

TEST_F(CatalogueTest, UnknownKeyShowsAsItselfInBothLanguages) {
  EXPECT_EQ(_("no_such_key"), "no_such_key");
  EXPECT_EQ(text_in("en", "no_such_key"), "no_such_key");
  EXPECT_EQ(_(""), "");
}

TEST_F(CatalogueTest, OnlyNynorskAndEnglishAreAccepted) {
  EXPECT_EQ(get_language(), "nn");
  EXPECT_TRUE(set_language("en"));
  EXPECT_EQ(get_language(), "en");
  // "EN", "en " and "english" show that a code must match exactly, with no case folding, trimming
  // or longer forms. Starting from "en" matters: a refusal that fell back to "nn" would be seen in
  // the second check.
  for (const char* refused : {"de", "", "EN", "nb", "en ", "english"}) {
    EXPECT_FALSE(set_language(refused)) << refused;
    EXPECT_EQ(get_language(), "en") << refused;
  }
  EXPECT_TRUE(set_language("nn"));
  EXPECT_EQ(get_language(), "nn");
  // ElementsAre fixes the order too, with Nynorsk first.
  EXPECT_THAT(get_available_languages(), ::testing::ElementsAre(::testing::Pair("nn", "Nynorsk"),
                                                                ::testing::Pair("en", "English")));
}

TEST_F(CatalogueTest, TemperamentNamesTranslateWhereTheCatalogueHasThem) {
  set_language("en");
  EXPECT_EQ(translate_temperament_name("Hardingfele-modus (trad.)"),
            "Hardanger Fiddle Mode (trad.)");
  // A name is translated through the key made of "temp_" and the name. A missing entry would fail
  // here, as the lookup would give back "temp_Meantone" with its prefix.
  EXPECT_EQ(translate_temperament_name("Meantone"), _("temp_Meantone"));
  EXPECT_EQ(translate_temperament_name("Bach (Billeter, Well-Tempered)"),
            "Bach (Billeter, Well-Tempered)");
  // The custom mode name has no entry and keeps its word in both languages.
  EXPECT_EQ(translate_temperament_name("Eigendefinert"), "Eigendefinert");
  set_language("nn");
  EXPECT_EQ(translate_temperament_name("Hardingfele-modus (trad.)"), "Hardingfele-modus (trad.)");
  EXPECT_EQ(translate_temperament_name("Groven Auto-Reint"), "Groven Auto-Reint");
}

TEST_F(CatalogueTest, PlaceholdersAreFilledByName) {
  set_language("en");
  // The values come in the opposite order to the text, so filling by position would give "Groven
  // (tonic D-dur / H-moll, field: D)".
  EXPECT_EQ(tr("mode_groven_with_tonic", {{"field", "D-dur / H-moll"}, {"tonic", "D"}}),
            "Groven (tonic D, field: D-dur / H-moll)");
  set_language("nn");
  EXPECT_EQ(tr("mode_custom_with_tonic", {{"mode", "Eigendefinert"}, {"tonic", "D"}}),
            "Eigendefinert (grunntone D)");
  // A placeholder without a value stays visible rather than vanishing.
  EXPECT_EQ(tr("status_loaded_preset", {}), "Lasta: {name}");
}

TEST_F(CatalogueTest, LookupsFromOtherThreadsSeeOneLanguageOrTheOther) {
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string text = tr("midi_disconnected", {{"name", "Keys"}});
        // Mismatches are counted in an atomic and judged once, after the threads have ended.
        if (text != "Keys fråkobla" && text != "Keys disconnected") ++mixed;
      }
    });
  }
  // Even steps choose English and odd ones Nynorsk, so the last, i = 1999, ends in "nn".
  for (int i = 0; i < 2000; ++i) set_language(i % 2 == 0 ? "en" : "nn");
  // Has to come before the joins, because the readers loop until they see it and joining first
  // would hang. The joins in turn must finish before the locals captured by reference go away.
  stop.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace talm
