/*
 * Tests the desktop icon and colour helpers. Symbols knows a fixed set of names and returns a null
 * pixmap for any other; it uses a theme icon where one is mapped, paints its own glyph otherwise,
 * and tints both in the colour asked for. Colors reads the accent, secondary and primary colours
 * from a palette. CheckboxImages draws each state in the accent colour when enabled and in the
 * secondary colour when not.
 */
#include "platform/desktop/CheckboxImages.h"
#include "platform/desktop/Colors.h"
#include "platform/desktop/Symbols.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>

#include <cstdlib>

namespace sw {
namespace {

// The colour of the pixel at the centre of `pixmap`, or of the first fully drawn pixel when the
// centre is empty.
QColor drawnColour(const QPixmap& pixmap)
{
    // ARGB32 keeps the colour channels unpremultiplied, so a fully opaque pixel reads back as the
    // exact tint. The scan runs row by row from the top left and returns an invalid colour when no
    // pixel is fully opaque.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.alpha() == 255)
                return colour;
        }
    }
    return {};
}

TEST(Symbols, KnowsTheSymbolsOfTheRowsAndButtonsAndNothingElse)
{
    for (const char* name : {"folder.fill", "folder", "doc", "doc.text.fill", "shippingbox.fill", "hammer.fill",
                             "terminal.fill", "app.fill", "magnifyingglass", "lock.shield.fill", "checkmark.square.fill",
                             "square", "minus.square.fill", "waveform.path.ecg", "trash.fill", "puzzlepiece.extension.fill",
                             "iphone", "iphone.slash", "iphone.badge.play", "clock.arrow.circlepath", "globe",
                             "sparkles", "circle.fill", "folder.badge.minus", "scroll.fill", "bolt.fill",
                             "gearshape.2.fill", "gearshape.fill", "archivebox.fill"})
        EXPECT_TRUE(Symbols::hasSymbol(QString::fromLatin1(name))) << name;
    // Lookups are exact: case matters, a trailing space isn't trimmed and an empty name is
    // unknown.
    for (const char* name : {"", "no.such.symbol", "Folder.fill", "folder.fill "})
        EXPECT_FALSE(Symbols::hasSymbol(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), Qt::red, 16).isNull());
}

TEST(Symbols, EveryThemeIconOfTheTableExistsInAdwaitaAndEverySymbolPaints)
{
    // The theme must be set up before QIcon::hasThemeIcon is asked about its names.
    Symbols::ensureIconTheme();
    ASSERT_GE(Symbols::names().size(), 50);
    for (const QString& name : Symbols::names()) {
        const QString theme = Symbols::themeIconName(name);
        // An empty theme name means the symbol has no theme icon, but it still has to paint.
        if (!theme.isEmpty()) {
            EXPECT_TRUE(QIcon::hasThemeIcon(theme)) << name.toStdString() << " -> " << theme.toStdString();
        }
        const QImage painted = Symbols::paintedPixmap(name, Qt::blue, 16).toImage();
        int drawn = 0;
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x)
                drawn += painted.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        }
        // More than ten drawn pixels in a 16 by 16 image rules out a blank or nearly blank glyph.
        EXPECT_GT(drawn, 10) << name.toStdString();
    }
}

TEST(Symbols, ThemeIconsAndPaintedGlyphsAreTintedWithTheRowColour)
{
    const QColor pink(0xff, 0x2d, 0x55);
    // "folder.fill" comes from the theme, "waveform.path.ecg" is only ever painted.
    for (const char* name : {"folder.fill", "waveform.path.ecg"}) {
        const QPixmap pixmap = Symbols::pixmap(QString::fromLatin1(name), pink, 16);
        ASSERT_FALSE(pixmap.isNull()) << name;
        EXPECT_EQ(pixmap.size(), QSize(16, 16));
        // rgb() drops alpha, so only the colour of the first opaque pixel is compared.
        EXPECT_EQ(drawnColour(pixmap).rgb(), pink.rgb()) << name;
    }
    // The theme's folder, not the painted one.
    EXPECT_NE(Symbols::pixmap(QStringLiteral("folder.fill"), pink, 16).toImage(),
              Symbols::paintedPixmap(QStringLiteral("folder.fill"), pink, 16).toImage());
    const QPixmap painted = Symbols::paintedPixmap(QStringLiteral("folder.fill"), pink, 32, 2.0);
    // A 32-point glyph at ratio 2.0 is 64 by 64 device pixels, marked with its ratio so that it
    // still lays out at 32.
    EXPECT_EQ(painted.size(), QSize(64, 64));
    EXPECT_EQ(painted.devicePixelRatio(), 2.0);
    EXPECT_EQ(drawnColour(painted).rgb(), pink.rgb());
}

TEST(Colors, AccentAndSecondaryFollowThePalette)
{
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(1, 2, 3));
    palette.setColor(QPalette::PlaceholderText, QColor(4, 5, 6));
    palette.setColor(QPalette::WindowText, QColor(7, 8, 9));
    EXPECT_EQ(Colors::accent(palette), QColor(1, 2, 3));
    EXPECT_EQ(Colors::secondary(palette), QColor(4, 5, 6));
    EXPECT_EQ(Colors::named(NamedColor::secondary, palette), QColor(4, 5, 6));
    EXPECT_EQ(Colors::named(NamedColor::primary, palette), QColor(7, 8, 9));
    // Blue is a fixed colour and is not read from the palette.
    EXPECT_EQ(Colors::named(NamedColor::blue, palette), QColor(0x00, 0x7a, 0xff));
    // Without a palette, accent reads the application's palette.
    EXPECT_EQ(Colors::accent(), QApplication::palette().color(QPalette::Highlight));
}

TEST(CheckboxImages, StatesAreDrawnInTheAccentColourWhenEnabledElseInTheSecondaryColour)
{
    struct Case {
        CheckboxImages::State state;
        bool filledCentre;
    };
    for (const Case& c : {Case{CheckboxImages::State::checked, true}, Case{CheckboxImages::State::mixed, true},
                          Case{CheckboxImages::State::unchecked, false}}) {
        for (bool enabled : {true, false}) {
            const QImage image = CheckboxImages::image(c.state, enabled, 16).toImage().convertToFormat(QImage::Format_ARGB32);
            const QColor expected = enabled ? Colors::accent() : Colors::secondary();
            // The frame's left edge, half-way down, is drawn in the checkbox colour in every state.
            const QColor edge = image.pixelColor(2, 8);
            EXPECT_GT(edge.alpha(), 0);
            // The edge may differ from the expected colour by a summed channel distance of at most
            // 6: for example, (12,18,32) against (10,20,30) gives 2+2+2 = 6 and passes.
            EXPECT_LE(std::abs(edge.red() - expected.red()) + std::abs(edge.green() - expected.green()) +
                          std::abs(edge.blue() - expected.blue()),
                      6)
                << int(c.state) << enabled;
            // Checked and mixed fill the box (with a white mark in the middle); unchecked leaves
            // it empty.
            const QColor inside = image.pixelColor(4, 4);
            EXPECT_EQ(inside.alpha() > 0, c.filledCentre) << int(c.state) << enabled;
        }
    }
}

} // namespace
} // namespace sw
