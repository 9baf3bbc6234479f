/*
 * Splits text at separator characters, walking user-perceived characters so that a separator is
 * never cut apart. Both public splitters share one loop and differ only in the predicate they
 * pass.
 */
#include "scan/TextSplitting.h"

#include "platform/Text.h"

namespace sw {

namespace {

template <typename IsSeparator>
QStringList splitCharacters(const QString& text, int maxSplits, bool omittingEmpty,
                            IsSeparator isSeparator)
{
    QStringList pieces;
    qsizetype start = 0;
    // Adds text[start, end) as a piece unless it is an empty one to be dropped; tells whether it
    // added one, because only added pieces count toward the limit.
    const auto append = [&](qsizetype end) {
        if (start == end && omittingEmpty)
            return false;
        pieces.append(text.sliced(start, end - start));
        return true;
    };

    // With no splits allowed or no text, the result is the whole text, or nothing when the text is
    // empty and empties are dropped.
    if (maxSplits == 0 || text.isEmpty()) {
        append(text.size());
        return pieces;
    }

    const QStringView whole(text);
    for (const QStringView character : userPerceivedCharacters(whole)) {
        if (!isSeparator(character))
            continue;
        // The character is a view into the text, so its offset from the start is its position in
        // code units.
        const qsizetype position = character.data() - whole.data();
        const bool didAppend = append(position);
        start = position + character.size();
        // A negative limit never equals the piece count, so it never stops the loop.
        if (didAppend && pieces.size() == maxSplits)
            break;
    }
    // This is the tail after the last separator, or the rest of the text once the limit is
    // reached; an empty tail is kept only when empties are.
    if (start != text.size() || !omittingEmpty)
        pieces.append(text.sliced(start));
    return pieces;
}

bool isLineBreak(QStringView character)
{
    const char32_t c = firstCodePoint(character);
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

} // namespace

QStringList splitAlphanumericRuns(const QString& text, int maxSplits, bool omittingEmpty)
{
    return splitCharacters(text, maxSplits, omittingEmpty,
                           [](QStringView character) { return !isLetterOrNumber(character); });
}

QStringList splitLines(const QString& text, int maxSplits, bool omittingEmpty)
{
    return splitCharacters(text, maxSplits, omittingEmpty, isLineBreak);
}

} // namespace sw
