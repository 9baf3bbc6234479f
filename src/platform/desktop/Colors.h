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

    // The background under a page of content (AppKit's under-page background): a mid grey under a
    // light scheme, a near black under a dark one, decided by the palette's window colour.
    static QColor underPageBackground(const QPalette& palette);
};

} // namespace sw
