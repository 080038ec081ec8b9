/*
 * Draws one slot per note class: a bar for the measured offset, a marker line for the matching
 * temperament's offset and the class name below, on a vertical scale in cents with zero in the
 * middle. show_profile copies what it needs out of the profile and asks for a repaint; paintEvent
 * draws from those copies alone, so the profile need not live on. heard_ tells a class without
 * notes from one measured at zero, and an empty matched_name_ switches the markers and the title
 * off.
 */
#include "ui/offset_chart.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "audio/temperament_analysis.h"
#include "audio/temperament_ranking.h"
#include "tuning/note_names.h"
#include "ui/theme.h"

namespace talm {

OffsetChart::OffsetChart(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(140);
}

void OffsetChart::show_profile(const TemperamentProfile& profile) {
  for (std::size_t pc = 0; pc < 12; ++pc) {
    const std::string name(note_names[pc]);
    const auto offset = profile.offsets_by_class.find(name);
    const auto count = profile.counts_by_class.find(name);
    heard_[pc] = count != profile.counts_by_class.end() && count->second > 0;
    // An unheard class is held at 0.0, so it cannot stretch the scale; a heard class without an
    // offset also gets 0.0 but still has a bar.
    measured_[pc] = heard_[pc] && offset != profile.offsets_by_class.end() ? offset->second : 0.0;
  }
  // Cleared first, so a profile without a ranking does not keep the previous temperament's
  // markers.
  matched_ = {};
  matched_name_.clear();
  if (!profile.nearest_temperaments.empty()) {
    const TemperamentMatch& nearest = profile.nearest_temperaments.front();
    matched_ = matched_offsets(nearest, measured_, heard_);
    matched_name_ = nearest.name;
  }
  update();
}

void OffsetChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(QUILL_BG_DARK));
  const QColor text(QUILL_TEXT_DARKBG);
  const int label_height = fontMetrics().height() + 4;
  const QRectF plot(40.0, 8.0 + label_height, width() - 50.0, height() - 16.0 - 2.0 * label_height);
  // The scale: the largest offset with room to spare, at least 10 cents.
  double range = 10.0;
  for (std::size_t pc = 0; pc < 12; ++pc) {
    // A largest offset of 20 cents gives 20 * 1.15 = 23; one of 8 gives 9.2, so the range stays at
    // 10.
    range = std::max({range, std::abs(measured_[pc]) * 1.15, std::abs(matched_[pc]) * 1.15});
  }
  const auto y_of = [&](double cents) {
    return plot.center().y() - cents / range * plot.height() / 2.0;
  };
  p.setPen(QPen(text, 1.0, Qt::DotLine));
  p.drawLine(QPointF(plot.left(), y_of(0.0)), QPointF(plot.right(), y_of(0.0)));
  p.setPen(text);
  p.drawText(QRectF(0.0, y_of(range) - 8.0, 36.0, 16.0), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("+%1").arg(std::round(range)));
  p.drawText(QRectF(0.0, y_of(-range) - 8.0, 36.0, 16.0), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("-%1").arg(std::round(range)));
  const double slot = plot.width() / 12.0;
  for (std::size_t pc = 0; pc < 12; ++pc) {
    const double x = plot.left() + slot * (static_cast<double>(pc) + 0.5);
    if (heard_[pc]) {
      // A negative offset lies below the zero line, where y is larger, so the two ends are put in
      // order; the minimum height of one pixel keeps a class at exactly 0 cents visible.
      const double top = std::min(y_of(0.0), y_of(measured_[pc]));
      const double bottom = std::max(y_of(0.0), y_of(measured_[pc]));
      p.fillRect(QRectF(x - slot * 0.3, top, slot * 0.6, std::max(1.0, bottom - top)),
                 QColor(QUILL_ACTIVE));
    }
    if (!matched_name_.empty()) {
      p.setPen(QPen(QColor(QUILL_PLAYING), 2.0));
      p.drawLine(QPointF(x - slot * 0.4, y_of(matched_[pc])),
                 QPointF(x + slot * 0.4, y_of(matched_[pc])));
    }
    p.setPen(text);
    p.drawText(QRectF(x - slot / 2.0, plot.bottom() + 2.0, slot, label_height), Qt::AlignCenter,
               QString::fromUtf8(note_names[pc].data(), static_cast<int>(note_names[pc].size())));
  }
  if (!matched_name_.empty()) {
    p.setPen(QColor(QUILL_PLAYING));
    p.drawText(QRectF(plot.left(), 2.0, plot.width(), label_height),
               Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(matched_name_));
  }
}

}  // namespace talm
