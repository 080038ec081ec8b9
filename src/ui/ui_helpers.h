// The tuner's way into the interval sliders: a pitch class dragged in the
// tuner window (or learned from a recording) becomes that step's target and
// is applied at once. It has its own throttle beside the panel's, retunes
// without redrawing the keyboard and leaves reference notes alone.
#pragma once

#include "ui/throttled_action.h"

class QObject;

namespace talm {

class SliderPanel;

class UIHelpers {
 public:
  UIHelpers(QObject* context, SliderPanel& panel);

  // Sends the entries to the engine, at most once per 30 ms with a trailing
  // apply of the newest values; `force` applies at once.
  void maybe_realtime_apply(bool force = false);

  // Step `note_class` (0..11) to the absolute target `new_target`, applied
  // at once. Other steps are ignored.
  void update_interval_slider(int note_class, double new_target, bool force = true);

 private:
  void apply();

  SliderPanel& panel_;
  ThrottledAction throttle_;
};

}  // namespace talm
