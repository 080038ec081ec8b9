// The A4 entry of the bottom bar: keystrokes that would leave something other
// than a number are refused, whatever the locale's decimal mark ("442.5"
// everywhere).
#pragma once

#include <string_view>

#include <QValidator>

namespace talm {

// Empty, a lone ".", or a finite decimal number: what the entry may hold.
bool is_acceptable_a4_text(std::string_view text);

class A4Validator : public QValidator {
  Q_OBJECT

 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace talm
