#include "window/ScanModeSession.h"

#include "scan/Sizes.h"

#include <utility>

namespace sw {

ScanModeSession::ScanModeSession(ScanMode mode, QObject* parent) : QObject(parent), m_mode(mode) {}

void ScanModeSession::didChange()
{
    m_selectedSize.reset();
    m_selectedItemNames.reset();
    m_visibleCategories.reset();
    emit changed();
}

void ScanModeSession::setCategories(std::vector<CategoryItem> categories)
{
    // Rows are not compared: a list of thousands would cost more than the redraw it saves.
    m_categories = std::move(categories);
    didChange();
}

void ScanModeSession::updateCategories(const std::function<void(std::vector<CategoryItem>&)>& change)
{
    change(m_categories);
    didChange();
}

void ScanModeSession::setSelectedIDs(QSet<QUuid> ids)
{
    if (ids == m_selectedIDs)
        return;
    m_selectedIDs = std::move(ids);
    didChange();
}

void ScanModeSession::setSortOrder(RowSortOrder order)
{
    if (order == m_sortOrder)
        return;
    m_sortOrder = std::move(order);
    didChange();
}

void ScanModeSession::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    didChange();
}

void ScanModeSession::setScanning(bool scanning)
{
    if (scanning == m_isScanning)
        return;
    m_isScanning = scanning;
    didChange();
}

void ScanModeSession::setCleaning(bool cleaning)
{
    if (cleaning == m_isCleaning)
        return;
    m_isCleaning = cleaning;
    didChange();
}

void ScanModeSession::setLoadingDetails(bool loading)
{
    if (loading == m_isLoadingDetails)
        return;
    m_isLoadingDetails = loading;
    didChange();
}

void ScanModeSession::setHasLoaded(bool loaded)
{
    if (loaded == m_hasLoaded)
        return;
    m_hasLoaded = loaded;
    didChange();
}

void ScanModeSession::setDiagnosticLogCleanupSummary(std::optional<DiagnosticLogCleanupSummary> summary)
{
    if (summary == m_summary)
        return;
    m_summary = summary;
    didChange();
}

qint64 ScanModeSession::selectedSize() const
{
    if (!m_selectedSize) {
        qint64 size = 0;
        for (const CategoryItem& row : selectedItems(m_categories, m_selectedIDs))
            size = addSizes(size, row.sizeBytes);
        m_selectedSize = size;
    }
    return *m_selectedSize;
}

QStringList ScanModeSession::selectedItemNames() const
{
    if (!m_selectedItemNames)
        m_selectedItemNames = sw::selectedItemNames(m_categories, m_selectedIDs);
    return *m_selectedItemNames;
}

const std::vector<CategoryItem>& ScanModeSession::visibleCategories() const
{
    if (!m_visibleCategories)
        m_visibleCategories = sw::visibleCategories(m_categories, m_mode, m_searchText, m_sortOrder);
    return *m_visibleCategories;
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
    session.setSelectedIDs(toggledSelection(row, session.categories(), session.selectedIDs()));
}

} // namespace sw
