// The Quillmere theme: one dark look for every Talm window. A dark wine-red
// background, warm beige for text and input fields, orange for what is
// active and gold for sounding notes.
#pragma once

#include <map>
#include <string>

#include <QColor>

class QWidget;

namespace talm {

inline constexpr const char* QUILL_BG_DARK = "#23000e";
inline constexpr const char* QUILL_ACCENT = "#d8b586";
inline constexpr const char* QUILL_ACTIVE = "#995500";
inline constexpr const char* QUILL_PLAYING = "#FFD700";
inline constexpr const char* QUILL_TEXT_DARKBG = QUILL_ACCENT;
inline constexpr const char* QUILL_TEXT_LIGHTBG = "black";
// Background of a check box under the pointer, pressed or checked.
inline constexpr const char* QUILL_CHECK_ACTIVE_BG = "#3A0C0C";
inline constexpr const char* QUILL_DISABLED_TEXT = "grey";

// Named widget styles beyond each widget kind's own look.
enum class ThemeStyle {
  Plain,      // the kind's own look
  Compact,    // button with a smaller inner margin ("Compact.TButton")
  LeftAlign,  // button with its text at the left ("LeftAlign.TButton")
  OnDark,     // label on the dark background ("OnDark.TLabel")
};

// Gives `widget` one of the named styles; the style sheet matches it by the
// dynamic property "quillStyle".
void set_theme_style(QWidget* widget, ThemeStyle style);

// The style sheet of every widget style and its states.
std::string quillmere_style_sheet();

// Applies the theme to the whole application (so that every later window
// shares it) and gives `window` the dark background. Call once, before the
// window's content is built. A style that cannot be selected is logged and
// ignored. Returns the colours by role: "BG", "ACCENT", "ACTIVE",
// "FG_DARKBG", "FG_LIGHTBG".
std::map<std::string, QColor> apply_quillmere_theme(QWidget* window);

}  // namespace talm
