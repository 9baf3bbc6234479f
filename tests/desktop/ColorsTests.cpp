// Contrast of text on its background, and the secondary colour a line standing alone on a list
// takes.
#include "platform/desktop/Colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sw {
namespace {

TEST(Colors, ContrastRatioFollowsTheRelativeLuminanceOfBothColours)
{
    struct Case {
        QColor foreground;
        QColor background;
        double ratio;
    };
    for (const Case& c : std::vector<Case>{
             {Qt::black, Qt::white, 21.0},
             {Qt::white, Qt::black, 21.0},
             {QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77), 1.0},
             // The lightest grey that reads on white at 4.5:1, and the one just lighter.
             {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
             {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
             // The old empty list: #4B4B4B on #969696.
             {QColor(0x4b, 0x4b, 0x4b), QColor(0x96, 0x96, 0x96), 2.95},
             // A translucent colour counts as laid over the background: black at 128/255 on white is #7F7F7F.
             {QColor(0, 0, 0, 128), Qt::white, 4.00},
             {QColor(0x7f, 0x7f, 0x7f), Qt::white, 4.00},
             {QColor(0, 0, 0, 0), Qt::white, 1.0},
         }) {
        SCOPED_TRACE(c.foreground.name(QColor::HexArgb).toStdString() + " on " + c.background.name().toStdString());
        EXPECT_NEAR(Colors::contrastRatio(c.foreground, c.background), c.ratio, 0.01);
    }
}

TEST(Colors, TheReadableSecondaryColourIsThePlaceholderOnlyWhenItReads)
{
    struct Case {
        const char* what;
        QColor base;
        QColor text;
        QColor placeholder;
        QColor expected;
    };
    const QColor darkText(0x20, 0x20, 0x20);
    for (const Case& c : std::vector<Case>{
             {"a dark enough placeholder", Qt::white, darkText, QColor(0x60, 0x60, 0x60), QColor(0x60, 0x60, 0x60)},
             {"a faint placeholder", Qt::white, darkText, QColor(0xa0, 0xa0, 0xa0), darkText},
             {"a translucent placeholder", Qt::white, darkText, QColor(0, 0, 0, 128), darkText},
             {"a dark scheme", QColor(0x1e, 0x1e, 0x1e), Qt::white, QColor(0x9a, 0x9a, 0x9a), QColor(0x9a, 0x9a, 0x9a)},
             {"a dark scheme's faint placeholder", QColor(0x1e, 0x1e, 0x1e), Qt::white, QColor(0x50, 0x50, 0x50), Qt::white},
         }) {
        SCOPED_TRACE(c.what);
        QPalette palette;
        palette.setColor(QPalette::Base, c.base);
        palette.setColor(QPalette::Text, c.text);
        palette.setColor(QPalette::PlaceholderText, c.placeholder);
        EXPECT_EQ(Colors::readableSecondary(palette), c.expected);
    }
}

// A colour that reads keeps itself; one that does not is blended towards the fallback only as far
// as it must, so it keeps what it can of its hue; where no blend reads, the fallback.
TEST(Colors, WithContrastBlendsTowardsTheFallbackOnlyAsFarAsItMust)
{
    struct Case {
        const char* what;
        QColor color;
        QColor fallback;
        std::vector<QColor> backgrounds;
        double ratio;
        bool kept;
        bool isFallback;
    };
    const QColor darkBase(0x3d, 0x3d, 0x3d);
    const QColor darkAlternate(0x5c, 0x5b, 0x5a);
    const QColor darkAccent(0x12, 0x60, 0x8a);
    for (const Case& c : std::vector<Case>{
             {"Fusion's accent on a light list", QColor(0x30, 0x8c, 0xc6), Qt::black, {Qt::white, QColor(0xf7, 0xf7, 0xf7)}, 3, true, false},
             {"a dark scheme's accent on both its row colours", darkAccent, Qt::white, {darkBase, darkAlternate}, 3, false, false},
             {"yellow on white", QColor(0xff, 0xcc, 0x00), Qt::black, {Qt::white}, 3, false, false},
             {"a translucent text on a dark list", QColor(255, 255, 255, 0x8f), Qt::white, {darkBase, darkAlternate}, 4.5, false, false},
             {"nothing reads: the fallback", Qt::gray, Qt::gray, {Qt::gray}, 3, false, true},
         }) {
        SCOPED_TRACE(c.what);
        const auto all = [&](double ratio, const QColor& colour) {
            return std::all_of(c.backgrounds.begin(), c.backgrounds.end(),
                               [&](const QColor& background) { return Colors::contrastRatio(colour, background) >= ratio; });
        };
        QColor found;
        switch (c.backgrounds.size()) {
        case 1:
            found = Colors::withContrast(c.color, c.fallback, {c.backgrounds[0]}, c.ratio);
            break;
        default:
            found = Colors::withContrast(c.color, c.fallback, {c.backgrounds[0], c.backgrounds[1]}, c.ratio);
            break;
        }
        if (c.kept) {
            EXPECT_EQ(found, c.color);
            continue;
        }
        if (c.isFallback) {
            EXPECT_EQ(found, c.fallback);
            continue;
        }
        EXPECT_TRUE(all(c.ratio, found)) << found.name(QColor::HexArgb).toStdString();
        EXPECT_NE(found, c.fallback) << "blended, not replaced";
        // Hardly more than needed: a blend a little less far does not read.
        const QColor nearer = QColor::fromRgbF(float(found.redF() + (c.color.redF() - found.redF()) * 0.2),
                                               float(found.greenF() + (c.color.greenF() - found.greenF()) * 0.2),
                                               float(found.blueF() + (c.color.blueF() - found.blueF()) * 0.2),
                                               float(found.alphaF() + (c.color.alphaF() - found.alphaF()) * 0.2));
        EXPECT_FALSE(all(c.ratio, nearer)) << nearer.name(QColor::HexArgb).toStdString();
    }

    // The list's forms: against Base and AlternateBase, towards Text.
    QPalette dark;
    dark.setColor(QPalette::Base, darkBase);
    dark.setColor(QPalette::AlternateBase, darkAlternate);
    dark.setColor(QPalette::Text, Qt::white);
    for (const QColor& background : {darkBase, darkAlternate}) {
        EXPECT_GE(Colors::contrastRatio(Colors::listMark(darkAccent, dark), background), Colors::markContrast);
        EXPECT_GE(Colors::contrastRatio(Colors::listText(QColor(255, 255, 255, 0x8f), dark), background), Colors::textContrast);
    }
}

} // namespace
} // namespace sw
