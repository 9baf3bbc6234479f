#pragma once

#include "cleaning/CleanResult.h"
#include "scan/CategoryItem.h"
#include "scan/ScanMode.h"
#include "window/Selection.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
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
// The view model owns its sessions through a shared pointer whose deleter calls deleteLater(), so
// a session always dies on the main thread even when a work item held it last.
class ScanModeSession : public QObject {
    Q_OBJECT
public:
    explicit ScanModeSession(ScanMode mode, QObject* parent = nullptr);

    ScanMode mode() const { return m_mode; }

    const std::vector<CategoryItem>& categories() const { return m_categories; }
    void setCategories(std::vector<CategoryItem> categories);
    // Changes the rows in place (no copy of the whole list), then tells the observers.
    void updateCategories(const std::function<void(std::vector<CategoryItem>&)>& change);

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
    // The rows the table shows: searched and sorted (see visibleCategories()).
    const std::vector<CategoryItem>& visibleCategories() const;

signals:
    // An observed field changed; read the new values.
    void changed();

private:
    // Drops the cached derived values and tells the observers.
    void didChange();

    const ScanMode m_mode;
    std::vector<CategoryItem> m_categories;
    QSet<QUuid> m_selectedIDs;
    RowSortOrder m_sortOrder = defaultRowSortOrder();
    QString m_searchText;
    bool m_isScanning = false;
    bool m_isCleaning = false;
    bool m_isLoadingDetails = false;
    bool m_hasLoaded = false;
    std::optional<DiagnosticLogCleanupSummary> m_summary;
    qint64 m_scanToken = 0;
    qint64 m_detailsLoadToken = 0;

    mutable std::optional<qint64> m_selectedSize;
    mutable std::optional<QStringList> m_selectedItemNames;
    mutable std::optional<std::vector<CategoryItem>> m_visibleCategories;
};

// The selection operations on a session's rows and ticks (see Selection.h).
SelectionState selectionState(const CategoryItem& row, const ScanModeSession& session);
bool isSelectable(const CategoryItem& row, const ScanModeSession& session);
void toggleSelection(const CategoryItem& row, ScanModeSession& session);

} // namespace sw
