/*
 * Builds the Qt pieces the small secondary windows share, and closes such a window. The window
 * deletes itself when closed, so whoever keeps it should hold a QPointer, which turns null by
 * itself. Closing through that pointer hides the window at once and leaves the delete to the event
 * loop.
 */
#include "ui/companion_window.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QWidget>

#include "i18n/messages.h"
#include "ui/icon_button.h"
#include "ui/theme.h"

namespace talm {

QWidget* make_companion_window(QWidget* parent, const QString& title, int width, int height) {
  auto* window = new QWidget(parent, Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(title);
  window->resize(width, height);
  window->setAutoFillBackground(true);
  window->setStyleSheet(QStringLiteral("QWidget#companion { background-color: %1; }")
                            .arg(QString::fromLatin1(QUILL_BG_DARK)));
  // Must match the name in the style sheet above, which selects by it; that selector also keeps
  // the background colour from being applied to child widgets.
  window->setObjectName(QStringLiteral("companion"));
  return window;
}

void close_companion_window(QPointer<QWidget>& window) {
  if (window.isNull()) return;
  QWidget* closing = window.data();
  // Cleared before hide(), so anything that runs while the window hides already finds the pointer
  // empty.
  window = nullptr;
  closing->hide();
  closing->deleteLater();
}

QAbstractButton* add_close_row(QBoxLayout* layout, QWidget* window, std::function<void()> close) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* button =
      make_icon_button("lukk", QString::fromStdString(_("close_button")), std::move(close), window);
  button->setObjectName(QStringLiteral("close_button"));
  row->addWidget(button);
  layout->addLayout(row);
  return button;
}

QLabel* styled_label(const QString& text, int point_size, bool bold, const char* colour,
                     QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSize(point_size);
  font.setBold(bold);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(colour)));
  return label;
}

}  // namespace talm
