/*
 * Builds the main window's menu bar from the handlers in `MenuActions` and keeps it in step with
 * the tonic, the undo history and the language. The helpers each fill one menu and store an
 * untranslated object name, and often data, on its entries, so code can find them whatever the
 * labels say. Clicks go through `run_logged` to a handler that is referenced, not copied, so the
 * `MenuActions` object must outlive the bar. Labels are looked up once, while building; a language
 * switch therefore builds a whole new bar. The tonic radio entries work both ways: a click sets
 * the shared variable, and a change of the variable moves the check mark.
 */
#include "ui/menu_builder.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <vector>

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "base/log.h"
#include "i18n/language_preference.h"
#include "i18n/messages.h"
#include "tuning/note_names.h"
#include "tuning/tuning_catalogue.h"
#include "ui/qt_texts.h"
#include "ui/shortcut_keys.h"
#include "ui/theme.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";
// Compared with the category keys of the temperament structure, and also a key of the translation
// table below, so the spelling must agree in all of them.
constexpr const char* WORLD_MUSIC = "Verdensmusikk";
// The value the tonic variable holds for no tonic. It is stored and compared in this form and
// becomes an empty optional only when the handler is called.
constexpr const char* NO_TONIC = "-";

// `fromStdString` reads UTF-8, which names such as "Pythagoræisk" need. `toStdString` in
// `show_tonic` is the way back.
QString text_of(const std::string& text) {
  return QString::fromStdString(text);
}

// Runs a menu handler; a failure is logged and never leaves the event loop.
void run_logged(const char* what, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, std::string("Menu action failed: ") + what, &e);
  }
}

// A menu entry calling `action`; disabled when there is no handler.
QAction* add_entry(QMenu* menu, const QString& label, const char* key,
                   const MenuActions::Action& action) {
  // The connection is made only if a handler exists at this moment. A handler filled in later
  // needs a new `build_menubar` before its entry can call it. The lambda keeps a reference to the
  // `MenuActions` member and the bare pointer `key`, so `action` must not be a temporary and `key`
  // should be a string literal.
  QAction* entry = menu->addAction(label);
  entry->setObjectName(QString::fromLatin1(key));
  entry->setEnabled(static_cast<bool>(action));
  if (action)
    QObject::connect(entry, &QAction::triggered, entry,
                     [&action, key] { run_logged(key, action); });
  return entry;
}

// One key does three jobs: it finds the label in the catalogue, names the QAction and identifies
// the action in the log.
QAction* add_keyed_entry(QMenu* menu, const char* key, const MenuActions::Action& action) {
  return add_entry(menu, text_of(_(key)), key, action);
}

QMenu* add_cascade(QMenuBar* bar, const char* key) {
  QMenu* menu = bar->addMenu(text_of(_(key)));
  menu->setObjectName(QString::fromLatin1(key));
  menu->setTearOffEnabled(false);
  return menu;
}

// The names of one subcategory sorted by the name itself, not by the label
// shown, so that a translated name keeps its place.
std::vector<std::string> sorted_names(const std::vector<std::string>& names) {
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// Builds two levels of submenus, category and subcategory, with the temperaments as entries. The
// label is translated, but the data and the handler's argument stay the catalogue name.
void add_temperament_cascades(QMenu* menu, const MenuActions& actions) {
  const MenuStructure& structure = get_temperament_menu_structure();
  for (const std::string& category : structure.keys()) {
    const bool world = category == WORLD_MUSIC;
    QMenu* category_menu = menu->addMenu(text_of(MenuBuilder::get_category_translation(category)));
    const CategoryMap& subcategories = structure[category];
    for (const std::string& subcategory : subcategories.keys()) {
      QMenu* sub_menu =
          category_menu->addMenu(text_of(MenuBuilder::get_category_translation(subcategory)));
      for (const std::string& name : sorted_names(subcategories[subcategory])) {
        // In the world category, a name without an entry in `WORLD_TEMPERAMENTS` is left out,
        // since its entries go to a different handler from the others.
        if (world && !WORLD_TEMPERAMENTS().contains(name)) continue;
        // Both arms are members of `actions` with the same type, so no copy is made and the
        // reference captured below stays valid after the loop. `name` is captured by value because
        // the sorted list it comes from ends with the loop.
        const MenuActions::NamedAction& select =
            world ? actions.select_world_temperament : actions.select_temperament;
        QAction* entry = sub_menu->addAction(text_of(translate_temperament_name(name)));
        entry->setData(text_of(name));
        entry->setObjectName(
            QString::fromLatin1(world ? "select_world_temperament" : "select_temperament"));
        entry->setEnabled(static_cast<bool>(select));
        if (select)
          QObject::connect(entry, &QAction::triggered, entry,
                           [&select, name] { run_logged("temperament", [&] { select(name); }); });
      }
    }
  }
}

void add_file_menu(QMenuBar* bar, const MenuActions& actions) {
  QMenu* menu = add_cascade(bar, "file_menu");
  add_keyed_entry(menu, "about_talm_menu", actions.show_about_talm);
  menu->addSeparator();
  add_keyed_entry(menu, "save_settings", actions.save_custom_intervals);
  add_keyed_entry(menu, "load_settings", actions.load_custom_intervals);
  menu->addSeparator();
  add_keyed_entry(menu, "analyze_audio", actions.analyze_audio_file);
}

void add_temperaments_menu(QMenuBar* bar, const MenuActions& actions) {
  QMenu* menu = add_cascade(bar, "temperaments_menu");
  add_temperament_cascades(menu, actions);
  menu->addSeparator();
  add_keyed_entry(menu, "groven_auto", actions.activate_groven_auto);
  add_keyed_entry(menu, "mild_consonance", actions.activate_harm_min);
  add_keyed_entry(menu, "strict_consonance", actions.activate_harm_min_total);
  menu->addSeparator();
  add_keyed_entry(menu, "retune_intervals", actions.reset_custom_intervals);
  add_keyed_entry(menu, "custom_mode", actions.activate_custom_mode);
  menu->addSeparator();
  add_keyed_entry(menu, "reset_12tet", actions.temper_intervals_12tet);
}

// Returns the exclusive group so that `show_tonic` can move the check mark later. The group is a
// child of the menu and goes with it.
QActionGroup* add_tonic_menu(QMenuBar* bar, const MenuActions& actions,
                             Observable<std::string>& tonic_menu_var) {
  QMenu* menu = add_cascade(bar, "transpose_tonic_menu");
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  const auto& set_tonic = actions.set_tonic_from_menu;
  auto add_radio = [&](const QString& label, const std::string& value) {
    QAction* entry = menu->addAction(label);
    entry->setObjectName(QStringLiteral("set_tonic_from_menu"));
    entry->setCheckable(true);
    entry->setData(text_of(value));
    // The check mark comes from the variable, so a bar rebuilt after a language switch still shows
    // the chosen tonic.
    entry->setChecked(tonic_menu_var.get() == value);
    entry->setEnabled(static_cast<bool>(set_tonic));
    group->addAction(entry);
    if (!set_tonic) return;
    // `triggered` fires on a user's choice but not on `setChecked`, so moving the mark from
    // `show_tonic` does not call the handler again.
    QObject::connect(entry, &QAction::triggered, entry, [&set_tonic, &tonic_menu_var, value] {
      // The variable is set before the handler runs and is not put back if the handler throws.
      // Choosing "D" stores "D" and passes "D"; choosing no tonic stores "-" and passes
      // `std::nullopt`.
      tonic_menu_var.set(value);
      run_logged("tonic", [&] {
        set_tonic(value == NO_TONIC ? std::nullopt : std::optional<std::string>(value));
      });
    });
  };
  add_radio(text_of(_("no_tonic")), NO_TONIC);
  menu->addSeparator();
  for (const std::string_view name : note_names)
    add_radio(text_of(std::string(name)), std::string(name));
  return group;
}

// These are plain commands, not radio entries: they carry no check mark and do not touch the tonic
// variable themselves.
void add_tonal_centre_menu(QMenuBar* bar, const MenuActions& actions) {
  QMenu* menu = add_cascade(bar, "recalc_tonic_menu");
  const auto& recalculate = actions.recalculate_tonal_center;
  for (const std::string_view note : note_names) {
    const std::string name(note);
    QAction* entry = menu->addAction(text_of(name));
    entry->setObjectName(QStringLiteral("recalculate_tonal_center"));
    entry->setData(text_of(name));
    entry->setEnabled(static_cast<bool>(recalculate));
    if (recalculate)
      QObject::connect(entry, &QAction::triggered, entry, [&recalculate, name] {
        run_logged("tonal centre", [&] { recalculate(name); });
      });
  }
}

void add_windows_menu(QMenuBar* bar, const MenuActions& actions) {
  QMenu* menu = add_cascade(bar, "windows_menu");
  add_keyed_entry(menu, "groven_automat", actions.toggle_groven_automat_settings);
  add_keyed_entry(menu, "tuner_window", actions.toggle_tuner);
  add_keyed_entry(menu, "mini_view", actions.toggle_mini_view);
}

void add_config_menu(QMenuBar* bar, const MenuActions& actions) {
  QMenu* menu = add_cascade(bar, "config_menu");
  add_keyed_entry(menu, "midi_ports", actions.toggle_midi_ports_window);
  add_keyed_entry(menu, "bind_midi", actions.open_bind_dialog);
  add_keyed_entry(menu, "tuner_settings", actions.open_audio_settings);
  menu->addSeparator();
  add_keyed_entry(menu, "auto_settings", actions.toggle_settings_window);
}

}  // namespace

MenuBuilder::MenuBuilder(QMainWindow& window, const MenuActions& actions,
                         Observable<std::string>& tonic_menu_var)
    : window_(window), actions_(actions), tonic_menu_var_(tonic_menu_var) {
  // Registered here and not in `build_menubar`, so rebuilding the bar does not add another
  // observer. `show_tonic` looks up the present group on each call.
  tonic_menu_var_.observe([this](const std::string& value) { show_tonic(value); });
}

MenuBuilder::~MenuBuilder() {
  delete shortcuts_.data();  // it reads the actions, which go with the window
}

// Serves both menu levels. The lookup needs the exact catalogue spelling: "Schlick-variantar"
// gives the text of "temp_cat_schlick", while an unlisted name falls back to "temp_cat_other".
std::string MenuBuilder::get_category_translation(const std::string& category) {
  static const std::map<std::string, std::string> KEYS = {
      {"Vestlig Klassiske tempereringer", "temp_cat_western_classical"},
      {"Verdensmusikk", "temp_cat_world_music"},
      {"Liktemperert", "temp_cat_equal"},
      {"Rein intonasjon", "temp_cat_just"},
      {"Pythagoræisk", "temp_cat_pythagorean"},
      {"Middeltoneart", "temp_cat_meantone"},
      {"Komma-tempereringar", "temp_cat_comma"},
      {"Historiske orgel", "temp_cat_historical_organs"},
      {"Renessanse / Tidleg barokk", "temp_cat_renaissance"},
      {"Bach og samtidige", "temp_cat_bach"},
      {"Schlick-variantar", "temp_cat_schlick"},
      {"Marpurg-system", "temp_cat_marpurg"},
      {"Silbermann og andre", "temp_cat_silbermann"},
      {"Asiatisk", "temp_cat_asian"},
      {"Persisk / Mellomaustleg", "temp_cat_persian"},
      {"Europeisk tradisjonell", "temp_cat_european_traditional"},
  };
  const auto it = KEYS.find(category);
  return _(it == KEYS.end() ? "temp_cat_other" : it->second);
}

// Called for the first bar and again after each language switch. The order of the calls below is
// the order of the menus on the bar.
BuiltMenuBar MenuBuilder::build_menubar() {
  auto* bar = new QMenuBar(&window_);
  bar->setObjectName(QStringLiteral("talm_menubar"));
  // The menus open over the dark window: a frame, visible separators and
  // greyed entries whose window is not there.
  bar->setStyleSheet(QStringLiteral("QMenu { border: 1px solid %1; padding: 2px; }"
                                    "QMenu::separator { height: 1px; background: %1; "
                                    "margin: 3px 6px; }"
                                    "QMenu::item:disabled { color: %2; }")
                         .arg(QUILL_ACCENT, QUILL_DISABLED_TEXT));
  add_file_menu(bar, actions_);
  add_edit_menu(bar);
  add_temperaments_menu(bar, actions_);
  QActionGroup* tonic_group = add_tonic_menu(bar, actions_, tonic_menu_var_);
  add_tonal_centre_menu(bar, actions_);
  add_windows_menu(bar, actions_);
  add_config_menu(bar, actions_);

  QMenu* help = add_cascade(bar, "help_menu");
  add_keyed_entry(help, "help", actions_.show_help_window);
  help->addSeparator();
  add_keyed_entry(help, "help_groven", actions_.show_groven_help);
  add_keyed_entry(help, "help_consonance", actions_.show_consonance_help);
  help->addSeparator();
  QMenu* language = help->addMenu(text_of(_("language")));
  language->setObjectName(QStringLiteral("language"));
  // The language in use is labelled from the catalogue and the other one by its own fixed name, so
  // a user who cannot read the present language can still find theirs. Any code other than "en" is
  // treated as Nynorsk here.
  const bool english = get_language() == "en";
  const std::array<std::pair<QString, std::string>, 2> choices = {{
      {english ? QStringLiteral("Nynorsk") : text_of(_("language_nynorsk")), "nn"},
      {english ? text_of(_("language_english")) : QStringLiteral("English"), "en"},
  }};
  for (const auto& choice : choices) {
    const auto code = choice.second;  // clang before 16 cannot capture a structured binding
    QAction* entry = language->addAction(choice.first);
    entry->setObjectName(QStringLiteral("change_language"));
    entry->setData(text_of(code));
    QObject::connect(entry, &QAction::triggered, &window_, [this, code] {
      // Queued: the switch deletes the menu this entry belongs to.
      QMetaObject::invokeMethod(
          &window_, [this, code] { _change_language(code); }, Qt::QueuedConnection);
    });
  }

  window_.setMenuBar(bar);  // deletes the previous bar
  // From here on `show_tonic` marks entries of the new bar.
  tonic_group_ = tonic_group;
  return {bar, tonic_group};
}

void MenuBuilder::add_edit_menu(QMenuBar* bar) {
  QMenu* menu = add_cascade(bar, "edit_menu");
  // A QMenu hides its entries' tooltips by default; without this the reason for a greyed undo or
  // redo would not appear.
  menu->setToolTipsVisible(true);
  undo_entry_ = add_keyed_entry(menu, "undo", actions_.undo);
  redo_entry_ = add_keyed_entry(menu, "redo", actions_.redo);
  // Application-wide, so that they act from the tuner window too; a text
  // field with the focus keeps the keys for its own undo.
  undo_entry_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  redo_entry_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  undo_entry_->setShortcutContext(Qt::ApplicationShortcut);
  redo_entry_->setShortcutContext(Qt::ApplicationShortcut);
  // Opening the menu refreshes the entries, but pressing a shortcut does not open it, and a
  // disabled QAction ignores its shortcut. The entries therefore also need `update_edit_entries`
  // whenever the history changes.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [this] { update_edit_entries(); });
  update_edit_entries();
}

void MenuBuilder::update_edit_entries() {
  auto update = [](QAction* entry, const MenuActions::Action& action,
                   const std::function<bool()>& possible, const char* why_not) {
    if (entry == nullptr) return;
    // Needs a handler and, if there is a predicate, its consent; a missing predicate counts as
    // yes. With `undo` set and `can_undo` returning false, the entry is greyed and its tooltip
    // explains why.
    const bool enabled = action && (!possible || possible());
    entry->setEnabled(enabled);
    entry->setToolTip(enabled ? QString() : text_of(_(why_not)));
  };
  update(undo_entry_, actions_.undo, actions_.can_undo, "nothing_to_undo");
  update(redo_entry_, actions_.redo, actions_.can_redo, "nothing_to_redo");
}

// Matches the stored data, not the label, because the no-tonic label is translated while its data
// stays "-". The exclusive group clears the old mark; a value without an entry leaves the marks as
// they are.
void MenuBuilder::show_tonic(const std::string& value) {
  if (tonic_group_ == nullptr) return;
  for (QAction* entry : tonic_group_->actions()) {
    if (entry->data().toString().toStdString() == value) {
      entry->setChecked(true);
      return;
    }
  }
}

void MenuBuilder::bind_keyboard_shortcuts() {
  // Repeated calls keep the first object. It is built from the actions and not from menu entries,
  // so replacing the bar does not require binding again.
  if (shortcuts_ != nullptr) return;
  shortcuts_ = new ShortcutKeys(actions_, &window_);
}

void MenuBuilder::_change_language(const std::string& code) {
  // The order matters: the language must be switched before `build_menubar` reads the labels, and
  // the rest of the window follows last. If `set_language` returns false, nothing is saved or
  // rebuilt. An exception from the refresh handler is logged and the switch stands.
  if (!set_language(code)) return;
  save_language_preference(code);
  show_qt_texts_in(code);
  build_menubar();
  if (actions_.refresh_language) run_logged("language refresh", actions_.refresh_language);
}

}  // namespace talm
