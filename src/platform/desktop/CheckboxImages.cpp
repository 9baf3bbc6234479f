#include "platform/desktop/CheckboxImages.h"

#include "platform/desktop/Colors.h"
#include "platform/desktop/Symbols.h"

#include <QString>

namespace sw {

const char* CheckboxImages::symbolName(State state)
{
    switch (state) {
    case State::checked:
        return "checkmark.square.fill";
    case State::unchecked:
        return "square";
    case State::mixed:
        return "minus.square.fill";
    }
    return "square";
}

QColor CheckboxImages::color(bool enabled)
{
    return enabled ? Colors::accent() : Colors::secondary();
}

QPixmap CheckboxImages::image(State state, bool enabled, int size, qreal devicePixelRatio)
{
    // Symbols paints the same glyphs; the painted form is used on purpose, never the theme's.
    return Symbols::paintedPixmap(QString::fromLatin1(symbolName(state)), color(enabled), size, devicePixelRatio);
}

} // namespace sw
