#pragma once

#include "scan/NamedColor.h"

#include <QColor>
#include <QPalette>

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
};

} // namespace sw
