/*
 * Watches the key presses of the whole application through an event filter on qApp and runs the
 * menu action bound to the letter. BINDINGS maps a key to a member of MenuActions rather than to a
 * function, so the action is read from actions_ at the moment of the press. The filter returns
 * false on each path, so it never takes a key from its widget.
 */
#include "ui/shortcut_keys.h"

#include <exception>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "base/log.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";
// The property that marks a free-text field.
constexpr const char* TAKES_LETTERS = "talm_takes_letters";

struct Binding {
  int key;
  MenuActions::Action MenuActions::*action;
};

constexpr Binding BINDINGS[] = {
    {Qt::Key_O, &MenuActions::toggle_tuner},
    {Qt::Key_M, &MenuActions::toggle_midi_ports_window},
    {Qt::Key_B, &MenuActions::open_bind_dialog},
    {Qt::Key_T, &MenuActions::open_audio_settings},
    {Qt::Key_A, &MenuActions::toggle_settings_window},
    {Qt::Key_G, &MenuActions::toggle_groven_automat_settings},
    {Qt::Key_Z, &MenuActions::toggle_mini_view},
    {Qt::Key_H, &MenuActions::show_help_window},
};

bool is_ancestor(const QObject* ancestor, const QObject* of) {
  for (const QObject* o = of ? of->parent() : nullptr; o != nullptr; o = o->parent()) {
    if (o == ancestor) return true;
  }
  return false;
}

}  // namespace

ShortcutKeys::ShortcutKeys(const MenuActions& actions, QObject* parent)
    : QObject(parent), actions_(actions) {
  qApp->installEventFilter(this);
}

ShortcutKeys::~ShortcutKeys() {
  // qApp is null once the application object is gone, and there is then no filter left to remove.
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

MenuActions::Action MenuActions::*ShortcutKeys::action_of(int key) {
  for (const Binding& binding : BINDINGS) {
    if (binding.key == key) return binding.action;
  }
  return nullptr;
}

bool ShortcutKeys::is_propagation_of_last(QObject* receiver, const QKeyEvent& key) const {
  return last_receiver_ != nullptr && key.key() == last_key_ &&
         key.timestamp() == last_timestamp_ && is_ancestor(receiver, last_receiver_);
}

void ShortcutKeys::let_type_letters(QObject* entry) {
  entry->setProperty(TAKES_LETTERS, true);
}

bool ShortcutKeys::eventFilter(QObject* watched, QEvent* event) {
  // The widget test also skips the window object, which gets the same press before the focused
  // widget does.
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  if (watched->property(TAKES_LETTERS).toBool()) return false;
  const auto& key = static_cast<const QKeyEvent&>(*event);
  const auto modifiers = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (modifiers != Qt::NoModifier || key.isAutoRepeat()) return false;
  const auto member = action_of(key.key());
  if (member == nullptr) return false;

  const bool repeat = is_propagation_of_last(watched, key);
  // Noted before the action runs and on repeats too, so the comparison is with the receiver just
  // visited: for a press going from entry to panel to window, the window is checked against the
  // panel.
  last_receiver_ = watched;
  last_key_ = key.key();
  last_timestamp_ = key.timestamp();
  if (repeat || QApplication::activeModalWidget() != nullptr) return false;

  const MenuActions::Action& action = actions_.*member;
  if (!action) return false;
  try {
    action();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Shortcut action failed", &e);
  }
  return false;  // the focused widget still gets the key
}

}  // namespace talm
