// The tonic as the window shows it: the menu's tonic choice, the step labels
// under the sliders and the highlighted sounding steps. The tonic itself
// lives in the engine; the menu sets it here, the engine's own changes are
// followed with sync_tonic_display.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/active_info.h"
#include "ui/observable.h"
#include "ui/step_labels.h"

class QWidget;

namespace talm {

class Gui;
class SliderDisplay;
class TuningControl;

class TonicManager {
 public:
  // `events` receives the "tonic" event after a change; `tonic_menu_var` is
  // the menu's tonic choice; `sounding` the keyboard's table of sounding
  // notes; `show_a4` writes the A4 field; `dialog_parent` parents the
  // message box of a failure. All outlive the manager.
  TonicManager(TuningControl& tuning, Gui& events, Observable<std::string>& tonic_menu_var,
               const ActiveInfo& sounding, SliderDisplay& sliders,
               std::function<void(double hz)> show_a4, QWidget* dialog_parent)
      : tuning_(tuning),
        events_(events),
        tonic_menu_var_(tonic_menu_var),
        sounding_(sounding),
        sliders_(sliders),
        show_a4_(std::move(show_a4)),
        dialog_parent_(dialog_parent) {}

  // A note name from the menu: the engine's tonic (with its pitch field and
  // retuning), the labels, the sounding steps and the radio group.
  void set_tonic(const std::string& name);
  // The same, or no tonic for none (or "-").
  void set_tonic_from_menu(const std::optional<std::string>& name);
  // After the engine changed the tonic itself.
  void sync_tonic_display();
  void update_trinn_notes();
  void recalculate_active_slider_indices();
  void update_tonic_visuals();
  // Moves the tonal centre and shows the result in the tonic display and the
  // A4 field, or its failure in a message box.
  void recalculate_tonal_center(const std::string& tonic);

  int tonic_pitch_class() const { return tonic_pitch_class_; }
  const StepLabels& labels() const { return labels_; }

  // The slider panel's step labels (and its sign slots); absent until that
  // panel exists.
  std::function<void(const StepLabels&)> show_step_labels;

 private:
  std::optional<std::string> engine_tonic() const;

  TuningControl& tuning_;
  Gui& events_;
  Observable<std::string>& tonic_menu_var_;
  const ActiveInfo& sounding_;
  SliderDisplay& sliders_;
  std::function<void(double hz)> show_a4_;
  QWidget* dialog_parent_;
  int tonic_pitch_class_ = 0;
  StepLabels labels_ = step_labels(std::nullopt);
};

}  // namespace talm
