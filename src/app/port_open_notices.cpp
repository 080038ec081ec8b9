#include "app/port_open_notices.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/midi_ports.h"
#include "i18n/messages.h"

namespace talm {
namespace {

// The text after "<prefix>: ", or none when `text` does not start so.
std::optional<std::string> after_prefix(const std::string& text, const std::string& short_name) {
  const std::string prefix = short_name + ": ";
  if (short_name.empty() || !text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

void PortOpenNotices::post(Event event) {
  if (event.kind == EventKind::status) {
    // A success names a port that is open now; anything else is the reason
    // the opening failed.
    const std::string input_short = _("midi_input_short");
    const std::string output_short = _("midi_output_short");
    std::optional<EventKind> refresh;
    if (const auto rest = after_prefix(event.text, input_short)) {
      if (!contains(ports_.get_active_inputs(), *rest)) refresh = EventKind::refresh_midi_inputs;
    } else if (const auto rest = after_prefix(event.text, output_short)) {
      if (!contains(ports_.get_active_outputs(), *rest)) refresh = EventKind::refresh_midi_outputs;
    }
    if (refresh) {
      window_.post(Event::status(_("midi_error") + " " + event.text));
      window_.post(Event::plain(*refresh));
      return;
    }
  }
  window_.post(std::move(event));
}

}  // namespace talm
