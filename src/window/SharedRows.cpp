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
    return FrozenRow(new CategoryItem(std::move(row)), [rowCount](const CategoryItem* frozen) {
        if (releasesInBackground(rowCount))
            startWorkItem(WorkPriority::utility, [frozen] {
                delete frozen;
                releaseFreedHeapMemory();
            });
        else
            delete frozen;
    });
}

SharedRows shareRows(std::vector<CategoryItem> rows)
{
    const std::size_t rowCount = approximateRowCount(rows);
    auto release = [rowCount](const std::vector<CategoryItem>* shared) {
        if (releasesInBackground(rowCount))
            startWorkItem(WorkPriority::utility, [shared] {
                delete shared;
                releaseFreedHeapMemory();
            });
        else
            delete shared;
    };
    return SharedRows(new std::vector<CategoryItem>(std::move(rows)), release);
}

void releaseRows(std::vector<CategoryItem> rows)
{
    if (releasesInBackground(approximateRowCount(rows)))
        startWorkItem(WorkPriority::utility, [rows = std::move(rows)]() mutable {
            rows = {};
            releaseFreedHeapMemory();
        });
}

void releaseRow(CategoryItem row)
{
    if (releasesInBackground(approximateRowCount(row)))
        startWorkItem(WorkPriority::utility, [row = std::move(row)]() mutable {
            row = CategoryItem{};
            releaseFreedHeapMemory();
        });
}

} // namespace sw
