// The main window's status line, for the parts that report there.
#pragma once

#include <string>

namespace talm {

class StatusLine {
 public:
  virtual ~StatusLine() = default;
  // Replaces the text (sustain state and short notices).
  virtual void show_status(const std::string& text) = 0;
  // The whole text shown.
  virtual std::string status_text() const = 0;
  // The sustain pedal as last reported: what every short notice gives way to.
  virtual void show_pedal_state() = 0;
};

}  // namespace talm
