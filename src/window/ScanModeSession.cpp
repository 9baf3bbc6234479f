/*
 * Holds one mode's rows, ticks, search text, sort order and busy flags, and derives the visible
 * rows and selection totals from them. Every change goes through didChange, which drops the cached
 * totals and/or advances the visible revision, then emits changed(). visibleRows() computes on the
 * calling thread when it is stale. prepareVisibleRows() does the same for small lists but starts
 * background work for large ones; takeVisibleRows installs that result only if its revision is
 * still current, then emits visibleRowsReady(). readyVisibleRows() returns the cached rows without
 * ever computing.
 */
#include "window/ScanModeSession.h"

#include "platform/Concurrency.h"
#include "platform/Text.h"
#include "scan/Sizes.h"

#include <QPointer>

#include <utility>

namespace sw {

ScanModeSession::ScanModeSession(ScanMode mode, QObject* parent) : QObject(parent), m_mode(mode) {}

// Row changes drop the selection caches and advance the visible revision; sort and search changes
// advance only the revision; tick changes drop only the caches. Every case still emits changed(),
// including Touched::nothing.
void ScanModeSession::didChange(Touched touched)
{
    switch (touched) {
    case Touched::rows:
        m_selectedSize.reset();
        m_selectedItemNames.reset();
        [[fallthrough]];
    case Touched::visibleRows:
        // Publishing the new revision to the shared counter lets a running worker's cancel check
        // see it. Relaxed order is enough because the value only decides whether to stop early.
        m_latestVisibleRevision->store(++m_visibleRevision, std::memory_order_relaxed);
        break;
    case Touched::ticks:
        m_selectedSize.reset();
        m_selectedItemNames.reset();
        break;
    case Touched::nothing:
        break;
    }
    emit changed();
}

void ScanModeSession::setCategories(std::vector<CategoryItem> categories)
{
    // Rows are not compared: a list of thousands would cost more than the redraw it saves.
    m_categories.assign(std::move(categories));
    didChange(Touched::rows);
}

void ScanModeSession::updateCategories(const std::function<void(std::vector<CategoryItem>&)>& change)
{
    m_categories.update(change);
    didChange(Touched::rows);
}

void ScanModeSession::replaceCategory(std::size_t index, CategoryItem row, FrozenRow frozen)
{
    m_categories.replace(index, std::move(row), std::move(frozen));
    didChange(Touched::rows);
}

void ScanModeSession::appendCategory(CategoryItem row, FrozenRow frozen)
{
    m_categories.append(std::move(row), std::move(frozen));
    didChange(Touched::rows);
}

void ScanModeSession::removeCategory(std::size_t index)
{
    m_categories.remove(index);
    didChange(Touched::rows);
}

void ScanModeSession::updateCategory(std::size_t index, const std::function<void(CategoryItem&)>& change)
{
    m_categories.update(index, change);
    didChange(Touched::rows);
}

FrozenRow ScanModeSession::frozenCategory(std::size_t index) const
{
    return m_categories.frozen(index);
}

void ScanModeSession::setSelectedIDs(QSet<QUuid> ids)
{
    // An equal set returns without emitting, so setting the same ticks twice causes no redraw. The
    // other setters below follow the same rule.
    if (ids == m_selectedIDs)
        return;
    m_selectedIDs = std::move(ids);
    didChange(Touched::ticks);
}

void ScanModeSession::setSortOrder(RowSortOrder order)
{
    if (order == m_sortOrder)
        return;
    m_sortOrder = std::move(order);
    didChange(Touched::visibleRows);
}

void ScanModeSession::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // A text that searches for the same (other spaces around it, other case) keeps the rows.
    QString query = fullLowercase(trimmedSearchText(text));
    const bool searchesOther = query != m_searchQuery;
    m_searchQuery = std::move(query);
    // A text that gives the same query still emits changed(), so the field's shown text can update
    // while the rows stay cached.
    didChange(searchesOther ? Touched::visibleRows : Touched::nothing);
}

void ScanModeSession::setScanning(bool scanning)
{
    if (scanning == m_isScanning)
        return;
    m_isScanning = scanning;
    didChange(Touched::nothing);
}

void ScanModeSession::setCleaning(bool cleaning)
{
    if (cleaning == m_isCleaning)
        return;
    m_isCleaning = cleaning;
    didChange(Touched::nothing);
}

void ScanModeSession::setLoadingDetails(bool loading)
{
    if (loading == m_isLoadingDetails)
        return;
    m_isLoadingDetails = loading;
    didChange(Touched::nothing);
}

void ScanModeSession::setHasLoaded(bool loaded)
{
    if (loaded == m_hasLoaded)
        return;
    m_hasLoaded = loaded;
    didChange(Touched::nothing);
}

void ScanModeSession::setScanFailure(std::optional<QString> failure)
{
    if (failure == m_scanFailure)
        return;
    m_scanFailure = std::move(failure);
    didChange(Touched::nothing);
}

void ScanModeSession::setDiagnosticLogCleanupSummary(std::optional<DiagnosticLogCleanupSummary> summary)
{
    if (summary == m_summary)
        return;
    m_summary = summary;
    didChange(Touched::nothing);
}

// Computed on first use after a row or tick change, by summing the selected items with addSizes,
// and reused until didChange drops it.
qint64 ScanModeSession::selectedSize() const
{
    if (!m_selectedSize) {
        qint64 size = 0;
        for (const CategoryItem& row : selectedItems(categories(), m_selectedIDs))
            size = addSizes(size, row.sizeBytes);
        m_selectedSize = size;
    }
    return *m_selectedSize;
}

QStringList ScanModeSession::selectedItemNames() const
{
    if (!m_selectedItemNames)
        m_selectedItemNames = sw::selectedItemNames(categories(), m_selectedIDs);
    return *m_selectedItemNames;
}

SharedRows ScanModeSession::visibleRows() const
{
    // Recomputed on the calling thread only when the cached revision lags. The shared result is
    // returned as is until the next change.
    if (m_cachedVisibleRevision != m_visibleRevision) {
        m_visibleRows = shareRows(sw::visibleCategories(categories(), m_mode, m_searchText, m_sortOrder));
        m_cachedVisibleRevision = m_visibleRevision;
    }
    return m_visibleRows;
}

SharedRows ScanModeSession::readyVisibleRows() const
{
    // Null while stale; unlike visibleRows(), this never computes.
    return m_cachedVisibleRevision == m_visibleRevision ? m_visibleRows : nullptr;
}

void ScanModeSession::prepareVisibleRows()
{
    // Nothing to do when the cache is current or a worker for this same revision is already
    // running.
    if (m_cachedVisibleRevision == m_visibleRevision || m_visibleRowsWorkRevision == m_visibleRevision)
        return;
    // Small lists are cheap enough to compute at once; only larger ones go to a worker.
    if (approximateRowCount(categories()) <= smallListRowLimit)
        visibleRows();
    else
        startVisibleRowsWork();
}

void ScanModeSession::startVisibleRowsWork()
{
    const qint64 revision = m_visibleRevision;
    // Marks the revision in flight so further prepareVisibleRows calls do not start a second
    // worker for it.
    m_visibleRowsWorkRevision = revision;
    // The worker gets a FrozenRow per root instead of reading m_categories, so the session can
    // replace rows meanwhile. The frozen rows keep the worker's inputs alive until it clears them.
    std::vector<FrozenRow> rows;
    rows.reserve(categories().size());
    for (std::size_t index = 0; index < categories().size(); ++index)
        rows.push_back(frozenCategory(index));
    // The QPointer lets the posted result detect a destroyed session. Mode, search text and sort
    // order are copied as they are at the start.
    startWorkItem(WorkPriority::userInitiated,
                  [self = QPointer(this), latest = m_latestVisibleRevision, revision, rows = std::move(rows),
                   mode = m_mode, searchText = m_searchText, sortOrder = m_sortOrder]() mutable {
                      std::vector<const CategoryItem*> roots;
                      roots.reserve(rows.size());
                      for (const FrozenRow& row : rows)
                          roots.push_back(row.get());
                      std::optional<std::vector<CategoryItem>> visible =
                          sw::visibleCategories(roots, mode, searchText, sortOrder, [&latest, revision] {
                              return latest->load(std::memory_order_relaxed) != revision;
                          });
                      roots.clear();
                      // Rows the session has let go of meanwhile are freed here, not on the main thread.
                      rows.clear();
                      if (!visible)
                          return;
                      // The result comes back on the main thread and is dropped if the session is
                      // gone.
                      postToMainThread([self, revision, shared = shareRows(std::move(*visible))] {
                          if (self)
                              self->takeVisibleRows(revision, shared);
                      });
                  });
}

void ScanModeSession::takeVisibleRows(qint64 revision, SharedRows rows)
{
    // Clears the in-flight mark only if it belongs to this result.
    if (m_visibleRowsWorkRevision == revision)
        m_visibleRowsWorkRevision.reset();
    // Stale or duplicate results are dropped. If work started at revision 5 finishes after a
    // change to 6, it is discarded, and the next prepareVisibleRows starts again for 6. A result
    // whose revision visibleRows() already computed is dropped as well.
    if (revision != m_visibleRevision || m_cachedVisibleRevision == revision)
        return;
    m_visibleRows = std::move(rows);
    m_cachedVisibleRevision = revision;
    emit visibleRowsReady();
}

SelectionState selectionState(const CategoryItem& row, const ScanModeSession& session)
{
    return selectionState(row, session.selectedIDs());
}

bool isSelectable(const CategoryItem& row, const ScanModeSession& session)
{
    return isSelectable(row, session.mode());
}

void toggleSelection(const CategoryItem& row, ScanModeSession& session)
{
    // The new tick set is derived from all rows, not just the visible ones. setSelectedIDs emits
    // only if the set actually changed.
    session.setSelectedIDs(toggledSelection(row, session.categories(), session.selectedIDs()));
}

} // namespace sw
