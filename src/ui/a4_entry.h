// The A4 entry of the bottom bar: keystrokes that would leave something other
// than a number are refused, whatever the locale's decimal mark ("442.5"
// everywhere).
#pragma once

#include <functional>
#include <string_view>

#include <QPointer>
#include <QValidator>

class QLineEdit;

namespace talm {

// Empty, a lone ".", or a finite decimal number: what the entry may hold.
bool is_acceptable_a4_text(std::string_view text);

class A4Validator : public QValidator {
  Q_OBJECT

 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// A shortcut letter typed into the entry opens its window, which takes the
// focus; the half-typed value must not be committed by that, so `restore`
// puts the running A4 back into the entry first. Watches the whole
// application; installed after the shortcut letters, it sees a key first.
class A4ShortcutGuard : public QObject {
 public:
  A4ShortcutGuard(QLineEdit* entry, std::function<void()> restore);
  ~A4ShortcutGuard() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QLineEdit> entry_;
  std::function<void()> restore_;
};

}  // namespace talm
