#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace sw {

// The system symbols that rows and buttons name ("folder.fill", "magnifyingglass", ...), drawn
// from the freedesktop icon theme (Adwaita unless the desktop set another theme) and tinted with
// the caller's colour. Every known symbol also has a painted glyph, used when the theme lacks
// its icon. Main thread only (pixmaps and the icon theme belong to the GUI thread).
class Symbols {
public:
    // Whether the program knows a symbol of this name. Answered from the program's own table, so
    // the answer is the same on every desktop.
    static bool hasSymbol(const QString& name);

    // Every symbol name the program knows, sorted.
    static QStringList names();

    // The symbol `name` in `color`, `size` device-independent pixels square at `devicePixelRatio`;
    // a null pixmap for a name hasSymbol() does not know. Cached.
    static QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);

    // The freedesktop icon the symbol is looked up as; empty for unknown names and for symbols
    // that are only ever painted.
    static QString themeIconName(const QString& name);

    // The painted glyph of the symbol, ignoring the theme; null for unknown names. Cached.
    static QPixmap paintedPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);

    // Makes sure an icon theme is in force: Adwaita when the desktop set none, Adwaita as the
    // fallback theme, and the desktop's icon folders (XDG data folders) searched even where the
    // platform plugin names none. Called by pixmap(); start-up may call it early.
    static void ensureIconTheme();
};

} // namespace sw
