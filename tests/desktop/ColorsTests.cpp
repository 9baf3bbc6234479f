// Contrast of text on its background, and the secondary colour a line standing alone on a list
// takes.
#include "platform/desktop/Colors.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace sw
