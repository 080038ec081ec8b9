// The menu bar and the single-letter shortcuts over a plain window: every
// entry reaches its action, the temperament cascades follow the catalogue,
// the language switch rebuilds the bar, and the letters act from any widget.
#include "ui/menu_builder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "i18n/language_preference.h"
#include "i18n/messages.h"
#include "tuning/tuning_catalogue.h"
#include "ui/a4_entry.h"

namespace talm {
namespace {

// The text comes back as UTF-8, exactly as set on the action, so it can be compared with literals
// that hold letters such as å or the ✓ mark.
std::string text_of(const QAction* action) {
  return action->text().toStdString();
}

// Looks only at the bar's own children, by object name rather than title, so the lookup works in
// both languages. A cascade nested inside another is not found and gives null, which is why the
// language test searches for "language" from the help menu.
QMenu* top_menu(QMenuBar* bar, const char* key) {
  return bar->findChild<QMenu*>(QString::fromLatin1(key), Qt::FindDirectChildrenOnly);
}

// The entries of a menu, separators and cascades left out.
std::vector<QAction*> entries(const QMenu* menu) {
  std::vector<QAction*> found;
  for (QAction* action : menu->actions()) {
    // A cascade appears in its parent menu as an action too; a non-null menu() is what tells it
    // from an entry that can be triggered.
    if (!action->isSeparator() && action->menu() == nullptr) found.push_back(action);
  }
  return found;
}

// Tonic entries share one object name and differ only in their data: "set_tonic_from_menu" with
// "F#" finds one of thirteen. Empty data is not compared, so the first entry of that name wins.
// Null when nothing matches.
QAction* entry_named(const QMenu* menu, const std::string& object_name,
                     const std::string& data = {}) {
  for (QAction* action : entries(menu)) {
    if (action->objectName().toStdString() == object_name &&
        (data.empty() || action->data().toString().toStdString() == data))
      return action;
  }
  return nullptr;
}

// A window whose actions only write down what was asked of them.
class MenuTest : public ::testing::Test {
 protected:
  // Fills in every handler but builds nothing, so that a test can still remove a handler or add
  // can_undo before it calls build(). The language is set first because the expected labels are
  // Nynorsk.
  void SetUp() override {
    set_language("nn");
    // The inner lambda copies the text, since it runs long after the argument of record is gone;
    // calls is reached through the fixture, which outlives the handlers' use.
    auto record = [this](std::string what) { return [this, what] { calls.push_back(what); }; };
    // For handlers that receive a name: the argument goes into the record, as in
    // "recalculate_tonal_center(A#)", so a test sees which value the entry passed on as well as
    // which handler ran.
    auto record_named = [this](std::string what) {
      return [this, what](const std::string& name) { calls.push_back(what + "(" + name + ")"); };
    };
    actions.show_about_talm = record("show_about_talm");
    actions.save_custom_intervals = record("save_custom_intervals");
    actions.load_custom_intervals = record("load_custom_intervals");
    actions.analyze_audio_file = record("analyze_audio_file");
    actions.select_temperament = record_named("select_temperament");
    actions.select_world_temperament = record_named("select_world_temperament");
    actions.activate_groven_auto = record("activate_groven_auto");
    actions.activate_harm_min = record("activate_harm_min");
    actions.activate_harm_min_total = record("activate_harm_min_total");
    actions.reset_custom_intervals = record("reset_custom_intervals");
    actions.activate_custom_mode = record("activate_custom_mode");
    actions.temper_intervals_12tet = record("temper_intervals_12tet");
    // An absent tonic is written as "none", which keeps it apart from a handler that was wrongly
    // given the entry's own "-" as a tonic name.
    actions.set_tonic_from_menu = [this](const std::optional<std::string>& tonic) {
      calls.push_back("set_tonic_from_menu(" + tonic.value_or("none") + ")");
    };
    actions.recalculate_tonal_center = record_named("recalculate_tonal_center");
    actions.toggle_groven_automat_settings = record("toggle_groven_automat_settings");
    actions.toggle_tuner = record("toggle_tuner");
    actions.toggle_mini_view = record("toggle_mini_view");
    actions.toggle_midi_ports_window = record("toggle_midi_ports_window");
    actions.open_bind_dialog = record("open_bind_dialog");
    actions.open_audio_settings = record("open_audio_settings");
    actions.toggle_settings_window = record("toggle_settings_window");
    actions.show_help_window = record("show_help_window");
    actions.show_groven_help = record("show_groven_help");
    actions.show_consonance_help = record("show_consonance_help");
    actions.refresh_language = record("refresh_language");
    actions.undo = record("undo");
    actions.redo = record("redo");
  }
  // The language is shared by the whole process and the language test ends in English, so it is
  // put back here for whichever test runs next.
  void TearDown() override { set_language("nn"); }

  // Sets bar for the tests. A language switch puts another bar in the window without touching this
  // pointer, so after a switch the bar has to be read from window.menuBar().
  void build() {
    builder = std::make_unique<MenuBuilder>(window, actions, tonic_var);
    bar = builder->build_menubar().bar;
  }

  std::string last_call() const { return calls.empty() ? "" : calls.back(); }

  // The builder is handed actions, tonic_var and window, and is declared after them: members are
  // destroyed in reverse order, so it goes before the things it was built on.
  MenuActions actions;
  // "-" stands for no tonic and equals the data of the "Ingen grunntone" entry.
  Observable<std::string> tonic_var{"-"};
  QMainWindow window;
  std::unique_ptr<MenuBuilder> builder;
  QMenuBar* bar = nullptr;
  std::vector<std::string> calls;
};

// Walks a table with one row per entry: find it by menu and name, compare its label, trigger it,
// and expect exactly one recorded call. The undo and redo rows also show that these entries are
// enabled when no can_undo or can_redo is given, as a disabled action ignores trigger().
TEST_F(MenuTest, EveryEntryReachesItsAction) {
  build();
  struct Row {
    const char* menu;
    const char* entry;  // catalogue key, or the action key of a valued entry
    // Empty where the name alone identifies the entry; otherwise the data that picks one among
    // entries of the same name.
    const char* value;
    const char* label;  // Nynorsk
    const char* reaches;
  };
  const Row rows[] = {
      {"file_menu", "about_talm_menu", "", "Om Talm...", "show_about_talm"},
      {"file_menu", "save_settings", "", "Lagre innstillingar", "save_custom_intervals"},
      {"file_menu", "load_settings", "", "Last innstillingar", "load_custom_intervals"},
      {"file_menu", "analyze_audio", "", "Analyser lydfil", "analyze_audio_file"},
      {"edit_menu", "undo", "", "Angre", "undo"},
      {"edit_menu", "redo", "", "Gjer om", "redo"},
      {"temperaments_menu", "groven_auto", "", "Groven Auto-Reint", "activate_groven_auto"},
      {"temperaments_menu", "mild_consonance", "", "Mild Konsonans", "activate_harm_min"},
      {"temperaments_menu", "strict_consonance", "", "Streng Konsonans", "activate_harm_min_total"},
      {"temperaments_menu", "retune_intervals", "", "Naturleg harmonisk stemming",
       "reset_custom_intervals"},
      {"temperaments_menu", "custom_mode", "", "Eigendefinert", "activate_custom_mode"},
      {"temperaments_menu", "reset_12tet", "", "Tilbakestill (12TET)", "temper_intervals_12tet"},
      {"transpose_tonic_menu", "set_tonic_from_menu", "-", "Ingen grunntone",
       "set_tonic_from_menu(none)"},
      {"transpose_tonic_menu", "set_tonic_from_menu", "C", "C", "set_tonic_from_menu(C)"},
      {"transpose_tonic_menu", "set_tonic_from_menu", "F#", "F#", "set_tonic_from_menu(F#)"},
      {"transpose_tonic_menu", "set_tonic_from_menu", "B", "B", "set_tonic_from_menu(B)"},
      {"recalc_tonic_menu", "recalculate_tonal_center", "C", "C", "recalculate_tonal_center(C)"},
      {"recalc_tonic_menu", "recalculate_tonal_center", "A#", "A#", "recalculate_tonal_center(A#)"},
      {"windows_menu", "groven_automat", "", "Groven Renstemningsautomat (G)",
       "toggle_groven_automat_settings"},
      {"windows_menu", "tuner_window", "", "Tuner (O)", "toggle_tuner"},
      {"windows_menu", "mini_view", "", "Mini-visning (Z)", "toggle_mini_view"},
      {"config_menu", "midi_ports", "", "MIDI Inn / Ut (M)", "toggle_midi_ports_window"},
      {"config_menu", "bind_midi", "", "Bind MIDI (B)", "open_bind_dialog"},
      {"config_menu", "tuner_settings", "", "Tunerinnstillingar (T)", "open_audio_settings"},
      {"config_menu", "auto_settings", "", "Auto-innstillingar (A)", "toggle_settings_window"},
      {"help_menu", "help", "", "Hjelp (H)", "show_help_window"},
      {"help_menu", "help_groven", "", "Om Groven Auto-Tuning", "show_groven_help"},
      {"help_menu", "help_consonance", "", "Om Konsonans-modusar", "show_consonance_help"},
  };
  // The cascades in their order, with their Nynorsk titles.
  std::vector<std::string> titles;
  for (QAction* cascade : bar->actions()) titles.push_back(text_of(cascade));
  EXPECT_EQ(titles, (std::vector<std::string>{"Fil", "Rediger", "Tempereringar",
                                              "Transponer Grunntone", "Flytt Tonalt Senter",
                                              "Vindauge", "Konfigurasjon", "Hjelp"}));
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.menu) + " / " + row.entry + " " + row.value);
    QMenu* menu = top_menu(bar, row.menu);
    // Fatal, unlike the label check below, because the pointer is used right after; the trace
    // above then names the row that failed.
    ASSERT_NE(menu, nullptr);
    QAction* entry = entry_named(menu, row.entry, row.value);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(text_of(entry), row.label);
    // Cleared for each row so that the comparison with a one-element list also catches a handler
    // that runs twice or an entry that reaches a second handler.
    calls.clear();
    entry->trigger();
    EXPECT_EQ(calls, std::vector<std::string>{row.reaches});
  }
  // Twelve tonic choices and "no tonic"; twelve tonal centres.
  EXPECT_EQ(entries(top_menu(bar, "transpose_tonic_menu")).size(), 13u);
  EXPECT_EQ(entries(top_menu(bar, "recalc_tonic_menu")).size(), 12u);
}

TEST_F(MenuTest, EntriesWithoutAHandlerAreDisabledAndShortcutsSkipThem) {
  // An empty std::function means no handler. It has to be emptied before build(), which is where
  // the entries are made.
  actions.toggle_tuner = nullptr;
  actions.show_about_talm = nullptr;
  build();
  builder->bind_keyboard_shortcuts();
  EXPECT_FALSE(entry_named(top_menu(bar, "windows_menu"), "tuner_window")->isEnabled());
  EXPECT_FALSE(entry_named(top_menu(bar, "file_menu"), "about_talm_menu")->isEnabled());
  // The counterpart: an entry whose handler is still there stays enabled, so the two checks above
  // cannot pass merely because the whole bar is disabled.
  EXPECT_TRUE(entry_named(top_menu(bar, "windows_menu"), "mini_view")->isEnabled());
  window.show();
  // The letter O would run toggle_tuner, whose handler is empty; calling an empty std::function
  // throws, so the shortcut has to leave it out.
  QTest::keyClick(&window, Qt::Key_O);
  EXPECT_TRUE(calls.empty());
}

// Compares the cascades with the catalogue level by level: category, subcategory, then the names
// in each. Categories and subcategories keep the catalogue's order, while the names within a
// subcategory are sorted.
TEST_F(MenuTest, TemperamentCascadesFollowTheCatalogueSortedByName) {
  build();
  QMenu* temperaments = top_menu(bar, "temperaments_menu");
  std::vector<QMenu*> categories;
  for (QAction* action : temperaments->actions()) {
    if (action->menu() != nullptr) categories.push_back(action->menu());
  }
  // Fatal, since the lines below index both elements and the loop uses the same index into the
  // catalogue's keys.
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0]->title().toStdString(), "Vestlig Klassiske tempereringer");
  EXPECT_EQ(categories[1]->title().toStdString(), "Verdensmusikk");

  const MenuStructure& structure = get_temperament_menu_structure();
  std::size_t checked = 0;
  for (std::size_t c = 0; c < categories.size(); ++c) {
    const std::string& category = structure.keys()[c];
    const CategoryMap& subcategories = structure[category];
    const auto subs = categories[c]->actions();
    ASSERT_EQ(static_cast<std::size_t>(subs.size()), subcategories.keys().size());
    for (int s = 0; s < subs.size(); ++s) {
      const std::string& subcategory = subcategories.keys()[s];
      EXPECT_EQ(subs[s]->text().toStdString(), MenuBuilder::get_category_translation(subcategory));
      std::vector<std::string> names;
      for (QAction* entry : entries(subs[s]->menu())) {
        // The data holds the untranslated catalogue name and the text its translation. The order
        // is checked on the data, so a translated label may look out of alphabetical order.
        names.push_back(entry->data().toString().toStdString());
        EXPECT_EQ(text_of(entry), translate_temperament_name(names.back()));
      }
      auto expected = subcategories[subcategory];
      std::sort(expected.begin(), expected.end());
      if (category == "Verdensmusikk") {
        // The world cascade offers only names that WORLD_TEMPERAMENTS() contains, so the others
        // are dropped from the expected list before the comparison.
        std::erase_if(expected,
                      [](const std::string& n) { return !WORLD_TEMPERAMENTS().contains(n); });
      }
      EXPECT_EQ(names, expected) << subcategory;
      checked += names.size();
    }
  }
  // A floor under the number of names compared: with an empty catalogue and empty cascades, every
  // comparison above would pass without testing anything.
  EXPECT_GT(checked, 137u);

  // A translated name keeps its place by name; the world scales reach their own action.
  QAction* stretched = nullptr;
  QAction* slendro = nullptr;
  // Searches all nested levels, so cascades and separators turn up too; their data does not equal
  // either name and they are passed over.
  for (QAction* entry : temperaments->findChildren<QAction*>()) {
    const std::string name = entry->data().toString().toStdString();
    if (name == "Equal Tempered, Streched (1.0 Cent)") stretched = entry;
    if (name == "Slendro (indonesisk, 5-tonar)") slendro = entry;
  }
  ASSERT_NE(stretched, nullptr);
  ASSERT_NE(slendro, nullptr);
  EXPECT_EQ(text_of(stretched), "Liktemperert, strekt (1.0 cent)");
  slendro->trigger();
  EXPECT_EQ(last_call(), "select_world_temperament(Slendro (indonesisk, 5-tonar))");
  stretched->trigger();
  EXPECT_EQ(last_call(), "select_temperament(Equal Tempered, Streched (1.0 Cent))");
  // A category without a translation falls back to the "Andre" title rather than to its own key.
  EXPECT_EQ(MenuBuilder::get_category_translation("No such category"), "Andre");
}

// The Cancel button of Qt's own dialogs, in the language Qt was given.
std::string qt_cancel_text() {
  // Qt returns the source text when no installed translator knows it. "Cancel" is therefore also
  // what an absent translation gives, while "Avbryt" proves that one is loaded.
  return QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString();
}

// Runs a refused switch, a direct switch to English, a switch back through the menu entry, and a
// last direct one. After each accepted switch the bar must be fetched again.
TEST_F(MenuTest, LanguageSwitchRebuildsTheBarKeepsTheTonicAndIsStored) {
  const auto preference = default_language_preference_path();
  // With no stored file, the "en" loaded further down can only come from this switch. Removing a
  // file that does not exist is not an error.
  std::filesystem::remove(preference);
  build();
  // Set before the switch, so the new bar has to take its checked entry from the variable and not
  // from its starting value "-".
  tonic_var.set("D");
  builder->_change_language("de");
  EXPECT_EQ(get_language(), "nn");
  EXPECT_EQ(bar, window.menuBar()) << "a refused code leaves the bar";
  EXPECT_TRUE(calls.empty());

  builder->_change_language("en");
  // Read from the window, because the fixture's bar still points to the one that was replaced.
  QMenuBar* english = window.menuBar();
  EXPECT_EQ(get_language(), "en");
  EXPECT_EQ(last_call(), "refresh_language");
  EXPECT_EQ(load_language_preference(), "en");
  std::vector<std::string> titles;
  for (QAction* cascade : english->actions()) titles.push_back(text_of(cascade));
  EXPECT_EQ(titles,
            (std::vector<std::string>{"File", "Edit", "Temperaments", "Transpose Tonic",
                                      "Shift Tonal Center", "Windows", "Configuration", "Help"}));
  EXPECT_EQ(text_of(entry_named(top_menu(english, "config_menu"), "midi_ports")),
            "MIDI In / Out (M)");
  QMenu* language = top_menu(english, "help_menu")->findChild<QMenu*>(QStringLiteral("language"));
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(language->title().toStdString(), "Language / Språk");
  EXPECT_EQ(text_of(language->actions()[0]), "Nynorsk");
  // The tick is part of the label and marks the language in use; the other entry has none.
  EXPECT_EQ(text_of(language->actions()[1]), "✓ English");
  EXPECT_EQ(qt_cancel_text(), "Cancel");

  // The rebuilt tonic group shows D and is the one the variable moves now.
  QActionGroup* group = builder->tonic_group();
  ASSERT_NE(group->checkedAction(), nullptr);
  EXPECT_EQ(group->checkedAction()->data().toString().toStdString(), "D");
  tonic_var.set("G");
  EXPECT_EQ(group->checkedAction()->data().toString().toStdString(), "G");

  // The entry switches back, after the menu that holds it is gone.
  language->actions()[0]->trigger();
  // The entry's switch is given a turn of the event loop before it is checked, whereas the direct
  // calls to _change_language are checked at once. From here on, language and english belong to
  // the replaced bar and must not be used.
  QApplication::processEvents();
  EXPECT_EQ(get_language(), "nn");
  EXPECT_EQ(load_language_preference(), "nn");
  EXPECT_EQ(text_of(window.menuBar()->actions()[0]), "Fil");
  // Qt's own dialogs follow, with the Qt translations the set-up installs.
  EXPECT_EQ(qt_cancel_text(), "Avbryt");
  builder->_change_language("en");
  EXPECT_EQ(qt_cancel_text(), "Cancel");
}

// Both queries are set before build(), which already asks them: the entries start disabled, with
// the reason as tooltip. The pointers found here stay in use after the update, so
// update_edit_entries() has to change the entries in place rather than make new ones.
TEST_F(MenuTest, UndoAndRedoAreOfferedOnlyWithAStepAndSayWhyNot) {
  bool can_undo = false;
  // Captured by reference, so setting the local variable changes the next answer; the entry
  // follows only once update_edit_entries() asks again.
  actions.can_undo = [&] { return can_undo; };
  actions.can_redo = [] { return false; };
  build();
  QAction* undo = entry_named(top_menu(bar, "edit_menu"), "undo");
  QAction* redo = entry_named(top_menu(bar, "edit_menu"), "redo");
  ASSERT_NE(undo, nullptr);
  ASSERT_NE(redo, nullptr);
  EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_EQ(redo->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_EQ(undo->toolTip().toStdString(), _("nothing_to_undo"));
  can_undo = true;
  builder->update_edit_entries();
  EXPECT_TRUE(undo->isEnabled());
  // The reason must go away along with the disabled state, or an available step would still claim
  // there is nothing to undo.
  EXPECT_NE(undo->toolTip().toStdString(), _("nothing_to_undo"));
  EXPECT_FALSE(redo->isEnabled());
}

// The letters act whichever widget has the focus, once per press, and the
// widget still gets the key.
class ShortcutTest : public MenuTest {
 protected:
  // The base set-up comes first, since build() needs the handlers in place. The window then gets a
  // validated entry, a free one and a button, so the letters can be tried on widgets that refuse,
  // use or ignore them.
  void SetUp() override {
    MenuTest::SetUp();
    build();
    builder->bind_keyboard_shortcuts();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    a4 = new QLineEdit(content);
    // The entry is the validator's parent and deletes it; setValidator alone does not take
    // ownership.
    a4->setValidator(new A4Validator(a4));
    text = new QLineEdit(content);
    button = new QPushButton(QStringLiteral("x"), content);
    layout->addWidget(a4);
    layout->addWidget(text);
    layout->addWidget(button);
    // The window takes ownership of content and with it the three widgets, so the fixture's
    // pointers to them are never deleted by hand.
    window.setCentralWidget(content);
    window.show();
  }
  QLineEdit* a4 = nullptr;
  QLineEdit* text = nullptr;
  QPushButton* button = nullptr;
};

// Every key is pressed with and without Shift, sixteen presses in all, and each must leave exactly
// one call.
TEST_F(ShortcutTest, EachLetterInEitherCaseRunsItsAction) {
  const std::pair<Qt::Key, const char*> keys[] = {
      {Qt::Key_O, "toggle_tuner"},           {Qt::Key_M, "toggle_midi_ports_window"},
      {Qt::Key_B, "open_bind_dialog"},       {Qt::Key_T, "open_audio_settings"},
      {Qt::Key_A, "toggle_settings_window"}, {Qt::Key_G, "toggle_groven_automat_settings"},
      {Qt::Key_Z, "toggle_mini_view"},       {Qt::Key_H, "show_help_window"},
  };
  for (const auto& [key, action] : keys) {
    for (const auto modifier : {Qt::NoModifier, Qt::ShiftModifier}) {
      calls.clear();
      QTest::keyClick(button, key, modifier);
      // Qt passes a key the button ignores on to its parents, so one press can be seen on several
      // widgets. Comparing the whole list catches an action that runs once for each of them.
      EXPECT_EQ(calls, std::vector<std::string>{action}) << action << " " << modifier;
    }
  }
  // Other letters and letters with Ctrl do nothing.
  calls.clear();
  QTest::keyClick(button, Qt::Key_X);
  // M alone opens the MIDI ports, so this shows that Ctrl blocks the letter; X has no action at
  // all.
  QTest::keyClick(button, Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ShortcutTest, TextEntriesStillGetTheLetterOrRefuseIt) {
  // The digit is accepted and records nothing; the m is kept out of the text but still runs its
  // shortcut.
  QTest::keyClicks(a4, "4m");
  EXPECT_EQ(a4->text().toStdString(), "4") << "the A4 entry refuses the letter";
  QTest::keyClicks(text, "ma");
  EXPECT_EQ(text->text().toStdString(), "ma");
  // One call from the m in the A4 entry, then one each from the m and the a in the free entry, in
  // the order typed.
  EXPECT_EQ(calls, (std::vector<std::string>{"toggle_midi_ports_window", "toggle_midi_ports_window",
                                             "toggle_settings_window"}));
}

}  // namespace
}  // namespace talm
