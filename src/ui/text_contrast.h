// Text that stays readable on the colours the colour laws paint: the slider
// columns, the keys and the relay lamps. Contrast is the ratio of relative
// luminances (each plus 0.05) of the lighter and the darker colour; 4.5 is
// the least that small text needs.
//
//   readable_text_on(QColor("#ff5555"))   // black: beige on bright red is not
#pragma once

#include <QColor>

namespace talm {

inline constexpr double MIN_TEXT_CONTRAST = 4.5;

// 0 for black, 1 for white.
double relative_luminance(const QColor& colour);
// 1 (equal) to 21 (black on white); the order of the two does not matter.
double contrast_ratio(const QColor& a, const QColor& b);
// The theme's text colour where it is readable on `background`, else black
// or white, whichever stands out more (one of them always reaches 4.5).
QColor readable_text_on(const QColor& background);

}  // namespace talm
