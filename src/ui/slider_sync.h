// Bringing the interval sliders in line with the engine: after start-up, and
// after every change of tuning, tonic or A4 (the "tonic" event). All moves
// are the program's own and never count as a user's edit.
#pragma once

namespace talm {

class SliderPanel;

class SliderSync {
 public:
  explicit SliderSync(SliderPanel& panel) : panel_(panel) {}

  // Entries and sliders from the engine's targets; nothing without targets.
  void sync_eq_from_targets();
  // Entries from the engine's targets, then the sliders from the entries.
  // While an automatic mode glides, the glide smoothing owns the sliders and
  // nothing changes.
  void update_cent_entries();
  // Sliders from the entries, except in an automatic mode, where the
  // sliders show the engine's own choices.
  void sync_eq_from_entries();

 private:
  bool automatic_mode() const;

  SliderPanel& panel_;
};

}  // namespace talm
