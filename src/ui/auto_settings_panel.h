// The auto-settings window: flux on/off, flux time, lowest-bass lock and
// snap back, bound to the main window's shared settings. Every change goes
// to the playing control at once, which saves it. The window exists only
// while shown.
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/observable.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace talm {

class PlayingControl;

// The main window's shared playing settings, which outlive the panel.
struct PlayingSettings {
  Observable<bool>& flux;
  Observable<double>& flux_time;
  Observable<bool>& lock_bass;
  Observable<bool>& snap_back;
};

inline constexpr int FLUX_TIME_MIN_MS = 100;
inline constexpr int FLUX_TIME_MAX_MS = 10000;
inline constexpr int FLUX_TIME_STEP_MS = 50;

class AutoSettingsPanel {
 public:
  // `parent` is the main window.
  AutoSettingsPanel(QWidget* parent, PlayingControl& playing, PlayingSettings settings);
  ~AutoSettingsPanel();
  AutoSettingsPanel(const AutoSettingsPanel&) = delete;
  AutoSettingsPanel& operator=(const AutoSettingsPanel&) = delete;

  void toggle();
  void show();
  void hide();
  void update_language();

  bool is_open() const { return !panel_.isNull(); }
  QWidget* panel() const { return panel_.data(); }

  // The controls, while open.
  QCheckBox* flux_check = nullptr;
  QLabel* flux_time_label = nullptr;
  QSlider* flux_time_slider = nullptr;
  QLabel* flux_time_value = nullptr;
  QCheckBox* lock_bass_check = nullptr;
  QCheckBox* snap_check = nullptr;

 private:
  void build();
  void show_settings();  // the shared values into the controls

  QWidget* parent_;
  PlayingControl& playing_;
  PlayingSettings settings_;
  QPointer<QWidget> panel_;
};

// The flux time of a slider position and back; positions count 50 ms steps.
double flux_time_of_position(int position);
int position_of_flux_time(double ms);

}  // namespace talm
