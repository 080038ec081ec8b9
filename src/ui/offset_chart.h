// The twelve measured class offsets of an analysed recording as a chart,
// beside the offsets of the temperament nearest them: bars for the
// measurement, a marker per class for the temperament.
#pragma once

#include <array>
#include <string>

#include <QWidget>

namespace talm {

struct TemperamentProfile;

class OffsetChart : public QWidget {
  Q_OBJECT

 public:
  explicit OffsetChart(QWidget* parent);

  // Takes the offsets and the nearest temperament of `profile`; without a
  // ranked temperament only the measurement is drawn.
  void show_profile(const TemperamentProfile& profile);

  const std::array<double, 12>& measured() const { return measured_; }
  const std::array<double, 12>& matched() const { return matched_; }
  const std::string& matched_name() const { return matched_name_; }

  QSize sizeHint() const override { return {600, 170}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<double, 12> measured_{};
  std::array<bool, 12> heard_{};
  std::array<double, 12> matched_{};
  std::string matched_name_;  // empty: none
};

}  // namespace talm
