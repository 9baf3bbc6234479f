#include "platform/desktop/Colors.h"

#include <QGuiApplication>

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

QColor Colors::underPageBackground(const QPalette& palette)
{
    const bool dark = palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
    return dark ? QColor(0x28, 0x28, 0x28) : QColor(0x96, 0x96, 0x96);
}

} // namespace sw
