/*
 * Turns a checkbox state into a symbol and paints it through Symbols. The colour comes from
 * Colors::listMark: the accent colour when enabled, else the secondary colour, adjusted against
 * the list rows of the given palette or of the application palette.
 */
#include "platform/desktop/CheckboxImages.h"

#include "platform/desktop/Colors.h"
#include "platform/desktop/Symbols.h"

#include <QGuiApplication>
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
    // Reached only by a State value outside the three enumerators.
    return "square";
}

QColor CheckboxImages::color(bool enabled, const QPalette& palette)
{
    return Colors::listMark(enabled ? Colors::accent(palette) : Colors::secondary(palette), palette);
}

QPixmap CheckboxImages::image(State state, bool enabled, int size, qreal devicePixelRatio, const QPalette& palette)
{
    // Symbols paints the same glyphs; the painted form is used on purpose, never the theme's.
    return Symbols::paintedPixmap(QString::fromLatin1(symbolName(state)), color(enabled, palette), size, devicePixelRatio);
}

QPixmap CheckboxImages::image(State state, bool enabled, int size, qreal devicePixelRatio)
{
    return image(state, enabled, size, devicePixelRatio, QGuiApplication::palette());
}

} // namespace sw
