#include "ui/status_filter.h"

#include <array>
#include <string>

#include "i18n/messages.h"

namespace talm {

bool is_midi_port_notice(std::string_view text) {
  static constexpr std::array<std::string_view, 12> fixed_prefixes = {
      "UT:",  "OUT:", "INN:", "IN:",  "INN+:", "INN-:",
      "UT+:", "UT-:", "IN+:", "IN-:", "OUT+:", "OUT-:"};
  // The current language's texts, read at each call so that a language
  // change takes effect at once.
  const std::array<std::string, 7> language_prefixes = {
      _("midi_output_prefix"),     _("midi_input_connected"),     _("midi_input_disconnected"),
      _("midi_output_connected"),  _("midi_output_disconnected"), _("midi_input_short") + ":",
      _("midi_output_short") + ":"};
  for (const auto& prefix : language_prefixes) {
    if (!prefix.empty() && text.starts_with(prefix)) return true;
  }
  for (const auto prefix : fixed_prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace talm
