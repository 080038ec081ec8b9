#include "ui/a4_entry.h"

#include "base/numbers.h"

namespace talm {

bool is_acceptable_a4_text(std::string_view text) {
  return text.empty() || text == "." || parse_number(text).has_value();
}

QValidator::State A4Validator::validate(QString& input, int&) const {
  return is_acceptable_a4_text(input.toStdString()) ? Acceptable : Invalid;
}

}  // namespace talm
