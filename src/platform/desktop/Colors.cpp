#include "platform/desktop/Colors.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace sw {

QColor Colors::named(NamedColor color, const QPalette& palette)
{
    switch (color) {
    case NamedColor::blue:
        return QColor(0x00, 0x7a, 0xff);
    case NamedColor::orange:
        return QColor(0xff, 0x95, 0x00);
    case NamedColor::red:
        return QColor(0xff, 0x3b, 0x30);
    case NamedColor::purple:
        return QColor(0xaf, 0x52, 0xde);
    case NamedColor::indigo:
        return QColor(0x58, 0x56, 0xd6);
    case NamedColor::teal:
        return QColor(0x30, 0xb0, 0xc7);
    case NamedColor::pink:
        return QColor(0xff, 0x2d, 0x55);
    case NamedColor::mint:
        return QColor(0x00, 0xc7, 0xbe);
    case NamedColor::green:
        return QColor(0x34, 0xc7, 0x59);
    case NamedColor::cyan:
        return QColor(0x32, 0xad, 0xe6);
    case NamedColor::yellow:
        return QColor(0xff, 0xcc, 0x00);
    case NamedColor::brown:
        return QColor(0xa2, 0x84, 0x5e);
    case NamedColor::gray:
        return QColor(0x8e, 0x8e, 0x93);
    case NamedColor::primary:
        return palette.color(QPalette::Active, QPalette::WindowText);
    case NamedColor::secondary:
        return secondary(palette);
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor Colors::named(NamedColor color)
{
    return named(color, QGuiApplication::palette());
}

QColor Colors::accent(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor Colors::accent()
{
    return accent(QGuiApplication::palette());
}

QColor Colors::secondary(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::PlaceholderText);
}

QColor Colors::secondary()
{
    return secondary(QGuiApplication::palette());
}

namespace {

constexpr double readableContrast = 4.5;

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& color)
{
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// `foreground` laid over `background` by its alpha.
QColor over(const QColor& foreground, const QColor& background)
{
    const double alpha = foreground.alphaF();
    const auto mix = [alpha](double top, double bottom) { return top * alpha + bottom * (1 - alpha); };
    return QColor::fromRgbF(float(mix(foreground.redF(), background.redF())),
                            float(mix(foreground.greenF(), background.greenF())),
                            float(mix(foreground.blueF(), background.blueF())));
}

} // namespace

double Colors::contrastRatio(const QColor& foreground, const QColor& background)
{
    const double top = relativeLuminance(over(foreground, background));
    const double bottom = relativeLuminance(background);
    return (std::max(top, bottom) + 0.05) / (std::min(top, bottom) + 0.05);
}

QColor Colors::readableSecondary(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor secondaryText = secondary(palette);
    return contrastRatio(secondaryText, base) >= readableContrast ? secondaryText
                                                                  : palette.color(QPalette::Active, QPalette::Text);
}

} // namespace sw
