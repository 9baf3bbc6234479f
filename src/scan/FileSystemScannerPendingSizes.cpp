// Deferred sizes: rows of a streamed scan are shown first and measured afterwards.
#include "scan/FileSystemScanner.h"

#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "scan/Sizes.h"
#include "scan/SortOrders.h"

namespace sw {

namespace {

// Sorts the children largest first and sizes the row from them.
void sortAndSumChildren(CategoryItem& row)
{
    sortBySizeDescending(row.children->edit());
    sumChildSizes(row);
}

// What the clean of a row of `cleanType` frees at those of `paths` that exist, and whether the
// walks read all of them whole.
MeasuredSize sizeOfExistingPaths(const CleanType& cleanType, const QStringList& paths)
{
    const FileSystem& fs = Context::fileSystem();
    MeasuredSize sum;
    for (const QString& path : paths) {
        bool isDirectory = false;
        if (!fs.fileExists(path, &isDirectory))
            continue;
        const MeasuredSize measured = measureCleanedSize(cleanType, path, isDirectory);
        sum.bytes = addSizes(sum.bytes, measured.bytes);
        sum.readWhole = sum.readWhole && measured.readWhole;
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
        // Each child is measured into its own place: the children may be many, and the list is
        // held once more only.
        std::vector<CategoryItem> newChildren(children.size());
        concurrentPerform(children.size(),
                          [&](std::size_t index) { newChildren[index] = measureItem(children, index); });
        measured.children = std::move(newChildren);
        sumChildSizes(measured);
        // A group is sized from its members; paths of its own are not measured.
        measured.pendingSizePaths.reset();
        return measured;
    }
    if (item.pendingSizePaths && !item.pendingSizePaths->isEmpty()) {
        setMeasuredRowSize(measured, sizeOfExistingPaths(item.rule->cleanType, *item.pendingSizePaths));
        measured.pendingSizePaths.reset();
    }
    return measured;
}

std::optional<CategoryItem> FileSystemScanner::finalizeDynamicItem(CategoryItem item)
{
    // Taken by value: a row handed over here is sorted without a copy of its children.
    const CleanRule& rule = item.rule;
    if (rule.isDynamicLeftoversRule || rule.isDynamicContainerLeftoversRule || rule.isDynamicExtensionLeftoversRule) {
        if (item.hasChildren())
            sortAndSumChildren(item);
        return item;
    }
    if (rule.isDynamicHomeCleanupRule || rule.isDynamicUnavailableSimulatorRule || rule.isDynamicChromeCacheRule) {
        if (!item.hasChildren())
            return std::nullopt;
        for (CategoryItem& child : item.children->edit()) {
            if (child.hasChildren())
                sortAndSumChildren(child);
        }
        sortAndSumChildren(item);
        return item;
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
    // Where each detail really lies: a cask's bundle in /Applications is a link into its version
    // folder, which is a detail of its own.
    std::vector<QString> places;
    places.reserve(children.size());
    for (CategoryItem& child : children) {
        bool isDirectory = false;
        const bool exists = fs.fileExists(child.pathDescription, &isDirectory);
        setRowSize(child, exists ? allocatedSize(child.pathDescription, isDirectory) : 0);
        places.push_back(fs.resolveLinks(child.pathDescription).valueOr(standardizePath(child.pathDescription)));
    }
    // The row is the union of its details: one that lies inside another (a bundle in its companion
    // folder or cask folder) is counted there only.
    qint64 sum = 0;
    for (std::size_t index = 0; index < children.size(); ++index) {
        bool countedElsewhere = false;
        for (std::size_t other = 0; other < children.size() && !countedElsewhere; ++other) {
            if (other == index || !isPathUnder(places[index], places[other]))
                continue;
            // The same place twice counts once, for the first of them.
            countedElsewhere = places[index] != places[other] || other < index;
        }
        if (!countedElsewhere)
            sum = addSizes(sum, children[index].sizeBytes);
    }
    setRowSize(remeasured, sum);
    remeasured.children = std::move(children);
    return remeasured;
}

} // namespace sw
