/*
 * Filters what can be typed into the A4 entry and restores its text before a shortcut key takes
 * effect. The validator judges the whole text after each edit, while the guard watches key presses
 * through an application-wide event filter and lets each one pass on.
 */
#include "ui/a4_entry.h"

#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "base/numbers.h"
#include "ui/shortcut_keys.h"

namespace talm {

bool is_acceptable_a4_text(std::string_view text) {
  return text.empty() || text == "." || parse_number(text).has_value();
}

QValidator::State A4Validator::validate(QString& input, int&) const {
  // Intermediate is never returned, so QLineEdit treats an empty text or a lone "." as finished
  // input too; whoever commits the entry must cope with both.
  return is_acceptable_a4_text(input.toStdString()) ? Acceptable : Invalid;
}

A4ShortcutGuard::A4ShortcutGuard(QLineEdit* entry, std::function<void()> restore)
    : QObject(entry), entry_(entry), restore_(std::move(restore)) {
  qApp->installEventFilter(this);
}

A4ShortcutGuard::~A4ShortcutGuard() {
  // qApp is null once the application object is gone, and the filter went with it.
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool A4ShortcutGuard::eventFilter(QObject* watched, QEvent* event) {
  // The type is checked before the cast to QKeyEvent below. Once the entry is destroyed the
  // QPointer is null and matches no watched object.
  if (event->type() != QEvent::KeyPress || watched != entry_.data()) return false;
  const auto& key = static_cast<const QKeyEvent&>(*event);
  // Shift and the keypad flag are ignored, so a capital letter counts as well; Ctrl, Alt or Meta
  // rules the key out.
  const auto modifiers = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  if (modifiers == Qt::NoModifier && ShortcutKeys::action_of(key.key()) != nullptr && restore_) {
    restore_();
  }
  // False lets the key travel on to the shortcut and the entry.
  return false;
}

}  // namespace talm
