/*
 * Paints a fixed-size image that acts as a button, and builds such a button together with its
 * click handler. The factory loads the normal image first, and that result decides between the
 * image button and a text button; both then get the same click connection. Enter and leave events
 * set a flag and ask for a repaint, and painting picks the image from that flag.
 */
#include "ui/icon_button.h"

#include <utility>

#include <QPainter>
#include <QPushButton>

#include "base/log.h"
#include "ui/button_icon.h"

namespace talm {

IconButton::IconButton(QPixmap normal, std::optional<QPixmap> hover, QWidget* parent)
    : QAbstractButton(parent), normal_(std::move(normal)), hover_(std::move(hover)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(normal_.size());
}

QSize IconButton::sizeHint() const {
  return normal_.size();
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!isEnabled()) painter.setOpacity(0.35);
  painter.drawPixmap(0, 0, showing_hover() ? *hover_ : normal_);
}

void IconButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

QAbstractButton* make_icon_button(const std::string& icon_name, const QString& fallback_text,
                                  std::function<void()> action, QWidget* parent, int size) {
  QAbstractButton* button = nullptr;
  if (auto normal = load_button_icon(icon_name, QSize(size, size))) {
    // Not every icon has a hover image: only one that exists is loaded.
    const std::string hover_name = icon_name + ICON_HOVER_SUFFIX;
    std::optional<QPixmap> hover;
    if (find_icon_file(hover_name)) {
      hover = load_button_icon(hover_name, QSize(size, size));
    }
    button = new IconButton(std::move(*normal), std::move(hover), parent);
    button->setToolTip(fallback_text);
  } else {
    button = new QPushButton(fallback_text, parent);
  }
  // The button is the context object as well as the sender, so the connection and the stored
  // action go with it. A std::exception is stopped here because Qt does not support exceptions
  // that leave a slot.
  QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
    if (!action) return;
    try {
      action();
    } catch (const std::exception& e) {
      log_warning("GUI", "Button action failed", &e);
    }
  });
  return button;
}

}  // namespace talm
