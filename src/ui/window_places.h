// Where the windows open. Each fits the screen's available area (1366 x 768
// and up), a companion opens beside the window it belongs to rather than
// over it, and each comes back where the user last left it, remembered in
// "window_places.json" of the program folder. Esc closes a companion.
//
//   window_places().set_file(program_folder / WINDOW_PLACES_FILE);
//   window_places().manage(panel_window, "midi_ports");
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace talm {

inline constexpr const char* WINDOW_PLACES_FILE = "window_places.json";
// Kept between a companion and the window it opens beside.
inline constexpr int WINDOW_GAP = 8;

// `wanted`, shrunk where it exceeds `available` (never below `minimum`
// unless the screen itself is smaller).
QSize fitted_size(QSize wanted, QSize minimum, const QRect& available);

// The top left corner of a window of `size` (its frame) beside `anchor`
// (the frame of the window it belongs to) within `available`: right of it
// when there is room, else left of it, else on the roomier side as far
// out as the screen allows.
QPoint beside(const QRect& anchor, QSize size, const QRect& available);

// `geometry` moved, and shrunk if needed, into `available`.
QRect clamped(QRect geometry, const QRect& available);

class WindowPlaces {
 public:
  // Reads the remembered places; none: nothing is read or written.
  void set_file(std::optional<std::filesystem::path> file);

  // `window` is placed when shown and remembered when hidden, under `name`;
  // Esc closes it with `close` (default: the window's close()).
  void manage(QWidget* window, const std::string& name, std::function<void()> close = {});

  // Only the placing and remembering of manage(), without Esc.
  void keep_place(QWidget* window, const std::string& name);

  // Places `window` as manage() does when it is shown.
  void place(QWidget* window, const std::string& name) const;
  // Remembers the position and size of `window` and writes the file.
  void remember(const QWidget* window, const std::string& name);

  std::optional<QRect> remembered(const std::string& name) const;

 private:
  void write() const;

  std::optional<std::filesystem::path> file_;
  std::map<std::string, QRect> places_;
};

// The program's one.
WindowPlaces& window_places();

}  // namespace talm
