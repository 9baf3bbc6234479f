#include "platform/desktop/PlainText.h"

#include <QTextDocument>

namespace sw {

namespace {

bool isBidirectionalControl(char16_t unit)
{
    return unit == 0x061C || unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E)
        || (unit >= 0x2066 && unit <= 0x2069);
}

} // namespace

QString shownName(const QString& text)
{
    // All of them lie in the Basic Multilingual Plane: no surrogate half is one of them.
    QString shown;
    qsizetype copied = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text.at(index).unicode();
        if (!isBidirectionalControl(unit))
            continue;
        if (shown.isEmpty())
            shown.reserve(text.size() + 8);
        shown.append(QStringView(text).mid(copied, index - copied));
        shown.append(QStringLiteral("\\u") + QString::number(unit, 16).toUpper().rightJustified(4, QLatin1Char('0')));
        copied = index + 1;
    }
    if (copied == 0)
        return text;
    shown.append(QStringView(text).mid(copied));
    return shown;
}

namespace {

// `shown` (already through shownName) as markup that shows it literally, with its spaces and
// line breaks: wrapped where the box is too narrow ("pre-wrap"), or only at its own line breaks
// ("pre").
QString literalMarkupOfShown(const QString& shown, QLatin1StringView whiteSpace)
{
    QString escaped = shown.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p style=\"white-space:") + whiteSpace + QStringLiteral("\">") + escaped + QStringLiteral("</p>");
}

} // namespace

QString literalMarkup(const QString& text)
{
    return literalMarkupOfShown(shownName(text), QLatin1StringView("pre-wrap"));
}

QString plainToolTip(const QString& text)
{
    const QString shown = shownName(text);
    // Plain text keeps its spaces as it is; markup-looking text goes as escaped markup that keeps
    // them too (runs of spaces, tabs and line breaks), so the tip reads as the name does. A tool
    // tip takes markup as text to wrap, and narrowly: the markup breaks lines only where the name
    // does, as a plain tool tip would.
    return Qt::mightBeRichText(shown) ? literalMarkupOfShown(shown, QLatin1StringView("pre")) : shown;
}

} // namespace sw
