#pragma once

#include "platform/desktop/HeaderSectionLimits.h"
#include "scan/CategoryItem.h"
#include "window/ScanModeSession.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <QUuid>

#include <memory>

class QMenu;

namespace sw {

class CategoryTreeModel;
class RowDelegate;

// The row table of one mode: the session's visible rows as a tree with the columns Path, Note,
// Size and a reveal button. Clicks on a checkbox, or Space on the current row, tick and untick
// through the session (a disabled checkbox takes neither); clicks on a
// sortable heading replace the session's sort order; the reveal button and the context menu ask
// the window (signals) to reveal or clean. The table keeps its expanded rows (by row id), its
// scroll position and its current row when the rows are replaced, also while it is hidden. Below
// the last row the table shows the palette's base colour, as every list of the desktop does.
// Main thread only.
class ModeListPane : public QTreeView {
    Q_OBJECT
public:
    // Width limits of the fixed columns (minimum, ideal, maximum); Path takes the rest. Until it is
    // resized by hand, Note is as wide as its widest shown text (its ideal width while it shows
    // none) within its limits, and never wider than half the room it shares with Path unless that
    // half is below its minimum.
    static constexpr ColumnWidths noteWidths{100, 180, 320};
    static constexpr ColumnWidths sizeWidths{90, 110, 150};
    static constexpr ColumnWidths revealWidths{40, 50, 60};

    explicit ModeListPane(ScanModeSession* session, QWidget* parent = nullptr);
    ~ModeListPane() override;

    ScanModeSession* session() const { return m_session; }
    CategoryTreeModel* rowModel() const { return m_model; }

    // The model index of the first row with this id (Path column); invalid when none is shown.
    QModelIndex indexOfRow(const QUuid& id) const;
    // Where the row's checkbox and reveal button are, in viewport coordinates; empty when the row
    // has none or is not laid out (collapsed parent).
    QRect checkboxRect(const QModelIndex& index) const;
    QRect revealButtonRect(const QModelIndex& index) const;

    // The context menu of the row at `index`: Clean (Safe Cleanup only, see offersClean()) and
    // "Reveal in Finder" when the row has reveal paths. Null when it would be empty. The menu has
    // no parent: the caller owns it. Its items act through this pane and do nothing once it is gone.
    std::unique_ptr<QMenu> makeContextMenu(const QModelIndex& index);

    // The line the pane shows in place of rows: "No matches" when a search leaves none of the
    // mode's rows; for an Uninstall Apps scan that ended with no application, where it looked
    // ("No applications in /Applications or ~/Applications."), or, when the scan failed, that the
    // applications could not be listed and why; else empty.
    QString emptyListText() const;

    // The ids of the rows the user expanded (kept across row replacements).
    const QSet<QUuid>& expandedRowIDs() const { return m_expandedIDs; }

signals:
    // The reveal button or the menu item asks to show these paths ("~" not expanded).
    void revealRequested(const QStringList& paths);
    // The menu's Clean item asks to clean this row of the pane's session.
    void cleanRequested(const sw::CategoryItem& row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setUpHeader();
    void applySortIndicatorChange(int section, Qt::SortOrder order);
    void showSortIndicatorOfSession();
    void sessionChanged();
    void rememberViewState();
    void restoreViewState();
    void toggleCheckbox(const QModelIndex& index);
    void reveal(const QModelIndex& index);
    void showContextMenu(const QPoint& position);
    void updateSpinnerTimer();
    // Measures the widest Note shown, then fits the column (fitNoteColumn).
    void measureNotes();
    void fitNoteColumn();
    void advanceSpinners();

    QPointer<ScanModeSession> m_session;
    CategoryTreeModel* m_model = nullptr;
    RowDelegate* m_delegate = nullptr;
    QSet<QUuid> m_expandedIDs;
    QUuid m_currentRowID;
    bool m_currentRowSelected = false;
    int m_savedVerticalScroll = 0;
    int m_savedHorizontalScroll = 0;
    bool m_restoring = false;
    bool m_adjustingHeader = false;
    // The width of the widest Note shown (as measured last), and whether the Note column was resized
    // by hand, which ends its fitting.
    int m_noteContentWidth = 0;
    bool m_noteWidthByHand = false;
    bool m_fittingNote = false;
    QTimer m_spinnerTimer;
    int m_spinnerPhase = 0;
};

} // namespace sw
