#include "platform/desktop/AlertBox.h"

#include "platform/desktop/PlainText.h"

#include <QGridLayout>
#include <QShowEvent>
#include <QWidget>

#include <algorithm>

namespace sw {

namespace {

// What a window frame's title bar keeps for its buttons (close, maximise, minimise) and margins.
constexpr int titleBarButtonsWidth = 120;

} // namespace

AlertBox::AlertBox(QWidget* parent) : QMessageBox(parent)
{
    // The headline's own label takes the format; the message's label has no such setting and
    // recognises markup by its first tag, so the message is given as markup that shows it literally.
    setTextFormat(Qt::PlainText);
    m_widthGuide = new QWidget(this);
    m_widthGuide->setObjectName(QStringLiteral("alertWidthGuide"));
    m_widthGuide->setFixedHeight(0);
}

void AlertBox::setHeadline(const QString& headline)
{
    setText(shownName(headline));
}

void AlertBox::setMessage(const QString& message)
{
    m_message = message;
    // Rebuilds the box's layout, which drops the guide; setText() below measures the box again.
    setInformativeText(message.isEmpty() ? QString() : literalMarkup(message));
    placeWidthGuide();
    setText(text());
}

void AlertBox::setDetails(const QString& details)
{
    const QString shown = shownName(details);
    if (shown == detailedText())
        return;
    // May rebuild the box's layout, which drops the guide.
    setDetailedText(shown);
    placeWidthGuide();
}

int AlertBox::messageWidth() const
{
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const QString& line : shownName(m_message).split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // A little room for the label's own margins.
    widest = std::min(widest + metrics.averageCharWidth(), maximumMessageWidth);
    // Never so narrow that the title bar cuts the title.
    return std::max(widest, titleWidth(*this));
}

int AlertBox::titleWidth(const QWidget& window)
{
    QFont titleFont = window.font();
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(window.windowTitle()) + titleBarButtonsWidth;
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
