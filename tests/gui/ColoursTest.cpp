#include "platform/gui/Colours.h"

#include <gtest/gtest.h>

// The contrast ratios the accessibility guidelines give for known pairs.
TEST(Colours, ContrastOfKnownPairs) {
    const struct {
        QColor a, b;
        double ratio;
    } rows[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::black, 21.0},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
        {QColor(0x12, 0x34, 0x56), QColor(0x12, 0x34, 0x56), 1.0},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(Colours::Contrast(r.a, r.b), r.ratio, 0.01) << r.a.name().toStdString();
}

// A dimmed text is dimmer than the text and still reads: 4.5:1 where the text has room for it,
// else 70% of the text's own contrast.
TEST(Colours, DimmedTextStillReads) {
    const struct {
        QColor text, base;
        double least;
    } rows[] = {
        {Qt::black, Qt::white, 4.5},
        {Qt::white, QColor(0x2A, 0x2A, 0x2A), 4.5},
        {QColor(0x83, 0x94, 0x96), QColor(0x00, 0x2B, 0x36), 3.0},
    };
    for (const auto& r : rows) {
        const QColor dim = Colours::Dimmed(r.text, r.base);
        EXPECT_GE(Colours::Contrast(dim, r.base), r.least) << r.text.name().toStdString();
        EXPECT_LT(Colours::Contrast(dim, r.base), Colours::Contrast(r.text, r.base) * 0.85)
            << r.text.name().toStdString();
    }
}
