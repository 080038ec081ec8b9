// The worker reports the outcome of a queued port opening as a status line
// ("INN: <port name>" or "INN: <why not>"). The window shows only notices
// that look like errors, and a failed opening must not look like success, so
// this window in front of the real one turns a failed opening into an error
// notice ("FEIL: INN: ...") followed by a refresh of every display of open
// ports. Everything else passes through unchanged.
#pragma once

#include <optional>
#include <string>

#include "engine/gui.h"

namespace talm {

class MIDIPorts;

class PortOpenNotices : public Gui {
 public:
  PortOpenNotices(const MIDIPorts& ports, Gui& window) : ports_(ports), window_(window) {}

  void post(Event event) override;
  void set_mode_label(const std::string& text) override { window_.set_mode_label(text); }
  bool has_relay_panel() const override { return window_.has_relay_panel(); }
  void update_groven_relay_status(const RelayStatus& status) override {
    window_.update_groven_relay_status(status);
  }

 private:
  const MIDIPorts& ports_;
  Gui& window_;
};

}  // namespace talm
