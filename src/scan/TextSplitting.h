#pragma once

#include <QString>
#include <QStringList>

namespace sw {

// Both splitters walk `text` by user-perceived characters and split it at separator characters,
// like a general split by a character predicate:
// - a separator ends the current piece and is itself dropped;
// - with `omittingEmpty`, empty pieces (between adjacent separators or at either end) are
//   dropped, and they don't count toward `maxSplits`;
// - after `maxSplits` pieces have been split off (any negative value means no limit), the rest
//   of the text, separators included, becomes the last piece as it is;
// - a `maxSplits` of 0 gives the whole text as the only piece;
// - empty text gives no pieces, or one empty piece when empties are kept.

// Splits at every character whose first code point is not a letter or number, leaving the runs
// of letters and digits: "com.my-app_2.helper" -> ["com", "my", "app", "2", "helper"].
QStringList splitAlphanumericRuns(const QString& text, int maxSplits = -1,
                                  bool omittingEmpty = true);

// Splits at line breaks: a character whose first code point is U+000A..U+000D, U+0085, U+2028 or
// U+2029. "\r\n" is a single character, so it makes a single break.
QStringList splitLines(const QString& text, int maxSplits = -1, bool omittingEmpty = true);

} // namespace sw
