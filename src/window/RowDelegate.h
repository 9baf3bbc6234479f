#pragma once

#include <QRect>
#include <QStyledItemDelegate>

namespace sw {

// Paints every cell of a list pane and turns clicks on its controls into signals: the Path cell
// (checkbox, icon or symbol, path text), the Note and Size cells (secondary colour; a progress
// indicator in place of a size still being measured) and the reveal button. The cells read the
// roles of CategoryTreeModel. A selected row keeps its checkbox visible on a plate of the list's
// base colour. Main thread only.
class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;
    static constexpr int checkboxSize = 16;
    // How far the plate under the checkbox of a selected row reaches beyond the checkbox.
    static constexpr int checkboxPlateMargin = 2;
    static constexpr int symbolSize = 16;
    static constexpr int applicationIconSize = 20;
    static constexpr int itemSpacing = 6;
    static constexpr int revealSymbolSize = 14;

    explicit RowDelegate(QObject* parent = nullptr);

    // Where the checkbox of the row at `index` sits inside the cell rectangle `cell` (the Path
    // cell); empty when the row has none.
    static QRect checkboxRect(const QRect& cell, const QModelIndex& index);
    // Where the reveal button sits inside the reveal cell `cell`; empty when the row has nothing
    // to reveal.
    static QRect revealButtonRect(const QRect& cell, const QModelIndex& index);
    // Where the name of the row at `index` is written inside the Path cell `cell`, after its
    // checkbox and its icon or symbol; and the font it is written in, from the view's `base`. A
    // name wider than that is cut short in the middle, and its tool tip shows it whole.
    static QRect pathTextRect(const QRect& cell, const QModelIndex& index);
    static QFont pathFont(const QFont& base);

    // The step of the progress indicators' turn (advanced by the pane while they show).
    void setSpinnerPhase(int phase) { m_spinnerPhase = phase; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    // The enabled checkbox of the row at `index` was clicked.
    void checkboxClicked(const QModelIndex& index);
    // The reveal button of the row at `index` was clicked.
    void revealClicked(const QModelIndex& index);

private:
    // The Path cell's text place in `cell` once its checkbox and icon end at `left`.
    static QRect pathTextRectFrom(const QRect& cell, int left);
    void paintBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintCheckboxPlate(QPainter* painter, const QStyleOptionViewItem& option, const QRect& checkbox) const;
    void paintPathCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintSecondaryText(QPainter* painter, const QStyleOptionViewItem& option, const QString& text,
                            Qt::TextElideMode elide) const;
    void paintSpinner(QPainter* painter, const QStyleOptionViewItem& option) const;
    void paintRevealButton(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    int m_spinnerPhase = 0;
};

} // namespace sw
