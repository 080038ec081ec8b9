// The tonic as the window shows it: the menu's tonic choice, the step labels
// under the sliders and the highlighted sounding steps. The tonic itself
// lives in the engine; the menu sets it here, the engine's own changes are
// followed with sync_tonic_display.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/step_labels.h"

namespace talm {

class KeyboardGUI;

class TonicManager {
 public:
  explicit TonicManager(KeyboardGUI& window) : window_(window) {}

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

  int tonic_pitch_class() const { return tonic_pitch_class_; }
  const StepLabels& labels() const { return labels_; }

  // The slider panel's step labels (and its sign slots); absent until that
  // panel exists.
  std::function<void(const StepLabels&)> show_step_labels;

 private:
  std::optional<std::string> engine_tonic() const;

  KeyboardGUI& window_;
  int tonic_pitch_class_ = 0;
  StepLabels labels_ = step_labels(std::nullopt);
};

}  // namespace talm
