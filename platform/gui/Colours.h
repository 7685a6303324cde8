#pragma once
// Colours that stay readable in any palette, light or dark: luminance and contrast as the
// accessibility guidelines define them (contrast from 1:1 to 21:1; 4.5:1 reads as body text).

#include <QColor>

namespace Colours {

inline constexpr double ReadableContrast = 4.5;

// The relative luminance, 0 for black to 1 for white.
double Luminance(const QColor& c);
double Contrast(const QColor& a, const QColor& b);
// `from` moved the fraction `t` (0 to 1) of the way to `to`.
QColor Mixed(const QColor& from, const QColor& to, double t);
// `text` moved as far towards `base` as it can go and still be read on it: 4.5:1, or, where the
// text itself has little more than that, 70% of its own contrast. A dimmed text that still reads.
QColor Dimmed(const QColor& text, const QColor& base);

} // namespace Colours
