#include "platform/desktop/Colors.h"

#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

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

namespace {

// The colour a `fraction` of the way from `from` to `to`, alpha included.
QColor blend(const QColor& from, const QColor& to, double fraction)
{
    const auto mix = [fraction](double a, double b) { return float(a + (b - a) * fraction); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

} // namespace

QColor Colors::withContrast(const QColor& color, const QColor& fallback, std::initializer_list<QColor> backgrounds,
                            double ratio)
{
    if (std::all_of(backgrounds.begin(), backgrounds.end(),
                    [&](const QColor& background) { return contrastRatio(color, background) >= ratio; }))
        return color;
    // A blend is aimed a little higher: painting it rounds each channel (and the blending of a
    // translucent colour) to 8 bits, which may take a hundredth off.
    const double aim = ratio + 0.05;
    const auto stands = [&backgrounds, aim](const QColor& candidate) {
        return std::all_of(backgrounds.begin(), backgrounds.end(),
                           [&](const QColor& background) { return contrastRatio(candidate, background) >= aim; });
    };
    if (!stands(fallback))
        return fallback;
    // Bisect between a blend that does not stand and one that does (the fallback), for a blend
    // close to the colour.
    double low = 0;
    double high = 1;
    for (int step = 0; step < 16; ++step) {
        const double middle = (low + high) / 2;
        (stands(blend(color, fallback, middle)) ? high : low) = middle;
    }
    QColor found = blend(color, fallback, high);
    // Rounding to the colour's channels may take a hair off the contrast: step on until it stands.
    for (double fraction = high; !stands(found) && fraction < 1;) {
        fraction = std::min(1.0, fraction + 1.0 / 256);
        found = blend(color, fallback, fraction);
    }
    return found;
}

namespace {

// `color` at `ratio` against both row colours of a list of `palette`. Lists ask for the same few
// colours for every cell they paint, so the answers are remembered (main thread only, as all of
// this class), by the colours they were made from.
QColor onListRows(const QColor& color, const QPalette& palette, double ratio)
{
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor alternate = palette.color(QPalette::Active, QPalette::AlternateBase);
    using Key = std::array<quint64, 5>;
    static std::map<Key, QColor> remembered;
    const Key key{color.rgba64(), text.rgba64(), base.rgba64(), alternate.rgba64(), quint64(ratio * 1000)};
    if (const auto found = remembered.find(key); found != remembered.end())
        return found->second;
    // A bound, should palettes keep changing.
    if (remembered.size() >= 1024)
        remembered.clear();
    const QColor answer = Colors::withContrast(color, text, {base, alternate}, ratio);
    remembered.emplace(key, answer);
    return answer;
}

// `color` made to read at `ratio` on the window colour of `palette` (see Colors::windowText()).
QColor onWindow(const QColor& color, const QPalette& palette, double ratio)
{
    return Colors::withContrast(color, palette.color(QPalette::Active, QPalette::WindowText),
                                {palette.color(QPalette::Active, QPalette::Window)}, ratio);
}

} // namespace

QColor Colors::listMark(const QColor& color, const QPalette& palette)
{
    return onListRows(color, palette, markContrast);
}

QColor Colors::listText(const QColor& color, const QPalette& palette)
{
    return onListRows(color, palette, textContrast);
}

QColor Colors::windowMark(const QColor& color, const QPalette& palette)
{
    return onWindow(color, palette, markContrast);
}

QColor Colors::windowText(const QColor& color, const QPalette& palette)
{
    return onWindow(color, palette, textContrast);
}

QColor Colors::readableSecondary(const QPalette& palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor secondaryText = secondary(palette);
    return contrastRatio(secondaryText, base) >= textContrast ? secondaryText
                                                                  : palette.color(QPalette::Active, QPalette::Text);
}

} // namespace sw
