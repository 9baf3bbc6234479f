#pragma once

#include "scan/CategoryItem.h"
#include "window/ScanModeSession.h"
#include "window/SharedRows.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <vector>

namespace sw {


// The item model of a list pane: the session's visibleCategories() as a tree with four columns
// (Path, Note, Size, reveal). It shares the session's visible rows (nobody changes them) and takes
// new ones at most once per turn of the event loop after the session changed: a reset when the
// rows differ, else a repaint of every cell (ticks and busy flags are read from the session as the
// cells are drawn). Rows of a large list come from a work item: until they are there, the model
// keeps showing the rows it has. Main thread only.
class CategoryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { pathColumn, noteColumn, sizeColumn, revealColumn, columnCount_ };

    enum Role {
        // RowKind as int.
        RowKindRole = Qt::UserRole + 1,
        // bool: the Path cell shows a checkbox.
        HasCheckboxRole,
        // SelectionState as int (only meaningful with a checkbox).
        CheckboxStateRole,
        // bool: the checkbox takes clicks.
        CheckboxEnabledRole,
        // QString: the checkbox's help (details only).
        CheckboxHelpRole,
        // QString: the symbol in front of the path; empty for none (applications show
        // Qt::DecorationRole, their application icon).
        SymbolNameRole,
        // QColor: the symbol's colour.
        SymbolColorRole,
        // bool: the Size cell shows the progress indicator instead of a text.
        SpinnerRole,
        // QStringList: the row's reveal paths ("~" not expanded).
        RevealPathsRole,
        // qint64: the row's size in bytes.
        RawSizeRole,
        // QUuid: the row's id.
        RowIdRole,
        // QStringList: the titles of the row's context-menu items, in order.
        MenuTitlesRole,
    };

    explicit CategoryTreeModel(ScanModeSession* session, QObject* parent = nullptr);
    ~CategoryTreeModel() override;

    ScanModeSession* session() const { return m_session; }

    // The row at `index`, or null for an invalid index.
    const CategoryItem* row(const QModelIndex& index) const;
    // The index of the first row (depth first) with this id in `column`; invalid when none.
    QModelIndex indexOf(const QUuid& id, int column = pathColumn) const;
    // Every index of the rows that have children, depth first, with their ids.
    void forEachParentRow(const std::function<void(const QModelIndex&, const QUuid&)>& visit) const;

    // Whether the model shows the session's current visible rows (false while new ones are due).
    bool showsCurrentRows() const;
    // Takes the session's rows now if a change is pending (tests, and before a menu opens), computed
    // on the spot when they are not ready.
    void syncNow();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node {
        const CategoryItem* item = nullptr;
        const Node* parent = nullptr;
        int row = 0;
        std::vector<Node> children;
    };

    void scheduleSync();
    void sync();
    void takeReadyRows();
    void takeRows(SharedRows rows, qint64 revision);
    void repaintAll();
    void rebuildNodes();
    const Node* node(const QModelIndex& index) const;
    const std::vector<Node>& childNodes(const QModelIndex& parent) const;
    QVariant displayData(const CategoryItem& item, int column) const;
    QVariant toolTipData(const CategoryItem& item, int column) const;
    QVariant decorationData(const CategoryItem& item, int column) const;

    QPointer<ScanModeSession> m_session;
    SharedRows m_rows;
    // The session's visibleRowsRevision() of m_rows.
    qint64 m_revision = -1;
    std::vector<Node> m_nodes;
    bool m_syncPending = false;
};

} // namespace sw
