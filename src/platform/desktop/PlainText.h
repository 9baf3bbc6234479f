#pragma once

#include <QString>

namespace sw {

// How names from the disk are shown to people. A file name may hold anything but "/" and NUL:
// markup, which a label or a tool tip would render, and bidirectional control characters, which
// would reorder what is shown around them (a name ending in U+202E "gpj.exe" would read "exe.jpg").
// Every list row, panel row, tool tip and alert shows names through these, and only for showing:
// the names themselves (paths on disk, what is cleaned) never change.

// `text` with each bidirectional control character (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069) written out as its escape ("\u202E"), so that it is seen and reorders nothing.
QString shownName(const QString& text);

// `text` as markup that shows it literally (after shownName): every character escaped, line
// breaks and runs of spaces kept. For labels and message boxes that take markup.
QString literalMarkup(const QString& text);

// `text` as a tool tip that shows it literally (after shownName): a text a tool tip would take for
// markup ("<h1>Big</h1>", "<a href=...>") is given as escaped markup that breaks lines only where
// the text does, any other as it is.
QString plainToolTip(const QString& text);


} // namespace sw
