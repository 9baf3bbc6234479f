#pragma once

#include "cleaning/CleanResult.h"
#include "scan/CategoryItem.h"
#include "scan/ScanMode.h"
#include "window/Selection.h"
#include "window/SharedRows.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sw {

// Everything that belongs to the list of one mode: its rows, the ticks, the table's sort order,
// the search text, the busy flags of its background work, the summary of its last
// diagnostic-log erase and the two generation counters by which the view model drops stale
// results. Main thread only; `changed()` follows every change of an observed field (rows, ticks,
// sort order, search text, flags, summary), once per setter call that changed something. The
// counters are not observed.
//
// The visible rows (searched and sorted) are kept until the rows, the search or the sort order
// change; ticks and flags leave them as they are. A small list computes them when they are read; for
// a large one a view asks for them with prepareVisibleRows() and gets them from a work item, which
// reads frozen copies of the rows (see SharedRows.h), one turn of the event loop or more later.
//
// The view model owns its sessions through a shared pointer whose deleter calls deleteLater(), so
// a session always dies on the main thread even when a work item held it last.
class ScanModeSession : public QObject {
    Q_OBJECT
public:
    explicit ScanModeSession(ScanMode mode, QObject* parent = nullptr);

    ScanMode mode() const { return m_mode; }

    const std::vector<CategoryItem>& categories() const { return m_categories.rows(); }
    void setCategories(std::vector<CategoryItem> categories);
    // Changes the rows in place (no copy of the whole list), then tells the observers.
    void updateCategories(const std::function<void(std::vector<CategoryItem>&)>& change);

    // One top-level row: put in place of the row at `index`, added at the end, removed, or changed
    // in place; each tells the observers once. `frozen`, when given, is a frozen copy of `row` made
    // elsewhere (on the work item the row came from), which spares the main thread the copy.
    void replaceCategory(std::size_t index, CategoryItem row, FrozenRow frozen = nullptr);
    void appendCategory(CategoryItem row, FrozenRow frozen = nullptr);
    void removeCategory(std::size_t index);
    void updateCategory(std::size_t index, const std::function<void(CategoryItem&)>& change);

    // The row at `index` as a frozen copy for work items; copied now when the row has none yet.
    FrozenRow frozenCategory(std::size_t index) const;

    const QSet<QUuid>& selectedIDs() const { return m_selectedIDs; }
    void setSelectedIDs(QSet<QUuid> ids);

    const RowSortOrder& sortOrder() const { return m_sortOrder; }
    void setSortOrder(RowSortOrder order);

    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);

    bool isScanning() const { return m_isScanning; }
    void setScanning(bool scanning);

    bool isCleaning() const { return m_isCleaning; }
    void setCleaning(bool cleaning);

    bool isLoadingDetails() const { return m_isLoadingDetails; }
    void setLoadingDetails(bool loading);

    bool hasLoaded() const { return m_hasLoaded; }
    void setHasLoaded(bool loaded);

    // Why the last scan ended without reading the disk (the error's text); absent after a scan
    // that finished, and while one runs.
    const std::optional<QString>& scanFailure() const { return m_scanFailure; }
    void setScanFailure(std::optional<QString> failure);

    const std::optional<DiagnosticLogCleanupSummary>& diagnosticLogCleanupSummary() const { return m_summary; }
    void setDiagnosticLogCleanupSummary(std::optional<DiagnosticLogCleanupSummary> summary);

    // Generation counters: they only ever grow, by one per call.
    qint64 scanToken() const { return m_scanToken; }
    qint64 nextScanToken() { return ++m_scanToken; }
    qint64 detailsLoadToken() const { return m_detailsLoadToken; }
    qint64 nextDetailsLoadToken() { return ++m_detailsLoadToken; }

    // --- Derived values (computed on first read after a change) ---

    // Scanning, loading details or cleaning.
    bool isBusy() const { return m_isScanning || m_isLoadingDetails || m_isCleaning; }
    // The summed size of selectedItems() of the rows and ticks.
    qint64 selectedSize() const;
    // The names of the ticked top-level rows, in locale order (see selectedItemNames()).
    QStringList selectedItemNames() const;
    // The rows the table shows: searched and sorted (see visibleCategories()); computed now when
    // not current.
    const std::vector<CategoryItem>& visibleCategories() const { return *visibleRows(); }
    SharedRows visibleRows() const;

    // Grows whenever the visible rows change: new rows, a search for other text (after trimming
    // and lower-casing), another sort order.
    qint64 visibleRowsRevision() const { return m_visibleRevision; }
    // The visible rows when they are current, else null.
    SharedRows readyVisibleRows() const;
    // Makes the visible rows current: a small list now, a large one on a work item, announced by
    // visibleRowsReady() if they are still current when it ends. Nothing when they are current or
    // already on their way.
    void prepareVisibleRows();

signals:
    // An observed field changed; read the new values.
    void changed();
    // The visible rows that prepareVisibleRows() asked for are current now.
    void visibleRowsReady();

private:
    // What a change touched, beyond the observed field itself.
    enum class Touched { nothing, rows, ticks, visibleRows };

    // Drops the derived values the change makes stale and tells the observers.
    void didChange(Touched touched);
    void startVisibleRowsWork();
    void takeVisibleRows(qint64 revision, SharedRows rows);

    const ScanMode m_mode;
    FreezableRows m_categories;
    QSet<QUuid> m_selectedIDs;
    RowSortOrder m_sortOrder = defaultRowSortOrder();
    QString m_searchText;
    // What the search looks for: the text trimmed and lower-cased.
    QString m_searchQuery;
    bool m_isScanning = false;
    bool m_isCleaning = false;
    bool m_isLoadingDetails = false;
    bool m_hasLoaded = false;
    std::optional<QString> m_scanFailure;
    std::optional<DiagnosticLogCleanupSummary> m_summary;
    qint64 m_scanToken = 0;
    qint64 m_detailsLoadToken = 0;

    mutable std::optional<qint64> m_selectedSize;
    mutable std::optional<QStringList> m_selectedItemNames;

    qint64 m_visibleRevision = 0;
    mutable SharedRows m_visibleRows;
    // The revision of m_visibleRows; none before the first.
    mutable std::optional<qint64> m_cachedVisibleRevision;
    // The revision a work item computes the visible rows for, if any.
    std::optional<qint64> m_visibleRowsWorkRevision;
    // The current revision, for work items to give up on an old one.
    std::shared_ptr<std::atomic<qint64>> m_latestVisibleRevision = std::make_shared<std::atomic<qint64>>(0);
};

// The selection operations on a session's rows and ticks (see Selection.h).
SelectionState selectionState(const CategoryItem& row, const ScanModeSession& session);
bool isSelectable(const CategoryItem& row, const ScanModeSession& session);
void toggleSelection(const CategoryItem& row, ScanModeSession& session);

} // namespace sw
