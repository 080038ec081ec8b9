/*
 * Binds a small window of playing settings to observable values and to the playing control. A
 * user's change is stored in the settings and passed to the control; a change from elsewhere
 * arrives through the observers and is drawn by show_settings with the widgets' signals blocked,
 * which keeps the two directions from feeding each other. The window is built when first shown and
 * again after each hide, so the widget pointers hold only while it is open.
 */
#include "ui/auto_settings_panel.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "i18n/messages.h"
#include "ui/companion_window.h"
#include "ui/playing_control.h"
#include "ui/window_places.h"

namespace talm {
namespace {

constexpr int PANEL_WIDTH = 400;
constexpr int PANEL_HEIGHT = 270;
constexpr int MARGIN = 20;
constexpr int ROW_GAP = 12;
constexpr int SLIDER_LENGTH = 200;

// Looks the text up at each call, so update_language has only to set the texts again.
QString text_of(const char* key) {
  return QString::fromStdString(_(key));
}

QString flux_time_text() {
  return text_of("flux_time") + QStringLiteral(" (") + text_of("milliseconds") +
         QStringLiteral("):");
}

}  // namespace

// The slider counts in steps of FLUX_TIME_STEP_MS, not in milliseconds; position_of_flux_time is
// the way back.
double flux_time_of_position(int position) {
  return static_cast<double>(position) * FLUX_TIME_STEP_MS;
}

int position_of_flux_time(double ms) {
  // Clamped first, so a setting outside the limits lands on an end of the slider. A value between
  // two steps then goes to the nearer one, so the round trip can change it by up to half a step.
  const double clamped = std::clamp(ms, double(FLUX_TIME_MIN_MS), double(FLUX_TIME_MAX_MS));
  return static_cast<int>(std::lround(clamped / FLUX_TIME_STEP_MS));
}

AutoSettingsPanel::AutoSettingsPanel(QWidget* parent, PlayingControl& playing,
                                     PlayingSettings settings)
    : parent_(parent), playing_(playing), settings_(settings) {
  // Values the engine changes (a mode switch turns flux on or off) show at once.
  settings_.flux.observe([this](const bool&) { show_settings(); });
  // The observers live as long as the panel object, not the window, so they also fire while it is
  // closed; show_settings then returns at once.
  settings_.flux_time.observe([this](const double&) { show_settings(); });
  settings_.lock_bass.observe([this](const bool&) { show_settings(); });
  settings_.snap_back.observe([this](const bool&) { show_settings(); });
}

AutoSettingsPanel::~AutoSettingsPanel() {
  // The QPointer is null if the window has already been destroyed, for instance by its parent, and
  // deleting null does nothing.
  delete panel_.data();
}

void AutoSettingsPanel::toggle() {
  if (is_open()) {
    hide();
  } else {
    show();
  }
}

void AutoSettingsPanel::show() {
  // A new build reads the current settings, so changes made while the panel was closed show up.
  if (!is_open()) build();
  panel_->show();
  panel_->raise();
}

void AutoSettingsPanel::hide() {
  close_companion_window(panel_);
  // These are plain pointers that do not notice when their widgets go, unlike the QPointer used
  // for the panel. Clearing them leaves no stale address behind, and build sets them all again.
  flux_check = nullptr;
  flux_time_label = nullptr;
  flux_time_slider = nullptr;
  flux_time_value = nullptr;
  lock_bass_check = nullptr;
  snap_check = nullptr;
}

void AutoSettingsPanel::update_language() {
  // A closed panel needs no update, as build fetches the texts afresh. The "Flux" box keeps its
  // fixed label in every language.
  if (!is_open()) return;
  panel_->setWindowTitle(text_of("auto_settings_title"));
  flux_time_label->setText(flux_time_text());
  lock_bass_check->setText(text_of("lock_bass"));
  snap_check->setText(text_of("reset_on_release"));
}

void AutoSettingsPanel::build() {
  QWidget* panel =
      make_companion_window(parent_, text_of("auto_settings_title"), PANEL_WIDTH, PANEL_HEIGHT);
  panel->setObjectName(QStringLiteral("auto_settings_panel"));
  // Both this callback and the close row go through hide, so the widget pointers are cleared
  // whichever of them closes the panel.
  window_places().manage(panel, "auto_settings", [this] { hide(); });
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
  layout->setSpacing(ROW_GAP);

  flux_check = new QCheckBox(QStringLiteral("Flux"), panel);
  layout->addWidget(flux_check, 0, Qt::AlignLeft);

  flux_time_label = new QLabel(flux_time_text(), panel);
  layout->addWidget(flux_time_label);
  auto* slider_row = new QHBoxLayout;
  flux_time_slider = new QSlider(Qt::Horizontal, panel);
  // The limits are divided by the step because the range is in positions; it must match the clamp
  // in position_of_flux_time.
  flux_time_slider->setRange(FLUX_TIME_MIN_MS / FLUX_TIME_STEP_MS,
                             FLUX_TIME_MAX_MS / FLUX_TIME_STEP_MS);
  flux_time_slider->setSingleStep(1);
  // A page step moves ten positions, thus ten times FLUX_TIME_STEP_MS.
  flux_time_slider->setPageStep(10);
  flux_time_slider->setFixedWidth(SLIDER_LENGTH);
  flux_time_value = new QLabel(panel);
  // Room for five digits is reserved, so the label keeps its width as shorter values change.
  flux_time_value->setMinimumWidth(
      QFontMetrics(flux_time_value->font()).horizontalAdvance("00000"));
  slider_row->addWidget(flux_time_slider);
  slider_row->addWidget(flux_time_value);
  slider_row->addStretch(1);
  layout->addLayout(slider_row);

  lock_bass_check = new QCheckBox(text_of("lock_bass"), panel);
  layout->addWidget(lock_bass_check, 0, Qt::AlignLeft);
  snap_check = new QCheckBox(text_of("reset_on_release"), panel);
  layout->addWidget(snap_check, 0, Qt::AlignLeft);
  layout->addStretch(1);
  add_close_row(layout, panel, [this] { hide(); });

  // Set before show_settings, which does nothing unless the panel counts as open. The first fill
  // also comes before the connections, so opening the panel sends nothing to the playing control.
  panel_ = panel;
  show_settings();

  // User changes only: programmatic ones are made with the signals blocked.
  QObject::connect(flux_check, &QCheckBox::toggled, panel, [this](bool on) {
    settings_.flux.set(on);
    playing_.set_flux(on);
  });
  QObject::connect(flux_time_slider, &QSlider::valueChanged, panel, [this](int position) {
    // The position is turned into milliseconds once, and the label, the setting and the control
    // all get that value. Storing it fires the observer, which sets the slider to the position it
    // already has.
    const double ms = flux_time_of_position(position);
    flux_time_value->setText(QString::number(static_cast<int>(ms)));
    settings_.flux_time.set(ms);
    playing_.set_flux_time(ms);
  });
  QObject::connect(lock_bass_check, &QCheckBox::toggled, panel, [this](bool on) {
    settings_.lock_bass.set(on);
    playing_.set_lock_bass(on);
  });
  QObject::connect(snap_check, &QCheckBox::toggled, panel, [this](bool on) {
    settings_.snap_back.set(on);
    playing_.set_snap_back(on);
  });
}

void AutoSettingsPanel::show_settings() {
  if (!is_open()) return;
  // The blockers last until the end of the method. Without them, setting a box or the slider here
  // would run the handlers from build and send the value back to the playing control.
  const QSignalBlocker b1(flux_check), b2(flux_time_slider), b3(lock_bass_check), b4(snap_check);
  flux_check->setChecked(settings_.flux.get());
  flux_time_slider->setValue(position_of_flux_time(settings_.flux_time.get()));
  // The blocked slider cannot update its label, so it is set here. It is read back from the slider
  // and shows the clamped, stepped value, which may differ from the stored one.
  flux_time_value->setText(
      QString::number(static_cast<int>(flux_time_of_position(flux_time_slider->value()))));
  lock_bass_check->setChecked(settings_.lock_bass.get());
  snap_check->setChecked(settings_.snap_back.get());
}

}  // namespace talm
