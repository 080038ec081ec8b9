#include "ui/mode_label_widget.h"

#include <exception>

#include <QFontMetrics>
#include <QResizeEvent>

#include "base/log.h"
#include "ui/theme.h"

namespace talm {
namespace {

const QString ELLIPSIS = QStringLiteral("…");
// Room the label's own margins take from its width.
constexpr int LABEL_INSET = 4;
// Narrower than this, the label is being laid out and not worth fitting.
constexpr int MIN_FIT_WIDTH = 20;

}  // namespace

QString truncate_to_width(const QString& full, const QFontMetrics& metrics, int available) {
  if (metrics.horizontalAdvance(full) <= available) return full;
  // Widths grow with the prefix length, so a binary search finds the longest.
  qsizetype low = 0;
  qsizetype high = full.size() - 1;
  qsizetype best = -1;
  while (low <= high) {
    const qsizetype mid = (low + high) / 2;
    if (metrics.horizontalAdvance(full.left(mid) + ELLIPSIS) <= available) {
      best = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return best <= 0 ? ELLIPSIS : full.left(best) + ELLIPSIS;
}

ModeLabelWidget::ModeLabelWidget(QWidget* parent) : QLabel(parent) {
  // The label takes the width the row leaves; its text never widens the window.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(0);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

ModeLabelWidget::~ModeLabelWidget() {
  remove_popup();
}

void ModeLabelWidget::set_full_text(const QString& text) {
  full_text_ = text;
  if (popup_ != nullptr) {
    popup_->setText(full_text_);
    popup_->adjustSize();
  }
  // No mode text clears the label rather than leaving the last one standing.
  if (full_text_.isEmpty()) {
    setText(QString());
    truncated_ = false;
    return;
  }
  refit();
}

void ModeLabelWidget::refit() {
  if (full_text_.isEmpty()) return;
  const int available = width() - LABEL_INSET;
  if (available <= MIN_FIT_WIDTH) return;
  try {
    const QString shown = truncate_to_width(full_text_, fontMetrics(), available);
    setText(shown);
    truncated_ = shown != full_text_;
  } catch (const std::exception& e) {
    log_warning("GUI", "Mode label could not be fitted", &e);
  }
}

void ModeLabelWidget::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

void ModeLabelWidget::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  if (truncated_) {
    show_popup();
  } else {
    remove_popup();
  }
}

void ModeLabelWidget::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  remove_popup();
}

void ModeLabelWidget::show_popup() {
  if (popup_ == nullptr) {
    popup_ = new QLabel(full_text_, this, Qt::ToolTip | Qt::FramelessWindowHint);
    popup_->setFont(font());
    popup_->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: %2; border: 1px solid %2; "
                       "padding: 2px 4px; }")
            .arg(QUILL_BG_DARK, QUILL_TEXT_DARKBG));
    popup_->adjustSize();
  }
  // Just below the label's bottom-left corner.
  popup_->move(mapToGlobal(QPoint(0, height() + 2)));
  popup_->show();
}

void ModeLabelWidget::remove_popup() {
  if (popup_ != nullptr) {
    popup_->hide();
    popup_->deleteLater();
    popup_ = nullptr;
  }
}

}  // namespace talm
