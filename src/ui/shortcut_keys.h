// The single-letter shortcuts, bound for the whole application: a plain or
// shifted O, M, B, T, A, G, Z or H runs its action whichever widget has the
// keyboard focus. The key press then goes on to that widget, so a text entry
// still gets the letter (or refuses it, as the A4 entry does). While a modal
// dialog is open (a file dialog's name field, a message box), and in a field
// marked as taking free text (a file path), the letters are left alone.
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>

#include "ui/menu_actions.h"

class QKeyEvent;

namespace talm {

class ShortcutKeys : public QObject {
  Q_OBJECT

 public:
  // Installs itself on the application; `actions` outlives it.
  ShortcutKeys(const MenuActions& actions, QObject* parent);
  ~ShortcutKeys() override;

  // Marks `entry` as taking free text: its letters are typed, not shortcuts.
  static void let_type_letters(QObject* entry);

  // The action of a letter key (Qt::Key_A ... Qt::Key_Z), or none.
  static MenuActions::Action MenuActions::*action_of(int key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool is_propagation_of_last(QObject* receiver, const QKeyEvent& key) const;

  const MenuActions& actions_;
  // The key press last acted on: an ignored key press travels on to the
  // parent widgets as the same event, which must not act twice.
  QPointer<QObject> last_receiver_;
  int last_key_ = 0;
  unsigned long long last_timestamp_ = 0;
};

}  // namespace talm
