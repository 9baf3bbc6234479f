#pragma once

#include "platform/Text.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sw {

// Reading what command-line tools print. Every helper is a pure function of its arguments.

// The text of the file at `path` when it is a regular file (after links) of at most `maxBytes`
// and valid UTF-8; absent otherwise. A pipe or a huge file never blocks or fills memory.
std::optional<QString> readSmallTextFile(const QString& path, qint64 maxBytes);

// Whether `c` is blank within a line: the tab or a Unicode space separator (category Zs). Line
// breaks are not blank here.
bool isBlankCharacter(QChar c);

// Whether `c` is blank or a line break (U+000A..U+000D, U+0085, U+2028, U+2029).
bool isBlankOrLineBreak(QChar c);

// `text` without blank characters (isBlankCharacter) at either end; line breaks stay.
QString trimmedOfBlanks(const QString& text);

// `text` without blank characters and line breaks (isBlankOrLineBreak) at either end.
QString trimmedOfBlanksAndLineBreaks(const QString& text);

// `text` without apostrophes and double quotes at either end.
QString trimmedOfQuotes(const QString& text);

// The pieces of `text` between line feeds, empty pieces dropped, in order. A carriage return
// followed by a line feed is one character of text and does not split it, so output with CR LF
// line ends stays in one piece.
QStringList splitAtLineFeeds(const QString& text);

// The lines of a tool's output: splitAtLineFeeds(), each piece trimmed of blanks, pieces that
// end up empty dropped. "a\n\n  b \n" gives "a", "b".
QStringList outputLines(const QString& text);

// Sorts `texts` ascending in plain text order (code points after canonical composition, no locale);
// equal texts keep their order.
void sortInPlainTextOrder(QStringList& texts);

} // namespace sw
