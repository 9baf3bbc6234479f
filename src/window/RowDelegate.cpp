/*
 * Paints each cell of the row table and turns left clicks on the checkbox and the reveal button
 * into signals. paint() first lets the style draw the item background with its text and icon
 * stripped. It then picks a painter by column (Path, Note or Size text, spinner, reveal button),
 * all inside one save/restore pair. The static geometry helpers are used by painting, by hit
 * testing in editorEvent and by tool tips, so the layout in paintPathCell and pathTextRect must
 * stay in step. All data comes from CategoryTreeModel roles; the only state is the spinner phase
 * the pane sets before it repaints.
 */
#include "window/RowDelegate.h"

#include "platform/desktop/CheckboxImages.h"
#include "platform/desktop/Colors.h"
#include "platform/desktop/Symbols.h"
#include "window/CategoryTreeModel.h"
#include "window/RowPresentation.h"
#include "window/Selection.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace sw {

namespace {

// Gap between a cell edge and its content. It is used on both sides of the Note and Size text and
// to the left of the checkbox, the spinner and a path without a checkbox.
constexpr int cellPadding = 4;

// A copy of the view's font with only the pixel size changed, so family, weight and style follow
// the view.
QFont fontOfSize(const QFont& base, int pixelSize)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    return font;
}

// The font of a secondary-text cell (Note, Size).
QFont secondaryFont(const QFont& base, int column)
{
    // Size text is 13 px, Note and any other column 12 px. sizeHint measures the Note with this
    // same font, so the column is fitted to exactly the width that gets painted.
    return fontOfSize(base, column == CategoryTreeModel::sizeColumn ? 13 : 12);
}

// A size×size square starting at x = `left`, centred vertically. For a 24 px cell and a 16 px
// checkbox it starts 4 px below the cell top; for a 20 px icon, 2 px.
QRect centredSquare(const QRect& cell, int left, int size)
{
    return QRect(left, cell.top() + (cell.height() - size) / 2, size, size);
}

// Any value other than checked or mixed, including one outside the three enumerators, draws the
// unchecked image.
CheckboxImages::State checkboxState(const QModelIndex& index)
{
    switch (SelectionState(index.data(CategoryTreeModel::CheckboxStateRole).toInt())) {
    case SelectionState::checked:
        return CheckboxImages::State::checked;
    case SelectionState::mixed:
        return CheckboxImages::State::mixed;
    case SelectionState::unchecked:
        break;
    }
    return CheckboxImages::State::unchecked;
}

// Application rows show the application's icon (20 px) in place of a symbol (16 px), which shifts
// where the path text starts.
bool isApplicationRow(const QModelIndex& index)
{
    return index.data(CategoryTreeModel::RowKindRole).toInt() == int(RowKind::application);
}

} // namespace

RowDelegate::RowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The checkbox sits cellPadding from the Path cell's left edge. A row without HasCheckboxRole gets
// an empty rect, for which isEmpty() is true and contains() is false, so callers need no extra
// test.
QRect RowDelegate::checkboxRect(const QRect& cell, const QModelIndex& index)
{
    if (!index.data(CategoryTreeModel::HasCheckboxRole).toBool())
        return {};
    return centredSquare(cell, cell.left() + cellPadding, checkboxSize);
}

// The button is the symbol plus 6 px on each side and 3 px above and below (26×20 for a 14 px
// symbol), shrunk to the cell when the cell is smaller, and centred. For a 50×24 cell it sits 12
// px in and 2 px down. Rows with no reveal paths get an empty rect, so they neither paint nor take
// clicks.
QRect RowDelegate::revealButtonRect(const QRect& cell, const QModelIndex& index)
{
    if (index.data(CategoryTreeModel::RevealPathsRole).toStringList().isEmpty())
        return {};
    const int width = std::min(cell.width(), revealSymbolSize + 12);
    const int height = std::min(cell.height(), revealSymbolSize + 6);
    return QRect(cell.left() + (cell.width() - width) / 2, cell.top() + (cell.height() - height) / 2, width, height);
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Every row is rowHeight tall, whatever height the style suggests.
    size.setHeight(rowHeight);
    // The Note's width is its text as painted: the column is fitted to it.
    if (index.column() == CategoryTreeModel::noteColumn) {
        const QString text = index.data().toString();
        // An empty Note reports width 0 so it never widens the fitted column. Otherwise the width
        // is the text's advance plus padding on both sides plus 1: a 100 px text gives 109.
        size.setWidth(text.isEmpty() ? 0
                                     : QFontMetrics(secondaryFont(option.font, index.column())).horizontalAdvance(text)
                              + 2 * cellPadding + 1);
    }
    return size;
}

// Draws the style's item background (selection fill, hover, focus) with the text, icon and
// decoration cleared, so the column painters can draw the content on top without the style drawing
// it a second time.
void RowDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paintBackground(painter, option, index);
    // The column painters change font, pen and render hints. Restoring afterwards keeps these from
    // leaking into the next cell. Columns other than the four known draw only the background.
    painter->save();
    switch (index.column()) {
    case CategoryTreeModel::pathColumn:
        paintPathCell(painter, option, index);
        break;
    case CategoryTreeModel::noteColumn:
        paintSecondaryText(painter, option, index.data().toString(), Qt::ElideRight);
        break;
    case CategoryTreeModel::sizeColumn:
        // While SpinnerRole is set, the Size cell shows the spinner instead of text. Sizes elide
        // on the left so the end of the text stays visible; Notes elide on the right.
        if (index.data(CategoryTreeModel::SpinnerRole).toBool())
            paintSpinner(painter, option);
        else
            paintSecondaryText(painter, option, index.data().toString(), Qt::ElideLeft);
        break;
    case CategoryTreeModel::revealColumn:
        paintRevealButton(painter, option, index);
        break;
    default:
        break;
    }
    painter->restore();
}

// Repeats paintPathCell's layout without painting. The text starts after the checkbox (or after
// the padding when there is none), shifted by an application icon or a symbol plus spacing.
// Example at x 0: checkbox 4–19, text at 26; with a symbol, 26 + 16 + 6 = 48. helpEvent relies on
// this matching the painted layout.
QRect RowDelegate::pathTextRect(const QRect& cell, const QModelIndex& index)
{
    int left = cell.left() + cellPadding;
    const QRect checkbox = checkboxRect(cell, index);
    if (!checkbox.isEmpty())
        left = checkbox.right() + 1 + itemSpacing;
    if (isApplicationRow(index))
        left += applicationIconSize + itemSpacing;
    else if (!index.data(CategoryTreeModel::SymbolNameRole).toString().isEmpty())
        left += symbolSize + itemSpacing;
    return pathTextRectFrom(cell, left);
}

QRect RowDelegate::pathTextRectFrom(const QRect& cell, int left)
{
    // The width leaves cellPadding on the right: for a cell 0–299 and left 48 it is 299 − 48 − 4 +
    // 1 = 248.
    return QRect(left, cell.top(), cell.right() - left - cellPadding + 1, cell.height());
}

QFont RowDelegate::pathFont(const QFont& base)
{
    return fontOfSize(base, 13);
}

// Works from left to right, moving `left` past each piece it draws. The device pixel ratio is
// passed so the checkbox and symbol pixmaps are rendered at the screen's density.
void RowDelegate::paintPathCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect cell = option.rect;
    const qreal ratio = painter->device()->devicePixelRatioF();
    int left = cell.left() + cellPadding;
    const QRect checkbox = checkboxRect(cell, index);
    if (!checkbox.isEmpty()) {
        const bool enabled = index.data(CategoryTreeModel::CheckboxEnabledRole).toBool();
        // Only selected rows get the plate. It is drawn before the checkbox image so it shows
        // around the box.
        if (option.state & QStyle::State_Selected)
            paintCheckboxPlate(painter, option, checkbox);
        painter->drawPixmap(checkbox, CheckboxImages::image(checkboxState(index), enabled, checkboxSize, ratio, option.palette));
        left = checkbox.right() + 1 + itemSpacing;
    }
    if (isApplicationRow(index)) {
        // The icon's place is kept while the icon is still being read.
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        const QRect target = centredSquare(cell, left, applicationIconSize);
        if (!icon.isNull())
            icon.paint(painter, target);
        left = target.right() + 1 + itemSpacing;
    } else {
        const QString symbol = index.data(CategoryTreeModel::SymbolNameRole).toString();
        if (!symbol.isEmpty()) {
            // The symbol's own colour (the blue of a folder) would vanish on the selection fill:
            // a selected row draws it in the highlight's text colour, as its texts. Elsewhere it
            // keeps its hue as far as it reads on both row colours (a yellow does not on white).
            const QColor color = (option.state & QStyle::State_Selected)
                ? option.palette.color(QPalette::HighlightedText)
                : Colors::listMark(qvariant_cast<QColor>(index.data(CategoryTreeModel::SymbolColorRole)), option.palette);
            const QRect target = centredSquare(cell, left, symbolSize);
            const QPixmap pixmap = Symbols::pixmap(symbol, color, symbolSize, ratio);
            // A null pixmap still leaves its place, so the text starts where pathTextRect expects
            // it.
            if (!pixmap.isNull())
                painter->drawPixmap(target, pixmap);
            left = target.right() + 1 + itemSpacing;
        }
    }
    const QRect textRect = pathTextRectFrom(cell, left);
    painter->setFont(pathFont(option.font));
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // Names elide in the middle so both the start and the end of a path stay visible. helpEvent
    // shows the whole name when it is cut.
    const QString text = painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideMiddle, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void RowDelegate::paintCheckboxPlate(QPainter* painter, const QStyleOptionViewItem& option, const QRect& checkbox) const
{
    // The box is drawn in the accent colour, which is also the highlight of a selected row: on a
    // plate of the list's base colour it stays visible, ticked or not.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // Taken from the Active colour group, so the plate's colour does not depend on the widget's
    // current colour group.
    painter->setBrush(option.palette.color(QPalette::Active, QPalette::Base));
    // The plate reaches checkboxPlateMargin past each side: a 16 px box gets a 20 px plate with 5
    // px corners.
    painter->drawRoundedRect(QRectF(checkbox).adjusted(-checkboxPlateMargin, -checkboxPlateMargin, checkboxPlateMargin,
                                                        checkboxPlateMargin),
                             5, 5);
    painter->restore();
}

void RowDelegate::paintSecondaryText(QPainter* painter, const QStyleOptionViewItem& option, const QString& text,
                                     Qt::TextElideMode elide) const
{
    // An empty text draws nothing, leaving only the background.
    if (text.isEmpty())
        return;
    const QRect textRect = option.rect.adjusted(cellPadding, 0, -cellPadding, 0);
    painter->setFont(secondaryFont(option.font, option.index.column()));
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : Colors::listText(Colors::secondary(option.palette), option.palette));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(text, elide, textRect.width()));
}

void RowDelegate::paintSpinner(QPainter* painter, const QStyleOptionViewItem& option) const
{
    const int size = 12;
    const QRect target = centredSquare(option.rect, option.rect.left() + cellPadding, size);
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(Colors::listMark(Colors::secondary(option.palette), option.palette), 2, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(pen);
    // Qt arc angles are in sixteenths of a degree, with positive angles running counter-clockwise.
    // The phase gives 12 steps of 30°, and the negative start turns the arc clockwise as the phase
    // grows. For example, phase 13 → step 1 → start −480 (−30°).
    const int start = -(m_spinnerPhase % 12) * 30 * 16;
    // A 270° arc leaves a quarter open so the turn can be seen. The 1 px inset keeps the 2 px
    // round-capped pen inside the 12 px square.
    painter->drawArc(QRectF(target).adjusted(1, 1, -1, -1), start, 270 * 16);
}

void RowDelegate::paintRevealButton(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the magnifying glass is drawn, with no button frame. On a selected row it takes the
    // highlight's text colour so it stays visible on the fill.
    const QRect button = revealButtonRect(option.rect, index);
    if (button.isEmpty())
        return;
    const qreal ratio = painter->device()->devicePixelRatioF();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor color = selected ? option.palette.color(QPalette::HighlightedText)
                                  : Colors::listMark(Colors::secondary(option.palette), option.palette);
    const QPixmap pixmap = Symbols::pixmap(QStringLiteral("magnifyingglass"), color, revealSymbolSize, ratio);
    const QRect target(button.left() + (button.width() - revealSymbolSize) / 2,
                       button.top() + (button.height() - revealSymbolSize) / 2, revealSymbolSize, revealSymbolSize);
    painter->drawPixmap(target, pixmap);
}

bool RowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                              const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    // Events other than mouse presses, releases and double clicks, such as key presses, go to the
    // base class unchanged.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Non-left buttons are not taken, so the view handles them as usual.
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint position = mouse->position().toPoint();
    bool onCheckbox = false;
    bool onReveal = false;
    if (index.column() == CategoryTreeModel::pathColumn) {
        // A disabled checkbox does not count as a hit, so a click on it acts as an ordinary click
        // on the row.
        onCheckbox = index.data(CategoryTreeModel::CheckboxEnabledRole).toBool() &&
                     checkboxRect(option.rect, index).contains(position);
    } else if (index.column() == CategoryTreeModel::revealColumn) {
        onReveal = revealButtonRect(option.rect, index).contains(position);
    }
    if (!onCheckbox && !onReveal)
        return false;
    // The press and a double click are taken so that they neither select nor expand the row; the
    // release acts.
    if (type == QEvent::MouseButtonRelease) {
        if (onCheckbox)
            emit checkboxClicked(index);
        else
            emit revealClicked(index);
    }
    // All three mouse event kinds are consumed on a control, so the view never sees the press that
    // would select the row or the double click that would expand it.
    return true;
}

// Tool tips only. Over the checkbox the Path cell shows its help; elsewhere it shows the full
// name, but only if the name is wider than its text rect. The Note cell shows ToolTipRole, and
// other columns show nothing.
bool RowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                            const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString help;
    if (index.column() == CategoryTreeModel::pathColumn) {
        if (checkboxRect(option.rect, index).contains(event->pos())) {
            help = index.data(CategoryTreeModel::CheckboxHelpRole).toString();
        } else {
            // A name cut short in the middle shows whole in its tool tip.
            const QString text = index.data().toString();
            if (QFontMetrics(pathFont(option.font)).horizontalAdvance(text) > pathTextRect(option.rect, index).width())
                help = text;
        }
    } else if (index.column() == CategoryTreeModel::noteColumn) {
        help = index.data(Qt::ToolTipRole).toString();
    }
    // With nothing to show, any shown tip is hidden and the event is left to the view.
    if (help.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    // Passing the cell rect lets Qt hide the tip once the pointer leaves the cell.
    QToolTip::showText(event->globalPos(), plainToolTip(help), view, option.rect);
    return true;
}

} // namespace sw
