/*
 * Decides where windows open and stores where they were left. An event filter on each window calls
 * place() at its first show and remember() at a hide, and remember() writes the file at once. The
 * placing works on frame rectangles, while Qt sizes a window by its inside, so margins are added
 * and removed along the way. The file should be set before the first window is shown, since
 * set_file() replaces the places held in memory.
 */
#include "ui/window_places.h"

#include <algorithm>
#include <exception>

#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMargins>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include "base/json_file.h"
#include "base/log.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "GUI";

// A companion is measured against the screen of the window it belongs to, so it opens on the same
// monitor. The fixed rectangle serves only when Qt reports no screen.
QRect available_for(const QWidget* window) {
  const QWidget* anchor =
      window->parentWidget() != nullptr ? window->parentWidget()->window() : window;
  QScreen* screen = anchor->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
}

// Places the window when it is first shown, and remembers it when it goes.
class PlaceKeeper : public QObject {
 public:
  // The keeper is a child of the window and is deleted with it. It holds a reference to places,
  // which must therefore outlive the window.
  PlaceKeeper(QWidget* window, std::string name, WindowPlaces& places)
      : QObject(window), window_(window), name_(std::move(name)), places_(places) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    // Only the first show places the window; later shows leave it where the user has put it. A
    // hide before that first show is ignored, because the position would not be a chosen one.
    if (event->type() == QEvent::Show && !placed_) {
      placed_ = true;
      places_.place(window_, name_);
    } else if (event->type() == QEvent::Hide && placed_) {
      places_.remember(window_, name_);
    }
    // Returning false lets the event go on to the window, which still has to handle its own show
    // and hide.
    return false;
  }

 private:
  QWidget* window_;
  std::string name_;
  WindowPlaces& places_;
  bool placed_ = false;
};

// Moves the window's frame to `at`. A window the window system already has
// (though not yet framed) takes a move as the position of its inside, so the
// guessed frame is added.
void move_frame(QWidget* window, QPoint at, const QMargins& frame) {
  // With a guessed frame of 4 left and 30 top, a target of (100, 50) becomes (104, 80) for the
  // inside.
  if (window->windowHandle() != nullptr) at += QPoint(frame.left(), frame.top());
  window->move(at);
}

}  // namespace

// A wanted width below the minimum is raised to it. On a 1366 wide area with a minimum of 400, a
// wanted 1600 gives 1366 and a wanted 300 gives 400. A minimum of 1500 is itself cut to 1366, so
// the result never exceeds the area.
QSize fitted_size(QSize wanted, QSize minimum, const QRect& available) {
  const int width = std::max(std::min(wanted.width(), available.width()),
                             std::min(minimum.width(), available.width()));
  const int height = std::max(std::min(wanted.height(), available.height()),
                              std::min(minimum.height(), available.height()));
  return {width, height};
}

QPoint beside(const QRect& anchor, QSize size, const QRect& available) {
  // QRect::right() is the last pixel inside, hence the + 1 for the edge. An anchor covering 0 to
  // 799 gives 808 here, and a 400 wide window ends at 1208, within a 1366 wide screen.
  const int right = anchor.right() + 1 + WINDOW_GAP;
  const int left = anchor.left() - WINDOW_GAP - size.width();
  int x;
  if (right + size.width() <= available.right() + 1) {
    x = right;
  } else if (left >= available.left()) {
    x = left;
  } else {
    // Neither side has room, so the window overlaps its anchor as little as the screen allows.
    // With the same anchor and a width of 600, the right side has 566 and the left 0, so x becomes
    // 766.
    const int room_right = available.right() + 1 - (anchor.right() + 1);
    const int room_left = anchor.left() - available.left();
    x = room_right >= room_left ? available.right() + 1 - size.width() : available.left();
  }
  // std::clamp needs an upper bound no lower than the lower one. The max keeps that true for a
  // window larger than the screen, which then starts at the left or top edge.
  x = std::clamp(x, available.left(),
                 std::max(available.left(), available.right() + 1 - size.width()));
  const int y = std::clamp(anchor.top(), available.top(),
                           std::max(available.top(), available.bottom() + 1 - size.height()));
  return {x, y};
}

// Shrinking comes first so that the upper bounds of the clamps cannot fall below the lower ones. A
// 500 wide window at x 1200 on a 1366 wide area moves to 866.
QRect clamped(QRect geometry, const QRect& available) {
  geometry.setWidth(std::min(geometry.width(), available.width()));
  geometry.setHeight(std::min(geometry.height(), available.height()));
  const int x =
      std::clamp(geometry.x(), available.left(), available.right() + 1 - geometry.width());
  const int y =
      std::clamp(geometry.y(), available.top(), available.bottom() + 1 - geometry.height());
  geometry.moveTo(x, y);
  return geometry;
}

void WindowPlaces::set_file(std::optional<std::filesystem::path> file) {
  file_ = std::move(file);
  // Clearing before the early returns keeps places from a former file out of the new one, even
  // when the new file is missing.
  places_.clear();
  if (!file_) return;
  const auto json = read_json_file(*file_);
  if (!json || !json->is_object()) return;
  for (const auto& [name, place] : json->items()) {
    // A missing key or a wrong type throws, and the catch inside the loop drops that entry alone.
    // An entry without a positive size is passed over without a log line.
    try {
      const QRect rect(place.at("x").get<int>(), place.at("y").get<int>(),
                       place.at("width").get<int>(), place.at("height").get<int>());
      if (rect.width() > 0 && rect.height() > 0) places_[name] = rect;
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "A remembered window place is unreadable: " + name, &e);
    }
  }
}

void WindowPlaces::keep_place(QWidget* window, const std::string& name) {
  new PlaceKeeper(window, name, *this);
}

void WindowPlaces::manage(QWidget* window, const std::string& name, std::function<void()> close) {
  keep_place(window, name);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  escape->setContext(Qt::WindowShortcut);
  // The window is the connection's context, so the lambda cannot run after the window is
  // destroyed.
  QObject::connect(escape, &QShortcut::activated, window, [window, close = std::move(close)] {
    if (close) {
      close();
    } else {
      window->close();
    }
  });
}

void WindowPlaces::place(QWidget* window, const std::string& name) const {
  const QRect available = available_for(window);
  const QWidget* anchor =
      window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr;
  // A window is placed before the window manager has framed it; the frame
  // of the (framed) window it belongs to is the best guess of its own.
  QMargins frame;
  if (anchor != nullptr && anchor->isVisible()) {
    const QRect outer = anchor->frameGeometry();
    const QRect inner = anchor->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                     outer.right() - inner.right(), outer.bottom() - inner.bottom());
  }
  const QRect inside = available.marginsRemoved(frame);
  const QSize minimum = window->minimumSizeHint();
  if (const auto rect = remembered(name)) {
    // The stored rectangle pairs the frame's corner with the inside size. The frame is added so
    // that clamping covers the whole window, then taken off again for resize().
    const QRect fitted = clamped(QRect(rect->topLeft(), rect->size().grownBy(frame)), available);
    window->resize(fitted_size(fitted.size().shrunkBy(frame), minimum, inside));
    move_frame(window, fitted.topLeft(), frame);
    return;
  }
  window->resize(fitted_size(window->size(), minimum, inside));
  if (anchor == nullptr) {
    // The main window starts at the screen's left, leaving room beside it.
    move_frame(window, available.topLeft(), frame);
    return;
  }
  // A hidden anchor gives no position to open beside, so only the size has been fitted by now.
  if (!anchor->isVisible()) return;
  const QRect beside_of = anchor->frameGeometry();
  // The wider free side, less the gap and the window's own frame. With 558 pixels free after the
  // gap and 4 pixel borders, the inside may be 550 wide. The resize must precede beside(), which
  // needs the final size; a window whose minimum exceeds the room keeps its width.
  const int room = std::max(available.right() - beside_of.right() - WINDOW_GAP,
                            beside_of.left() - available.left() - WINDOW_GAP) -
                   frame.left() - frame.right();
  if (window->width() > room && minimum.width() <= room) window->resize(room, window->height());
  move_frame(window, beside(beside_of, window->size().grownBy(frame), available), frame);
}

void WindowPlaces::remember(const QWidget* window, const std::string& name) {
  // pos() includes the frame and size() does not; place() relies on this pairing.
  places_[name] = QRect(window->pos(), window->size());
  write();
}

std::optional<QRect> WindowPlaces::remembered(const std::string& name) const {
  const auto it = places_.find(name);
  if (it == places_.end()) return std::nullopt;
  return it->second;
}

void WindowPlaces::write() const {
  if (!file_) return;
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const auto& [name, rect] : places_) {
    json[name] = {
        {"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
  }
  // A failed save is only logged, so hiding a window still succeeds and the places stay in memory
  // for this run.
  try {
    write_json_file_atomically(*file_, json);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Window places not saved", &e);
  }
}

WindowPlaces& window_places() {
  static WindowPlaces places;
  return places;
}

}  // namespace talm
