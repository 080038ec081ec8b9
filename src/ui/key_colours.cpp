/*
 * Turns cent deviations into "#rrggbb" text with linear formulas, one per colour channel. The
 * formulas work on doubles; one helper cuts them to int and another writes them out. Nothing is
 * stored between calls, so a result depends on the arguments alone.
 */
#include "ui/key_colours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/pitch.h"

namespace talm {
namespace {

struct Rgb {
  int r, g, b;
};

// Seven characters and the terminating zero fill the buffer exactly. The clamp keeps each channel
// to two digits, so nothing is cut off.
std::string hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", std::clamp(c.r, 0, 255),
                std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255));
  return text;
}

// int() of the formulas truncates toward zero; every channel here is >= 0.
int channel(double value) {
  return static_cast<int>(value);
}

Rgb from_hex(const char* text) {
  unsigned r = 0, g = 0, b = 0;
  std::sscanf(text, "#%02x%02x%02x", &r, &g, &b);
  return {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
}

// The theme's background (zero colour) and active colour.
constexpr const char* SLIDER_ZERO = "#23000e";
constexpr const char* SLIDER_ACTIVE = "#995500";
constexpr double SLIDER_HIGHLIGHT_SHARE = 0.4;

// Three straight pieces that meet: 0.4 at 15 cents, 0.75 at 30 and 1.0 at 50. The clamp holds
// everything beyond 50 at full strength.
double slider_strength(double a) {
  double s = 0.0;
  if (a <= 15.0) {
    s = a / 15.0 * 0.4;
  } else if (a <= 30.0) {
    s = 0.4 + (a - 15.0) / 15.0 * 0.35;
  } else {
    s = 0.75 + (a - 30.0) / 20.0 * 0.25;
  }
  return std::clamp(s, 0.0, 1.0);
}

int towards(int start, int end, double s) {
  return channel(start + (end - start) * s);
}

}  // namespace

bool is_black(int note) {
  switch (pitch_class(note)) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

std::string color_from_cents(double cents) {
  // NaN would pass through std::clamp and must not reach the conversion to int. Infinity needs no
  // test, as the clamp bounds it.
  if (std::isnan(cents)) cents = 0.0;
  const double d = std::clamp(cents, -KEY_COLOUR_LIMIT_CENTS, KEY_COLOUR_LIMIT_CENTS);
  const double i = std::abs(d) / 100.0;
  const int strong = channel(128 + 127 * i);
  const int weak = channel(128 * (1 - i));
  return d >= 0 ? hex({strong, weak, weak}) : hex({weak, weak, strong});
}

std::string gui_color_from_cents(double cents, double a4_offset_cents) {
  return color_from_cents(cents - a4_offset_cents);
}

std::string plain_key_colour(bool black) {
  return black ? "#000000" : "#ffffff";
}

std::string temperament_tint(double d, bool black) {
  if (!std::isfinite(d) || std::abs(d) < TINT_THRESHOLD_CENTS) return plain_key_colour(black);
  // Full tint is reached at 50 cents. At +25 a white key has i = 0.5 and channels 255, 205 and
  // 127.
  const double i = std::min(std::abs(d) / 50.0, 1.0);
  if (d < 0) {
    return black ? hex({channel(20 * (1 - i)), channel(30 * (1 - i)), channel(60 + 195 * i)})
                 : hex({channel(255 * (1 - i)), channel(255 - 100 * i), 255});
  }
  return black ? hex({channel(60 + 195 * i), channel(20 * (1 - i)), channel(20 * (1 - i))})
               : hex({255, channel(255 - 100 * i), channel(255 * (1 - i))});
}

std::string temperament_tint(std::optional<double> deviation, bool black) {
  return deviation ? temperament_tint(*deviation, black) : plain_key_colour(black);
}

std::string slider_column_colour(double cents, bool highlighted) {
  if (!std::isfinite(cents)) cents = 0.0;
  const double v = std::clamp(cents, -KEY_COLOUR_LIMIT_CENTS, KEY_COLOUR_LIMIT_CENTS);
  const double a = std::abs(v);
  Rgb base = from_hex(SLIDER_ZERO);
  if (a >= SLIDER_COLOUR_THRESHOLD_CENTS) {
    const double s = slider_strength(a);
    base = v > 0 ? Rgb{towards(45, 255, s), towards(0, 85, s), towards(0, 85, s)}
                 : Rgb{towards(0, 85, s), towards(0, 125, s), towards(55, 255, s)};
  }
  if (!highlighted) return hex(base);
  const Rgb active = from_hex(SLIDER_ACTIVE);
  auto mix = [](int x, int target) { return channel(x + SLIDER_HIGHLIGHT_SHARE * (target - x)); };
  // For 5 cents, s is 0.133 and the base 73, 11, 11. Moving 40 % of the way to 153, 85, 0 gives
  // 105, 40, 6, which is "#692806".
  return hex({mix(base.r, active.r), mix(base.g, active.g), mix(base.b, active.b)});
}

}  // namespace talm
