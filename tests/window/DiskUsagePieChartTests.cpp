/*
 * Tests for DiskUsagePieChart in three tables of cases: the static percentUsed rounding, the
 * accessible name and value text that follow setUsage, and the painted wedge, sampled at one pixel
 * in each quadrant of a 100 by 100 grab. The pixel test relies on isAccent to tell the
 * accent-coloured wedge from the grey disc behind it.
 */
#include "platform/desktop/Colors.h"
#include "window/DiskUsagePieChart.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>

#include <limits>

namespace sw {
namespace {

TEST(DiskUsagePieChart, PercentUsedRoundsHalvesAwayFromZero)
{
    struct Case {
        qint64 used;
        qint64 free;
        qint64 percent;
    };
    // Adding used and free here would overflow qint64, so the expected 50 holds only if
    // percentUsed reaches the ratio without forming that sum.
    const qint64 huge = std::numeric_limits<qint64>::max();
    // Worked halves: 1 of 200 is 0.5% and rounds up to 1; 1 of 400 is 0.25% and gives 0; 3 of 200
    // is 1.5% and gives 2. A total of 0, including -5 used against 5 free, yields 0 rather than a
    // division by zero.
    for (const Case& c : {Case{0, 100, 0}, Case{100, 0, 100}, Case{0, 0, 0}, Case{1, 199, 1}, Case{1, 399, 0},
                          Case{3, 197, 2}, Case{25, 75, 25}, Case{huge, huge, 50}, Case{-5, 5, 0}}) {
        EXPECT_EQ(DiskUsagePieChart::percentUsed(c.used, c.free), c.percent) << c.used << " " << c.free;
    }
}

TEST(DiskUsagePieChart, AccessibilityTellsNameAndValue)
{
    DiskUsagePieChart chart;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&chart);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Disk usage"));
    struct Case {
        qint64 used;
        qint64 free;
        const char* value;
    };
    // 1 used of 3 in all is 33.3%, which the value text shows as 33.
    for (const Case& c : {Case{0, 500, "0 percent used"}, Case{500, 0, "100 percent used"}, Case{0, 0, "0 percent used"},
                          Case{1, 2, "33 percent used"}}) {
        chart.setUsage(c.used, c.free);
        EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromLatin1(c.value));
    }
}

// Whether the pixel is (close to) the accent colour.
bool isAccent(const QImage& image, int x, int y)
{
    // pixelColor needs a format with alpha, which the caller ensures by converting the grab to
    // ARGB32.
    const QColor pixel = image.pixelColor(x, y);
    const QColor accent = Colors::accent();
    // A pixel counts as accent only when fully opaque and within 6 of the accent colour, summed
    // over the red, green and blue differences, which allows for small rounding in the painted
    // colour.
    return pixel.alpha() == 255 && std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
                                           std::abs(pixel.blue() - accent.blue()) <= 6;
}

TEST(DiskUsagePieChart, TheUsedWedgeGrowsClockwiseFromTheTop)
{
    DiskUsagePieChart chart;
    // At 100 by 100 the sample points at 30 and 70 lie 20 pixels from the centre, inside each
    // quadrant of the pie.
    chart.resize(100, 100);
    struct Case {
        qint64 used;
        qint64 free;
        bool upperRight, lowerRight, lowerLeft, upperLeft;
    };
    // Measured clockwise from the top, the samples lie at 45, 135, 225 and 315 degrees. At 25% the
    // wedge ends at 90 degrees and covers only the upper right; at 60% it ends at 216 degrees and
    // covers the two right samples but stops short of the lower left at 225.
    for (const Case& c : {Case{25, 75, true, false, false, false}, Case{60, 40, true, true, false, false},
                          Case{0, 100, false, false, false, false}, Case{100, 0, true, true, true, true},
                          Case{0, 0, false, false, false, false}}) {
        chart.setUsage(c.used, c.free);
        const QImage image = chart.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(100, 100));
        SCOPED_TRACE(testing::Message() << c.used << " " << c.free);
        EXPECT_EQ(isAccent(image, 70, 30), c.upperRight);
        EXPECT_EQ(isAccent(image, 70, 70), c.lowerRight);
        EXPECT_EQ(isAccent(image, 30, 70), c.lowerLeft);
        EXPECT_EQ(isAccent(image, 30, 30), c.upperLeft);
        // The grey disc is drawn where the wedge is not.
        if (!c.upperLeft) {
            // Where the wedge is absent the disc is still painted, so the pixel is not
            // transparent.
            EXPECT_GT(image.pixelColor(30, 30).alpha(), 0);
        }
    }
}

} // namespace
} // namespace sw
