// The tuner's audio settings: input device and channel, and the five
// sliders of lock time, pointer response, sensitivity, speed and hit
// threshold. Kept above the tuner window; opening it again closes it.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace talm {

class TunerWindow;

inline constexpr int TUNER_SETTINGS_WIDTH = 550;
inline constexpr int TUNER_SETTINGS_HEIGHT = 450;

class TunerSettingsWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TunerSettingsWindow(TunerWindow& tuner);

  // Re-reads the device list, keeping the selection while it is listed.
  void refresh_devices();
  void refresh_status();
  void update_language();

  QComboBox* device_box = nullptr;
  QSpinBox* channel_box = nullptr;
  QLabel* status_lbl = nullptr;
  QSlider* lock_time = nullptr;
  QSlider* pointer_response = nullptr;  // in hundredths
  QSlider* sensitivity = nullptr;
  QSlider* speed = nullptr;
  QSlider* hit_threshold = nullptr;

 private:
  TunerWindow& tuner_;
  QLabel* device_lbl_ = nullptr;
  QLabel* channel_lbl_ = nullptr;
  QLabel* slider_lbls_[5] = {};
};

}  // namespace talm
