/*
 * Measures how far two colours stand apart in brightness and uses that to fade a text towards its
 * background while it stays legible.
 */
#include "platform/gui/Colours.h"

#include <algorithm>
#include <cmath>

namespace Colours {

double Luminance(const QColor& c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Mixed(const QColor& from, const QColor& to, double t) {
    auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()));
}

QColor Dimmed(const QColor& text, const QColor& base) {
    // Text at 10:1 must keep 4.5, text at 5:1 only 3.5.
    const double least = std::min(ReadableContrast, 0.7 * Contrast(text, base));
    // Starts halfway and backs off in steps of 0.05, so the first mix that passes is the most
    // faded of those tried.
    for (double t = 0.5; t > 0; t -= 0.05) {
        const QColor c = Mixed(text, base, t);
        if (Contrast(c, base) >= least) return c;
    }
    return text;
}

} // namespace Colours
