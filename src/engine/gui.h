// What the engine may ask of the main window, from any thread. The window is
// optional: with none, nothing is posted or drawn.
#pragma once

#include <optional>
#include <string>

#include "engine/event.h"

namespace talm {

struct RelayStatus;  // the relay state shown by the Groven relay panel

class Gui {
 public:
  virtual ~Gui() = default;
  // [any] Queues an event for the window thread; thread-safe and never blocks.
  virtual void post(Event event) = 0;
  // [any] The label text; applied on the window thread.
  virtual void set_mode_label(const std::string& text) = 0;
  // [rt] Whether a Groven relay panel is open to receive status reports.
  virtual bool has_relay_panel() const { return false; }
  // [rt] Keeps the newest report for the window's next pump.
  virtual void update_groven_relay_status(const RelayStatus& status) = 0;
  // [any] The pitch field (1 ... 12, or none) the mode label names, which the
  // relay panel shows too; applied on the window thread.
  virtual void show_groven_field(std::optional<int> /*field*/) {}
};

}  // namespace talm
