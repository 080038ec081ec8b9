// The window's playing control over the running engine: the switches go
// through the start-up, which saves them, and the reference notes through
// its reference-note player.
#pragma once

#include "ui/playing_control.h"

namespace talm {

class TalmStartup;

class EnginePlayingControl : public PlayingControl {
 public:
  explicit EnginePlayingControl(TalmStartup& talm) : talm_(talm) {}

  void set_flux(bool on) override;
  void set_flux_time(double ms) override;
  void set_snap_back(bool on) override;
  void set_lock_bass(bool on) override;
  void play_reference_note(int note, int duration_ms) override;
  void stop_reference_note(int note) override;
  void update_reference_pitches() override;
  void retune_active_notes(bool show_in_window) override;

 private:
  TalmStartup& talm_;
};

}  // namespace talm
