#pragma once

#include <QColor>
#include <QPalette>
#include <QPixmap>

namespace sw {

// The checkbox images of the row tables: the symbols "checkmark.square.fill", "square" and
// "minus.square.fill", painted (not taken from the icon theme) so that they look the same on
// every desktop. An enabled checkbox is drawn in the accent colour, a disabled one in the
// secondary colour, each as a mark that reads on both row colours of the list (Colors::listMark):
// a dark scheme's accent may lie close to its base colours. Main thread only.
class CheckboxImages {
public:
    enum class State { checked, unchecked, mixed };

    // The image for `state`, `size` device-independent pixels square, for a list of `palette` (the
    // application's when not given).
    static QPixmap image(State state, bool enabled, int size, qreal devicePixelRatio = 1.0);
    static QPixmap image(State state, bool enabled, int size, qreal devicePixelRatio, const QPalette& palette);

    // The colour the image is drawn in: the accent colour when enabled, else the secondary one,
    // as a mark on the rows of a list of `palette`.
    static QColor color(bool enabled, const QPalette& palette);

    // The symbol name of the state.
    static const char* symbolName(State state);
};

} // namespace sw
