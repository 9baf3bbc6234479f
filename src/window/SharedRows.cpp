#include "window/SharedRows.h"

#include "platform/Concurrency.h"
#include "platform/HeapMemory.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace sw {

namespace {

bool isOnMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

std::size_t approximateRowCount(const CategoryItem& row)
{
    return 1 + (row.children ? row.children->size() : 0);
}

// A small list is freed in less time than a thread takes to start. A large one is freed on a
// work item, which then hands the freed pages back to the system.
bool releasesInBackground(std::size_t rowCount)
{
    return rowCount > smallListRowLimit && isOnMainThread();
}

// Deletes `rows` (a list or one row) now, or on a work item when they are many and this is the
// main thread; the work item then hands the freed pages back to the system.
template <typename Rows>
void deleteRows(const Rows* rows, std::size_t rowCount)
{
    if (!releasesInBackground(rowCount)) {
        delete rows;
        return;
    }
    startWorkItem(WorkPriority::utility, [rows] {
        delete rows;
        releaseFreedHeapMemory();
    });
}

} // namespace

std::size_t approximateRowCount(const std::vector<CategoryItem>& rows)
{
    std::size_t count = 0;
    for (const CategoryItem& row : rows)
        count += approximateRowCount(row);
    return count;
}

FrozenRow freezeRow(CategoryItem row)
{
    const std::size_t rowCount = approximateRowCount(row);
    return FrozenRow(new CategoryItem(std::move(row)),
                     [rowCount](const CategoryItem* frozen) { deleteRows(frozen, rowCount); });
}

SharedRows shareRows(std::vector<CategoryItem> rows)
{
    const std::size_t rowCount = approximateRowCount(rows);
    return SharedRows(new std::vector<CategoryItem>(std::move(rows)),
                      [rowCount](const std::vector<CategoryItem>* shared) { deleteRows(shared, rowCount); });
}

void releaseRows(std::vector<CategoryItem> rows)
{
    const std::size_t rowCount = approximateRowCount(rows);
    deleteRows(new std::vector<CategoryItem>(std::move(rows)), rowCount);
}

void releaseRow(CategoryItem row)
{
    const std::size_t rowCount = approximateRowCount(row);
    deleteRows(new CategoryItem(std::move(row)), rowCount);
}

void FreezableRows::assign(std::vector<CategoryItem> rows)
{
    releaseRows(std::exchange(m_rows, std::move(rows)));
    m_frozen.assign(m_rows.size(), nullptr);
}

void FreezableRows::update(const std::function<void(std::vector<CategoryItem>&)>& change)
{
    change(m_rows);
    m_frozen.assign(m_rows.size(), nullptr);
}

void FreezableRows::replace(std::size_t index, CategoryItem row, FrozenRow frozen)
{
    releaseRow(std::exchange(m_rows.at(index), std::move(row)));
    m_frozen[index] = std::move(frozen);
}

void FreezableRows::append(CategoryItem row, FrozenRow frozen)
{
    m_rows.push_back(std::move(row));
    m_frozen.push_back(std::move(frozen));
}

void FreezableRows::remove(std::size_t index)
{
    releaseRow(std::move(m_rows.at(index)));
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(index));
    m_frozen.erase(m_frozen.begin() + std::ptrdiff_t(index));
}

void FreezableRows::update(std::size_t index, const std::function<void(CategoryItem&)>& change)
{
    change(m_rows.at(index));
    m_frozen[index] = nullptr;
}

FrozenRow FreezableRows::frozen(std::size_t index) const
{
    FrozenRow& frozen = m_frozen.at(index);
    if (!frozen)
        frozen = freezeRow(m_rows[index]);
    return frozen;
}

} // namespace sw
