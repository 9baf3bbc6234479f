#pragma once

#include "scan/NamedColor.h"

#include <QColor>
#include <QPalette>

#include <initializer_list>

namespace sw {

// The toolkit's named colours as real colours. The system colours are fixed hues; `primary` is
// the palette's text colour and `secondary` its placeholder-text colour, so they follow the
// desktop's light or dark scheme. Main thread only (reads the application palette by default).
class Colors {
public:
    static QColor named(NamedColor color, const QPalette& palette);
    static QColor named(NamedColor color);

    // The system accent colour: the palette's highlight.
    static QColor accent(const QPalette& palette);
    static QColor accent();

    // The secondary text colour: the palette's placeholder-text colour.
    static QColor secondary(const QPalette& palette);
    static QColor secondary();

    // The secondary text colour where it reads on the palette's base colour at a contrast of at
    // least 4.5:1 (once laid over the base), else the palette's text colour: for a line that stands
    // alone on a list's background, such as an empty list's.
    static QColor readableSecondary(const QPalette& palette);

    // The contrast ratio of `foreground` laid over the opaque `background` (1 to 21), by the
    // relative luminance of the two.
    static double contrastRatio(const QColor& foreground, const QColor& background);

    // The least contrast a mark (a checkbox, a disclosure arrow, a symbol) needs against what it
    // is painted on, and the least a text needs.
    static constexpr double markContrast = 3.0;
    static constexpr double textContrast = 4.5;

    // `color` where it stands at `ratio` or more against every one of `backgrounds`; else `color`
    // blended towards `fallback` just as far as that takes, or `fallback` itself when no blend
    // does. The hue stays as far as the contrast allows.
    static QColor withContrast(const QColor& color, const QColor& fallback, std::initializer_list<QColor> backgrounds,
                               double ratio);

    // `color` for a mark, or a text, painted on the rows of a list of `palette`: at markContrast
    // (textContrast) against both its Base and its AlternateBase, blended towards its Text colour
    // where it is not.
    static QColor listMark(const QColor& color, const QPalette& palette);
    static QColor listText(const QColor& color, const QPalette& palette);

    // `color` for a mark, or a text, painted on the Window colour of `palette`, blended towards its
    // WindowText colour where it does not stand at markContrast (textContrast) against it.
    static QColor windowMark(const QColor& color, const QPalette& palette);
    static QColor windowText(const QColor& color, const QPalette& palette);
};

} // namespace sw
