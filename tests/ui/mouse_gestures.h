// Mouse events with keyboard modifiers held, sent straight to a widget:
// QTest's mouseMove carries neither buttons nor modifiers.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace talm::testing {

// A gesture of the primary button on one widget, Shift held or not per event.
class PrimaryDrag {
 public:
  explicit PrimaryDrag(QWidget& widget) : widget_(widget) {}

  void press(QPoint at, bool shift) { send(QEvent::MouseButtonPress, at, shift, Qt::LeftButton); }
  void move(QPoint at, bool shift) { send(QEvent::MouseMove, at, shift, Qt::LeftButton); }
  void release(QPoint at, bool shift) { send(QEvent::MouseButtonRelease, at, shift, {}); }

 private:
  void send(QEvent::Type type, QPoint at, bool shift, Qt::MouseButtons held) {
    const QPointF local(at);
    QMouseEvent event(type, local, widget_.mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      shift ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(&widget_, &event);
  }

  QWidget& widget_;
};

}  // namespace talm::testing
