/*
 * Builds a small tool window whose sliders write straight into the tuner's view settings and its
 * audio service, so a change takes effect without an apply step. Starting values are read from the
 * service when there is one and from defaults otherwise. Device and channel choices go through the
 * tuner window, which restarts a running stream, and the status line is then read again. The
 * constructor creates the labels empty and ends by filling them, the device list and the status
 * through the same methods that later serve a language change or a refresh.
 */
#include "ui/tuner_settings_window.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "i18n/messages.h"
#include "ui/icon_button.h"
#include "ui/theme.h"
#include "ui/tuner_window.h"
#include "ui/window_places.h"

namespace talm {
namespace {

// The range is set before the value because QSlider clamps a value to its current range: with the
// default range of 0 to 99, a lock time of 400 would be cut to 99. The page step equals the single
// step, so a click in the groove moves one step too.
QSlider* slider(int low, int high, int step, int value, QWidget* parent) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setRange(low, high);
  s->setSingleStep(step);
  s->setPageStep(step);
  s->setValue(value);
  return s;
}

// Index i here must match index i in the constructor's sliders array, since both the label texts
// and the grid rows go by it.
const char* const SLIDER_KEYS[5] = {"lock_time", "pointer_response", "sensitivity", "speed",
                                    "hit_threshold"};

}  // namespace

TunerSettingsWindow::TunerSettingsWindow(TunerWindow& tuner)
    : QWidget(&tuner, Qt::Tool), tuner_(tuner) {
  // Closing destroys the window, so the next opening builds a new one from the values then in
  // force.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(TUNER_SETTINGS_WIDTH, TUNER_SETTINGS_HEIGHT);
  window_places().manage(this, "tuner_settings");
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("TunerSettingsWindow { background-color: %1; }").arg(QUILL_BG_DARK));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  device_lbl_ = new QLabel(this);
  device_box = new QComboBox(this);
  channel_lbl_ = new QLabel(this);
  channel_box = new QSpinBox(this);
  channel_box->setRange(1, 32);
  // Set before valueChanged is connected, so opening the window does not restart the stream.
  channel_box->setValue(tuner.service() ? tuner.service()->channel.load() : 1);
  grid->addWidget(device_lbl_, 0, 0);
  grid->addWidget(device_box, 0, 1);
  grid->addWidget(channel_lbl_, 1, 0);
  grid->addWidget(channel_box, 1, 1);

  auto& settings = tuner.view().settings;
  lock_time = slider(0, 1500, 50, static_cast<int>(settings.lock_time_ms), this);
  pointer_response =
      slider(5, 80, 5, static_cast<int>(std::lround(settings.pointer_response * 100)), this);
  const double threshold =
      tuner.service() ? tuner.service()->level_db_threshold.load() : TUNER_SENSITIVITY_DB;
  // The cast drops the fraction towards zero, so a threshold of -45.5 dB shows as -45.
  sensitivity = slider(-80, -10, 1, static_cast<int>(threshold), this);
  speed = slider(
      0, 100, 1,
      static_cast<int>(std::lround(tuner.service() ? tuner.service()->get_responsiveness() : 33.3)),
      this);
  hit_threshold = slider(2, 30, 1, static_cast<int>(settings.hit_threshold), this);
  QSlider* sliders[5] = {lock_time, pointer_response, sensitivity, speed, hit_threshold};
  // Rows 0 and 1 hold device and channel, so slider i goes in row 2 + i.
  for (int i = 0; i < 5; ++i) {
    slider_lbls_[i] = new QLabel(this);
    auto* value = new QLabel(this);
    grid->addWidget(slider_lbls_[i], 2 + i, 0);
    grid->addWidget(sliders[i], 2 + i, 1);
    grid->addWidget(value, 2 + i, 2);
    // Slider 1 is the pointer response, kept in hundredths because QSlider takes whole numbers: 35
    // is shown as 0.35.
    const auto show = [value, i](int v) {
      value->setText(i == 1 ? QString::number(v / 100.0, 'f', 2) : QString::number(v));
    };
    // Called once by hand, since the slider got its value before the signal was connected.
    show(sliders[i]->value());
    connect(sliders[i], &QSlider::valueChanged, this, show);
  }
  layout->addLayout(grid);
  status_lbl = new QLabel(this);
  status_lbl->setWordWrap(true);
  layout->addWidget(status_lbl);
  layout->addStretch(1);
  auto* row = new QHBoxLayout;
  QAbstractButton* refresh = make_icon_button(
      "oppdater", QString::fromStdString(_("refresh_button")), [this] { refresh_devices(); }, this);
  refresh->setToolTip(QString::fromStdString(_("refresh_button")));
  auto* close_button = new QPushButton(QString::fromStdString(_("close_button")), this);
  row->addWidget(refresh);
  row->addStretch(1);
  row->addWidget(close_button);
  layout->addLayout(row);

  connect(lock_time, &QSlider::valueChanged, this,
          [this](int v) { tuner_.view().settings.lock_time_ms = v; });
  connect(pointer_response, &QSlider::valueChanged, this,
          [this](int v) { tuner_.view().settings.pointer_response = v / 100.0; });
  // Without a service, moving this slider changes the number beside it and nothing else; the same
  // goes for speed.
  connect(sensitivity, &QSlider::valueChanged, this, [this](int v) {
    if (tuner_.service()) tuner_.service()->level_db_threshold = v;
  });
  connect(speed, &QSlider::valueChanged, this, [this](int v) {
    if (tuner_.service()) tuner_.service()->set_responsiveness(v);
  });
  connect(hit_threshold, &QSlider::valueChanged, this,
          [this](int v) { tuner_.view().settings.hit_threshold = v; });
  // The activated signal answers the user's choice alone, so refilling the box in refresh_devices
  // does not switch the stream.
  connect(device_box, &QComboBox::activated, this, [this](int) {
    tuner_.choose_device(device_box->currentText().toStdString());
    refresh_status();
  });
  // An arrow click applies at once; typed digits only on Enter or leaving
  // the box, so "12" never restarts the stream on channel 1 first.
  channel_box->setKeyboardTracking(false);
  connect(channel_box, &QSpinBox::valueChanged, this, [this](int channel) {
    tuner_.choose_channel(channel);
    if (tuner_.service()) {
      // The device may have fewer channels than asked for.
      const QSignalBlocker quiet(channel_box);
      // Blocked signals keep this from running the handler again and restarting the stream twice.
      // If 5 is asked for and the stream has 2 channels, choose_channel stores 2 and the box falls
      // back to 2.
      channel_box->setValue(tuner_.service()->channel.load());
    }
    refresh_status();
  });
  connect(close_button, &QPushButton::clicked, this, [this] { close(); });
  update_language();
  refresh_devices();
}

// The selection is sought in three steps: the text shown before, then the service's device, then
// the first row. The text has to be saved before clear() empties the box.
void TunerSettingsWindow::refresh_devices() {
  const QString previous = device_box->currentText();
  device_box->clear();
  const auto labels = tuner_.options().list_devices();
  if (labels.empty()) {
    device_box->addItem(QString::fromStdString(_("no_audio_inputs")));
  } else {
    for (const auto& label : labels) device_box->addItem(QString::fromStdString(label));
    int selected = device_box->findText(previous);
    // Used when the old text is gone, as on the first fill. Labels are compared by the index
    // parsed from them, and the last match wins because the loop runs to the end.
    if (selected < 0 && tuner_.service() && tuner_.service()->device()) {
      for (int i = 0; i < device_box->count(); ++i) {
        if (tuner_.options().parse_label(device_box->itemText(i).toStdString()) ==
            tuner_.service()->device()) {
          selected = i;
        }
      }
    }
    // With no match selected is still -1, which would leave the box blank; max turns it into row
    // 0.
    device_box->setCurrentIndex(std::max(0, selected));
  }
  refresh_status();
}

void TunerSettingsWindow::refresh_status() {
  status_lbl->setText(QString::fromStdString(tuner_.listening_status()));
}

void TunerSettingsWindow::update_language() {
  setWindowTitle(QString::fromStdString(_("tuner_settings_title")));
  device_lbl_->setText(QString::fromStdString(_("audio_input")));
  channel_lbl_->setText(QString::fromStdString(_("channel")));
  for (int i = 0; i < 5; ++i) slider_lbls_[i]->setText(QString::fromStdString(_(SLIDER_KEYS[i])));
}

}  // namespace talm
