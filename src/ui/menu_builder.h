// The main window's menu bar and its single-letter shortcuts. Every entry
// calls one handler of MenuActions; the builder keeps nothing but the menus
// and the tonic radio group. It also switches the language at run time: the
// bar is built again in the new language and the window refreshes the rest.
//
//   MenuBuilder menus(window, window.menu_actions, window.tonic_menu_var);
//   menus.build_menubar();
//   menus.bind_keyboard_shortcuts();
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QActionGroup>
#include <QPointer>

#include "ui/menu_actions.h"
#include "ui/observable.h"

class QAction;
class QMainWindow;
class QMenuBar;

namespace talm {

class ShortcutKeys;

struct BuiltMenuBar {
  QMenuBar* bar = nullptr;
  QActionGroup* tonic_group = nullptr;  // "-" and the twelve note names
};

class MenuBuilder {
 public:
  // `actions` and `tonic_menu_var` belong to the window and outlive the builder.
  MenuBuilder(QMainWindow& window, const MenuActions& actions,
              Observable<std::string>& tonic_menu_var);
  ~MenuBuilder();

  // Builds the bar in the current language and installs it in place of the
  // previous one (which Qt deletes).
  BuiltMenuBar build_menubar();
  // Binds O, M, B, T, A, G, Z and H for the whole application; once.
  void bind_keyboard_shortcuts();

  // The label of a temperament category in the current language.
  static std::string get_category_translation(const std::string& category);

  // Switches to "nn" or "en", stores the choice and rebuilds every text;
  // any other code changes nothing.
  void _change_language(const std::string& code);

  QActionGroup* tonic_group() const { return tonic_group_; }

  // Undo and redo are offered only when there is a step for them; a
  // disabled one says why on hover.
  void update_edit_entries();

 private:
  void show_tonic(const std::string& value);
  void add_edit_menu(QMenuBar* bar);

  QMainWindow& window_;
  const MenuActions& actions_;
  Observable<std::string>& tonic_menu_var_;
  QPointer<QActionGroup> tonic_group_;
  QPointer<ShortcutKeys> shortcuts_;
  QPointer<QAction> undo_entry_;
  QPointer<QAction> redo_entry_;
};

}  // namespace talm
