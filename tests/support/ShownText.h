#pragma once

// What a label puts on the screen, read as a person would read it: its text rendered in the
// format the label uses (plain, or markup when the label takes or recognises it as such).

#include <QLabel>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>

namespace sw::test {

inline bool rendersAsMarkup(const QLabel& label)
{
    return label.textFormat() == Qt::RichText || label.textFormat() == Qt::MarkdownText
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

// The label's text as rendered, paragraphs joined with "\n" (line breaks too).
inline QString shownText(const QLabel& label)
{
    if (!rendersAsMarkup(label))
        return label.text();
    QTextDocument document;
    if (label.textFormat() == Qt::MarkdownText)
        document.setMarkdown(label.text());
    else
        document.setHtml(label.text());
    return document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'))
        .replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
        .replace(QChar::Nbsp, QLatin1Char(' '));
}

// Whether the rendered label holds a link or a heading, or draws any part larger or bolder than its
// own font.
inline bool showsLinkOrEmphasis(const QLabel& label)
{
    if (!rendersAsMarkup(label))
        return false;
    QTextDocument document;
    document.setHtml(label.text());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() > 0)
            return true;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            const bool bolder = format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() > QFont::Normal;
            const bool larger = (format.hasProperty(QTextFormat::FontSizeAdjustment) && format.intProperty(QTextFormat::FontSizeAdjustment) > 0)
                || format.hasProperty(QTextFormat::FontPointSize) || format.hasProperty(QTextFormat::FontPixelSize);
            if (format.isAnchor() || bolder || larger)
                return true;
        }
    }
    return false;
}

// The message box's label that shows `text` (rendered), or null.
inline const QLabel* labelShowing(const QWidget& box, const QString& text)
{
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (shownText(*label) == text)
            return label;
    }
    return nullptr;
}

} // namespace sw::test
