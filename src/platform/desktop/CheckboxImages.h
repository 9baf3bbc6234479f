#pragma once

#include <QColor>
#include <QPixmap>

namespace sw {

// The checkbox images of the row tables: the symbols "checkmark.square.fill", "square" and
// "minus.square.fill", painted (not taken from the icon theme) so that they look the same on
// every desktop. An enabled checkbox is drawn in the accent colour, a disabled one in the
// secondary colour. Main thread only.
class CheckboxImages {
public:
    enum class State { checked, unchecked, mixed };

    // The image for `state`, `size` device-independent pixels square.
    static QPixmap image(State state, bool enabled, int size, qreal devicePixelRatio = 1.0);

    // The colour the image is drawn in: the accent colour when enabled, else the secondary one.
    static QColor color(bool enabled);

    // The symbol name of the state.
    static const char* symbolName(State state);
};

} // namespace sw
