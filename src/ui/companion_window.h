// Shared make-up of the small windows beside the main window: a top-level
// window kept above its parent with the theme background, and the close
// icon at the bottom right.
#pragma once

#include <functional>

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QLabel;

namespace talm {

// A window above `parent` that is destroyed when closed.
QWidget* make_companion_window(QWidget* parent, const QString& title, int width, int height);

// Hides and releases the window now (it is deleted once control is back in
// the event loop, so a button of its own may close it) and forgets it.
void close_companion_window(QPointer<QWidget>& window);

// A row with the close icon ("lukk", or the button "Lukk") at its right end.
QAbstractButton* add_close_row(QBoxLayout* layout, QWidget* window, std::function<void()> close);

// A label in the given point size, weight and colour (a theme colour name).
QLabel* styled_label(const QString& text, int point_size, bool bold, const char* colour,
                     QWidget* parent = nullptr);

}  // namespace talm
