// The colours that carry pitch on screen: a sounding key by its cent
// deviation (grey in tune, red sharp, blue flat), an idle key by how far the
// running temperament moves it, and a slider column by its deviation. All
// results are "#rrggbb" in lower case.
//
//   color_from_cents(10.0)              == "#8c7373"
//   temperament_tint(25.0, false)       == "#ffcd7f"
//   slider_column_colour(5.0, true)     == "#692806"
#pragma once

#include <optional>
#include <string>

namespace talm {

// Sounding keys saturate at this deviation.
inline constexpr double KEY_COLOUR_LIMIT_CENTS = 60.0;
// Idle keys closer to equal temperament than this stay plain.
inline constexpr double TINT_THRESHOLD_CENTS = 3.0;
// Slider columns closer to zero than this show the background.
inline constexpr double SLIDER_COLOUR_THRESHOLD_CENTS = 0.3;

// True for the black keys: n mod 12 is 1, 3, 6, 8 or 10.
bool is_black(int note);

// A sounding key with `cents` deviation from the A4-based equal temperament.
std::string color_from_cents(double cents);
// The same for cents that still contain the A4 offset.
std::string gui_color_from_cents(double cents, double a4_offset_cents);

// The plain colour of an idle key.
std::string plain_key_colour(bool black);
// An idle key moved `deviation` cents by the temperament; plain under 3 cents.
std::string temperament_tint(double deviation, bool black);
// Plain without a deviation.
std::string temperament_tint(std::optional<double> deviation, bool black);

// A slider column at `cents`, moved towards the theme's active colour when
// its step sounds.
std::string slider_column_colour(double cents, bool highlighted);

}  // namespace talm
