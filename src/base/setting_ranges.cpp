/*
 * Writes a range as text for messages, with an en dash between its ends.
 */
#include "base/setting_ranges.h"

#include "base/numbers.h"

namespace talm {

std::string range_text(const SettingRange& range) {
  return format_number(range.min) + "\u2013" + format_number(range.max) + " " +
         std::string(range.unit);
}

}  // namespace talm
