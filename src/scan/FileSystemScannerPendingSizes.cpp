// Deferred sizes: rows of a streamed scan are shown first and measured afterwards.
#include "scan/FileSystemScanner.h"

#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "scan/Sizes.h"
#include "scan/SortOrders.h"

namespace sw {

namespace {

qint64 sumOfSizes(const std::vector<CategoryItem>& rows)
{
    qint64 sum = 0;
    for (const CategoryItem& row : rows)
        sum = addSizes(sum, row.sizeBytes);
    return sum;
}

void setSize(CategoryItem& row, qint64 bytes)
{
    row.sizeBytes = bytes;
    row.sizeString = rowSizeString(bytes);
}

// Sorts the children largest first and sizes the row from them.
void sortAndSumChildren(CategoryItem& row)
{
    sortBySizeDescending(*row.children);
    setSize(row, sumOfSizes(*row.children));
}

qint64 sizeOfExistingPaths(const QStringList& paths)
{
    const FileSystem& fs = Context::fileSystem();
    qint64 sum = 0;
    for (const QString& path : paths) {
        bool isDirectory = false;
        if (fs.fileExists(path, &isDirectory))
            sum = addSizes(sum, allocatedSize(path, isDirectory));
    }
    return sum;
}

// The per-child step of measuring a group.
CategoryItem measureItem(const std::vector<CategoryItem>& children, std::size_t index)
{
    return FileSystemScanner::measurePendingSizes(children[index]);
}

} // namespace

bool FileSystemScanner::hasPendingSizes(const CategoryItem& item)
{
    if (item.pendingSizePaths && !item.pendingSizePaths->isEmpty())
        return true;
    if (!item.children)
        return false;
    for (const CategoryItem& child : *item.children) {
        if (hasPendingSizes(child))
            return true;
    }
    return false;
}

CategoryItem FileSystemScanner::measurePendingSizes(const CategoryItem& item)
{
    CategoryItem measured = item;
    if (item.hasChildren()) {
        const std::vector<CategoryItem>& children = *item.children;
        LockedBox<std::vector<std::optional<CategoryItem>>> measuredSlots(
            std::vector<std::optional<CategoryItem>>(children.size()));
        concurrentPerform(children.size(), [&](std::size_t index) {
            CategoryItem child = measureItem(children, index);
            measuredSlots.withLock([&](auto& values) { values[index] = std::move(child); });
        });
        std::vector<CategoryItem> newChildren;
        newChildren.reserve(children.size());
        measuredSlots.withLock([&](auto& values) {
            for (auto& slot : values) {
                if (slot)
                    newChildren.push_back(std::move(*slot));
            }
        });
        setSize(measured, sumOfSizes(newChildren));
        measured.children = std::move(newChildren);
        // A group is sized from its members; paths of its own are not measured.
        measured.pendingSizePaths.reset();
        return measured;
    }
    if (item.pendingSizePaths && !item.pendingSizePaths->isEmpty()) {
        setSize(measured, sizeOfExistingPaths(*item.pendingSizePaths));
        measured.pendingSizePaths.reset();
    }
    return measured;
}

std::optional<CategoryItem> FileSystemScanner::finalizeDynamicItem(const CategoryItem& item)
{
    const CleanRule& rule = item.rule;
    if (rule.isDynamicLeftoversRule || rule.isDynamicContainerLeftoversRule || rule.isDynamicExtensionLeftoversRule) {
        if (!item.hasChildren())
            return item;
        CategoryItem finalized = item;
        sortAndSumChildren(finalized);
        return finalized;
    }
    if (rule.isDynamicHomeCleanupRule || rule.isDynamicUnavailableSimulatorRule || rule.isDynamicChromeCacheRule) {
        if (!item.hasChildren())
            return std::nullopt;
        CategoryItem finalized = item;
        for (CategoryItem& child : *finalized.children) {
            if (child.hasChildren())
                sortAndSumChildren(child);
        }
        sortAndSumChildren(finalized);
        return finalized;
    }
    return item;
}

CategoryItem FileSystemScanner::remeasureApplicationItem(const CategoryItem& item)
{
    if (!item.isAtomicSelection)
        return item;
    const FileSystem& fs = Context::fileSystem();
    CategoryItem remeasured = item;
    std::vector<CategoryItem> children = item.children.value_or(std::vector<CategoryItem>{});
    for (CategoryItem& child : children) {
        bool isDirectory = false;
        const bool exists = fs.fileExists(child.pathDescription, &isDirectory);
        setSize(child, exists ? allocatedSize(child.pathDescription, isDirectory) : 0);
    }
    setSize(remeasured, sumOfSizes(children));
    remeasured.children = std::move(children);
    return remeasured;
}

} // namespace sw
