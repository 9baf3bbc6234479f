#include "platform/desktop/AlertBox.h"

#include <QGridLayout>
#include <QShowEvent>
#include <QWidget>

#include <algorithm>

namespace sw {

AlertBox::AlertBox(QWidget* parent) : QMessageBox(parent)
{
    // The headline's own label takes the format; the message's label has no such setting and
    // recognises markup by its first tag, so the message is given as markup that shows it literally.
    setTextFormat(Qt::PlainText);
    m_widthGuide = new QWidget(this);
    m_widthGuide->setObjectName(QStringLiteral("alertWidthGuide"));
    m_widthGuide->setFixedHeight(0);
}

QString AlertBox::literalMarkup(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

void AlertBox::setHeadline(const QString& headline)
{
    setText(headline);
}

void AlertBox::setMessage(const QString& message)
{
    m_message = message;
    // Rebuilds the box's layout, which drops the guide; setText() below measures the box again.
    setInformativeText(message.isEmpty() ? QString() : literalMarkup(message));
    placeWidthGuide();
    setText(text());
}

int AlertBox::messageWidth() const
{
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const QString& line : m_message.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // A little room for the label's own margins.
    return std::min(widest + metrics.averageCharWidth(), maximumMessageWidth);
}

void AlertBox::placeWidthGuide()
{
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid)
        return;
    m_widthGuide->setFixedWidth(messageWidth());
    if (grid->indexOf(m_widthGuide) >= 0)
        return;
    // The text column is the last one; the guide shares the headline's row and adds no height.
    grid->addWidget(m_widthGuide, 0, std::max(0, grid->columnCount() - 1));
}

void AlertBox::showEvent(QShowEvent* event)
{
    // Before the box measures itself for showing: an icon set after the message rebuilt the layout.
    placeWidthGuide();
    QMessageBox::showEvent(event);
}

} // namespace sw
