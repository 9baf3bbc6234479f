/*
 * Helpers for reading tool output and small text files. The blank and line-break tests feed the
 * trimming functions, and outputLines combines trimming with splitAtLineFeeds to turn raw output
 * into non-empty trimmed lines.
 */
#include "analysis/ToolOutputText.h"

#include "platform/Context.h"
#include "platform/Text.h"

#include <algorithm>

namespace sw {

bool isBlankCharacter(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isBlankOrLineBreak(QChar c)
{
    const char16_t code = c.unicode();
    // 0x0A to 0x0D covers line feed, vertical tab, form feed and carriage return, 0x85 is next
    // line, and 0x2028 and 0x2029 are the line and paragraph separators.
    return isBlankCharacter(c) || (code >= 0x0A && code <= 0x0D) || code == 0x85 || code == 0x2028
        || code == 0x2029;
}

QString trimmedOfBlanks(const QString& text)
{
    return trimmedBy(text, isBlankCharacter);
}

QString trimmedOfBlanksAndLineBreaks(const QString& text)
{
    return trimmedBy(text, isBlankOrLineBreak);
}

QString trimmedOfQuotes(const QString& text)
{
    return trimmedBy(text, [](QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('"'); });
}

QStringList splitAtLineFeeds(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    // Example: "a\r\nb\nc" yields "a\r\nb" and "c", because a line feed right after a carriage
    // return is skipped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\n'))
            continue;
        // CR LF is a single character of the text: it is not a line feed.
        if (i > 0 && text[i - 1] == QLatin1Char('\r'))
            continue;
        // Testing i > start drops empty pieces, so "a\n\nb" gives "a" and "b", while start still
        // moves past every line feed.
        if (i > start)
            pieces.append(text.mid(start, i - start));
        start = i + 1;
    }
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

QStringList outputLines(const QString& text)
{
    QStringList lines;
    for (const QString& piece : splitAtLineFeeds(text)) {
        QString line = trimmedOfBlanks(piece);
        if (!line.isEmpty())
            lines.append(std::move(line));
    }
    return lines;
}

void sortInPlainTextOrder(QStringList& texts)
{
    // A stable sort keeps texts that compare equal in their original order.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString& a, const QString& b) { return plainTextCompare(a, b) < 0; });
}

std::optional<QString> readSmallTextFile(const QString& path, qint64 maxBytes)
{
    const FileSystem& fileSystem = Context::fileSystem();
    const Result<FileStatus> entry = fileSystem.status(path);
    // The status check rejects pipes and oversized files before any read, so the read never waits
    // on a pipe and never takes more than maxBytes + 1 bytes.
    if (!entry || entry->type != FileType::regular || entry->size > maxBytes)
        return std::nullopt;
    // One byte more than allowed tells a file that grew since its status was read.
    const Result<QByteArray> bytes = fileSystem.readFile(path, maxBytes + 1);
    if (!bytes || bytes->size() > maxBytes)
        return std::nullopt;
    // Bytes that are not valid UTF-8 give absent rather than a partly decoded text.
    return decodeStrictUtf8(*bytes);
}

} // namespace sw
