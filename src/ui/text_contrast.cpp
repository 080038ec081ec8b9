/*
 * Measures contrast from linearised sRGB channels and picks a text colour by it.
 */
#include "ui/text_contrast.h"

#include <algorithm>
#include <cmath>

#include "ui/theme.h"

namespace talm {
namespace {

// Undoes the sRGB curve, which is a straight line near black and a power above.
double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double relative_luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrast_ratio(const QColor& a, const QColor& b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable_text_on(const QColor& background) {
  const QColor theme_text(QUILL_TEXT_DARKBG);
  if (contrast_ratio(theme_text, background) >= MIN_TEXT_CONTRAST) return theme_text;
  const QColor black(Qt::black);
  const QColor white(Qt::white);
  // On #ff5555 beige reaches about 1.6, black 6.7 and white 3.1, so black is returned; a tie goes
  // to black too.
  return contrast_ratio(black, background) >= contrast_ratio(white, background) ? black : white;
}

}  // namespace talm
