// What the window asks of the playing: the glide and pedal switches (each
// saved at once), the reference notes, and the retuning of the sounding
// notes after a change of targets. The program implements it over the engine.
#pragma once

namespace talm {

class PlayingControl {
 public:
  virtual ~PlayingControl() = default;

  virtual void set_flux(bool on) = 0;
  virtual void set_flux_time(double ms) = 0;
  virtual void set_snap_back(bool on) = 0;
  virtual void set_lock_bass(bool on) = 0;

  virtual void play_reference_note(int note, int duration_ms) = 0;
  virtual void stop_reference_note(int note) = 0;
  // The sounding reference notes follow a change of targets.
  virtual void update_reference_pitches() = 0;

  // The sounding notes take the current targets; `show_in_window`: the
  // window is told of each new pitch (the sliders), not so for the tuner.
  virtual void retune_active_notes(bool show_in_window) = 0;
};

}  // namespace talm
