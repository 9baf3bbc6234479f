/*
 * Computes the tick logic and the table's visible rows for scan results held as trees of
 * CategoryItem. Ticks are a set of row ids: a leaf stands for itself, a group for the ids of its
 * descendant leaves, and an atomic row (a bundle) for its selection-detail children, one of which
 * may be required. selectedItems() turns ticks into a flat list of rows, toggledSelection()
 * returns a new tick set for a click, and visibleCategories() filters by search text, then sorts
 * each level while polling a stop function so a work item can give up.
 */
#include "window/Selection.h"

#include "platform/Text.h"
#include "scan/Sizes.h"
#include "scan/SortOrders.h"

#include <QCollator>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>

namespace sw {

namespace {

// A row whose rule's clean type is clean::None; such a leaf is never ticked by a click nor
// collected.
bool cleansNothing(const CategoryItem& row)
{
    return std::holds_alternative<clean::None>(row.rule->cleanType);
}

// Appends the selected rows of `rows` to `into` (the walk of selectedItems()).
void collectSelected(const std::vector<CategoryItem>& rows, const QSet<QUuid>& ids, std::vector<CategoryItem>& into)
{
    for (const CategoryItem& row : rows) {
        // A bundle counts only when a required detail is ticked. Example: details R (required) and
        // O ticked, P not: the copy keeps children R and O, their summed size, and trashes exactly
        // R's and O's paths.
        if (row.isAtomicSelection) {
            std::vector<CategoryItem> ticked;
            bool bundleTicked = false;
            for (const CategoryItem& child : childRows(row)) {
                if (child.isSelectionDetail && ids.contains(child.id)) {
                    bundleTicked = bundleTicked || child.isRequiredSelectionDetail;
                    ticked.push_back(child);
                }
            }
            if (!bundleTicked)
                continue;
            CategoryItem copy = row;
            QStringList paths;
            for (const CategoryItem& child : ticked)
                paths.append(child.pathDescription);
            copy.children = std::move(ticked);
            sumChildSizes(copy);
            copy.rule.edit().cleanType = clean::TrashPaths{paths};
            into.push_back(std::move(copy));
        } else if (row.hasChildren()) {
            collectSelected(*row.children, ids, into);
        } else if (!cleansNothing(row) && ids.contains(row.id)) {
            into.push_back(row);
        }
    }
}

// The state for n ticked ids out of `total`.
SelectionState stateOfCount(qsizetype ticked, qsizetype total)
{
    // Example: 0 of 3 is unchecked, 3 of 3 checked, 1 of 3 mixed; a row with no ids (total 0)
    // reads as unchecked.
    if (ticked == 0)
        return SelectionState::unchecked;
    return ticked == total ? SelectionState::checked : SelectionState::mixed;
}

// Ticks every id of `ids`, or unticks them all when all are ticked.
void toggleAll(const QSet<QUuid>& ids, QSet<QUuid>& selectedIDs)
{
    // An empty `ids` counts as all ticked, so nothing changes.
    if (containsAll(ids, selectedIDs)) {
        for (const QUuid& id : ids)
            selectedIDs.remove(id);
    } else {
        selectedIDs.unite(ids);
    }
}

// The leaves below `row` (details of an application row below it) that its builder marked to be
// ticked.
void collectMarkedIDs(const CategoryItem& row, QSet<QUuid>& ids)
{
    // A bundle marks all its details, required or not.
    if (row.isAtomicSelection) {
        ids.unite(descendantIDs(row));
        return;
    }
    if (!row.hasChildren()) {
        if (row.isSelected)
            ids.insert(row.id);
        return;
    }
    for (const CategoryItem& child : *row.children)
        collectMarkedIDs(child, ids);
}

// A click on a group: ticks the leaves its builder marked to be ticked (all of them when it
// marked none), or unticks every leaf when those are all ticked. A leaf built unticked (a folder
// whose contents could not be read) is ticked only by a click of its own.
void toggleGroup(const CategoryItem& row, QSet<QUuid>& selectedIDs)
{
    // Example: leaves A, B, C with only A and B built ticked: when A and B are ticked, the click
    // unticks all three; otherwise it ticks A and B and leaves C as it was.
    const QSet<QUuid> all = descendantIDs(row);
    QSet<QUuid> marked;
    collectMarkedIDs(row, marked);
    if (marked.isEmpty())
        marked = all;
    if (containsAll(marked, selectedIDs)) {
        for (const QUuid& id : all)
            selectedIDs.remove(id);
    } else {
        selectedIDs.unite(marked);
    }
}

// Ticks the bundle of the first top-level row holding a child with `detailID`.
void tickRequiredDetailBeside(const QUuid& detailID, const std::vector<CategoryItem>& categories, QSet<QUuid>& selectedIDs)
{
    // Only direct children of top-level rows are searched, and the walk ends at the first holder
    // even when it has no required detail.
    for (const CategoryItem& row : categories) {
        if (!row.children)
            continue;
        const auto& children = *row.children;
        const bool holds = std::any_of(children.begin(), children.end(),
                                       [&](const CategoryItem& child) { return child.id == detailID; });
        if (!holds)
            continue;
        const auto required = std::find_if(children.begin(), children.end(),
                                           [](const CategoryItem& child) { return child.isRequiredSelectionDetail; });
        if (required != children.end())
            selectedIDs.insert(required->id);
        return;
    }
}

bool isSearchSpace(QChar character)
{
    // Tab plus the Unicode space separators; line breaks are not in that category, so they are not
    // trimmed.
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

// Asks a work item's stop question every few hundred rows and remembers a yes.
class StopCheck {
public:
    explicit StopCheck(std::function<bool()> stop) : m_stop(std::move(stop)) {}

    // Counts one row; true once the work should give up.
    bool operator()()
    {
        // Short-circuit: rows are counted only while a stop function exists and no yes was seen,
        // so it is asked on the 256th, 512th, … row; without a function it never stops.
        if (!m_stopped && m_stop && ++m_rows % interval == 0)
            m_stopped = m_stop();
        return m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    static constexpr unsigned interval = 256;
    std::function<bool()> m_stop;
    unsigned m_rows = 0;
    bool m_stopped = false;
};

// A leaf the flat search shows, with the path it is shown with.
struct MatchingLeaf {
    // Points into the caller's rows, which must outlive this leaf.
    const CategoryItem* row;
    QString displayPath;
};

// Appends the leaves at or below `row` whose lower-cased path contains `query` to `into` (flat
// search).
void collectMatchingLeaves(const CategoryItem& row, const QString& query, QStringList& ancestors,
                           std::vector<MatchingLeaf>& into, StopCheck& stop)
{
    // A stop ends the walk early; what was already collected stays in `into`, and the caller
    // checks stopped().
    if (stop())
        return;
    if (row.hasChildren()) {
        // Group paths are not matched themselves; they only prefix the shown path, e.g. "A / B /
        // leaf" for a leaf two groups down.
        ancestors.append(row.pathDescription);
        for (const CategoryItem& child : *row.children)
            collectMatchingLeaves(child, query, ancestors, into, stop);
        ancestors.removeLast();
        return;
    }
    if (!fullLowercase(row.pathDescription).contains(query))
        return;
    into.push_back({&row, (ancestors + QStringList{row.pathDescription}).join(QStringLiteral(" / "))});
}

// The matching leaves as rows of their own: copies without children. The leaves are first found,
// then copied into a list of the right length, so that a search matching many thousands of rows
// holds them once.
void appendMatchingLeaves(std::vector<MatchingLeaf> leaves, std::vector<CategoryItem>& into)
{
    into.reserve(into.size() + leaves.size());
    for (MatchingLeaf& leaf : leaves) {
        CategoryItem& copy = into.emplace_back(*leaf.row);
        copy.displayPath = std::move(leaf.displayPath);
        // The flat row shows no tree below it.
        copy.children.reset();
    }
}

bool matchesApplicationSearch(const CategoryItem& row, const QString& query)
{
    // An application row matches as a whole: by name, by path, or by the path of a direct child;
    // deeper rows are not searched.
    if (fullLowercase(row.name).contains(query) || fullLowercase(row.pathDescription).contains(query))
        return true;
    const auto& children = row.children;
    return children && std::any_of(children->begin(), children->end(), [&](const CategoryItem& child) {
               return fullLowercase(child.pathDescription).contains(query);
           });
}

// What the comparators of one sort look at, computed once per row.
struct SortKeys {
    QString path; // canonically composed, for plain text order
    qint64 size = 0;
};

int compareByKey(const SortKeys& a, const SortKeys& b, RowSortKey key)
{
    switch (key) {
    case RowSortKey::pathDescription:
        return compareCodePoints(a.path, b.path);
    case RowSortKey::sizeBytes:
        return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
    }
    // Reached only for a key value outside the enum; the rows then compare equal.
    return 0;
}

// Path keys are built only when a comparator sorts by path (see sortsByPath()); otherwise the key
// stays empty.
SortKeys sortKeys(const CategoryItem& row, bool needsPaths)
{
    return SortKeys{needsPaths ? plainTextKey(row.pathDescription) : QString(), row.sizeBytes};
}

// Whether `a` comes before `b` in `sortOrder`.
bool sortsBefore(const SortKeys& a, const SortKeys& b, const RowSortOrder& sortOrder)
{
    // Comparators act in order, each later one breaking ties of the earlier ones; rows equal on
    // all give false, which keeps them in place. Example with the default order (size,
    // descending): 10 bytes comes before 4.
    for (const RowComparator& comparator : sortOrder) {
        const int order = compareByKey(a, b, comparator.key);
        if (order != 0)
            return comparator.ascending ? order < 0 : order > 0;
    }
    return false;
}

// Whether the stable sort would leave `rows` as they are: no row comes before the one ahead of it.
bool isLevelSorted(const std::vector<CategoryItem>& rows, const RowSortOrder& sortOrder, bool needsPaths)
{
    // Neighbours with equal keys count as sorted, just as the stable sort would leave them.
    if (rows.size() < 2 || sortOrder.isEmpty())
        return true;
    SortKeys previous = sortKeys(rows.front(), needsPaths);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        SortKeys current = sortKeys(rows[i], needsPaths);
        if (sortsBefore(current, previous, sortOrder))
            return false;
        previous = std::move(current);
    }
    return true;
}

// The same for `rows` and every level below them.
bool isTreeSorted(const std::vector<CategoryItem>& rows, const RowSortOrder& sortOrder, bool needsPaths)
{
    if (!isLevelSorted(rows, sortOrder, needsPaths))
        return false;
    return std::all_of(rows.begin(), rows.end(), [&](const CategoryItem& row) {
        return !row.children || isTreeSorted(*row.children, sortOrder, needsPaths);
    });
}

void sortLevel(std::vector<CategoryItem>& rows, const RowSortOrder& sortOrder, bool needsPaths)
{
    // An already sorted level is left untouched, so no row is moved.
    if (isLevelSorted(rows, sortOrder, needsPaths))
        return;
    // Keys are computed once per row, each paired with its old index, which moveIntoOrder uses to
    // place the rows.
    std::vector<std::pair<SortKeys, std::size_t>> keyed;
    keyed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keyed.push_back({sortKeys(rows[i], needsPaths), i});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return sortsBefore(a.first, b.first, sortOrder); });
    moveIntoOrder(rows, std::move(keyed));
}

void sortTree(std::vector<CategoryItem>& rows, const RowSortOrder& sortOrder, bool needsPaths, StopCheck& stop)
{
    sortLevel(rows, sortOrder, needsPaths);
    for (CategoryItem& row : rows) {
        // Asked once per row before its subtree; a yes leaves the remaining subtrees of this level
        // unsorted.
        if (stop())
            return;
        // Children in order already are left alone: they stay shared with the rows they were
        // copied from instead of becoming a copy of their own.
        if (row.children && !isTreeSorted(std::as_const(*row.children), sortOrder, needsPaths))
            sortTree(row.children->edit(), sortOrder, needsPaths, stop);
    }
}

bool sortsByPath(const RowSortOrder& sortOrder)
{
    return std::any_of(sortOrder.begin(), sortOrder.end(),
                       [](const RowComparator& comparator) { return comparator.key == RowSortKey::pathDescription; });
}

} // namespace

RowSortOrder defaultRowSortOrder()
{
    // Largest first.
    return {RowComparator{RowSortKey::sizeBytes, false}};
}

std::vector<CategoryItem> selectedItems(const std::vector<CategoryItem>& categories, const QSet<QUuid>& selectedIDs)
{
    std::vector<CategoryItem> selected;
    collectSelected(categories, selectedIDs, selected);
    return selected;
}

const std::vector<CategoryItem>& childRows(const CategoryItem& row)
{
    // A static empty list, so rows without children can be walked with no null check.
    static const std::vector<CategoryItem> none;
    return row.children ? row.children->rows() : none;
}

QList<QUuid> selectionDetailIDs(const CategoryItem& row)
{
    QList<QUuid> ids;
    if (!row.children)
        return ids;
    for (const CategoryItem& child : *row.children) {
        if (child.isSelectionDetail)
            ids.append(child.id);
    }
    return ids;
}

QSet<QUuid> descendantIDs(const CategoryItem& row)
{
    // A bundle stands only for its selection-detail children, not for its own id.
    if (row.isAtomicSelection) {
        const QList<QUuid> details = selectionDetailIDs(row);
        return QSet<QUuid>(details.begin(), details.end());
    }
    if (!row.hasChildren())
        return {row.id};
    QSet<QUuid> ids;
    for (const CategoryItem& child : *row.children)
        ids.unite(descendantIDs(child));
    return ids;
}

bool containsAll(const QSet<QUuid>& ids, const QSet<QUuid>& selectedIDs)
{
    // An early no: a set with fewer ids than `ids` cannot hold them all.
    if (selectedIDs.size() < ids.size())
        return false;
    return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) { return selectedIDs.contains(id); });
}

void leafItems(const CategoryItem& row, std::vector<CategoryItem>& into)
{
    // Bundles are not special here: their leaves are returned like a group's.
    if (!row.hasChildren()) {
        into.push_back(row);
        return;
    }
    for (const CategoryItem& child : *row.children)
        leafItems(child, into);
}

SelectionState selectionState(const CategoryItem& row, const QSet<QUuid>& selectedIDs)
{
    if (row.isAtomicSelection) {
        const QList<QUuid> details = selectionDetailIDs(row);
        const auto ticked = std::count_if(details.begin(), details.end(),
                                          [&](const QUuid& id) { return selectedIDs.contains(id); });
        return stateOfCount(ticked, details.size());
    }
    if (!row.hasChildren())
        return selectedIDs.contains(row.id) ? SelectionState::checked : SelectionState::unchecked;
    // Example: a group with 5 distinct descendant ids, 2 of them ticked, reads as mixed.
    const QSet<QUuid> descendants = descendantIDs(row);
    const auto ticked = std::count_if(descendants.begin(), descendants.end(),
                                      [&](const QUuid& id) { return selectedIDs.contains(id); });
    return stateOfCount(ticked, descendants.size());
}

bool isSelectable(const CategoryItem& row, ScanMode mode)
{
    // Deep Analysis rows are never ticked.
    if (mode == ScanMode::deepAnalysis)
        return false;
    if (row.isSelectionDetail || !cleansNothing(row))
        return true;
    if (!row.hasChildren())
        return false;
    // A group that cleans nothing itself is selectable when any child is, checked recursively.
    return std::any_of(row.children->begin(), row.children->end(),
                       [mode](const CategoryItem& child) { return isSelectable(child, mode); });
}

QSet<QUuid> toggledSelection(const CategoryItem& row, const std::vector<CategoryItem>& categories,
                             QSet<QUuid> selectedIDs)
{
    // Works on its own copy of the ticks (taken by value) and returns it changed.
    if (row.isAtomicSelection) {
        const QSet<QUuid> details = descendantIDs(row);
        if (!details.isEmpty())
            toggleAll(details, selectedIDs);
    } else if (row.isSelectionDetail) {
        // A required detail cannot be toggled alone; only a click on its bundle changes it.
        if (row.isRequiredSelectionDetail)
            return selectedIDs;
        if (selectedIDs.remove(row.id))
            return selectedIDs;
        // Ticking an optional detail also ticks the bundle's required detail, so selectedItems()
        // takes the bundle.
        selectedIDs.insert(row.id);
        tickRequiredDetailBeside(row.id, categories, selectedIDs);
    } else if (row.hasChildren()) {
        toggleGroup(row, selectedIDs);
    } else if (!cleansNothing(row)) {
        // remove() tells whether the id was ticked: a ticked leaf is unticked, any other ticked. A
        // leaf that cleans nothing stays as it is.
        if (!selectedIDs.remove(row.id))
            selectedIDs.insert(row.id);
    }
    return selectedIDs;
}

QStringList selectedItemNames(const std::vector<CategoryItem>& categories, const QSet<QUuid>& selectedIDs)
{
    QStringList names;
    for (const CategoryItem& row : categories) {
        bool taken = false;
        // Only top-level rows are named; a bundle counts when any detail is ticked, required or
        // not, any other row only when its own id is ticked.
        if (row.isAtomicSelection) {
            const QList<QUuid> details = selectionDetailIDs(row);
            taken = std::any_of(details.begin(), details.end(), [&](const QUuid& id) { return selectedIDs.contains(id); });
        } else {
            taken = selectedIDs.contains(row.id);
        }
        if (taken)
            names.append(row.name);
    }
    const QCollator collator = localizedCaseInsensitiveCollator();
    // Stable, so names the collator finds equal keep the rows' order.
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

QString trimmedSearchText(const QString& text)
{
    return trimmedBy(text, isSearchSpace);
}

std::vector<CategoryItem> visibleCategories(const std::vector<CategoryItem>& categories, ScanMode mode,
                                            const QString& searchText, const RowSortOrder& sortOrder)
{
    std::vector<const CategoryItem*> rows;
    rows.reserve(categories.size());
    for (const CategoryItem& row : categories)
        rows.push_back(&row);
    // The empty stop function never stops, so the optional always holds rows here.
    return *visibleCategories(rows, mode, searchText, sortOrder, {});
}

std::optional<std::vector<CategoryItem>> visibleCategories(const std::vector<const CategoryItem*>& categories,
                                                           ScanMode mode, const QString& searchText,
                                                           const RowSortOrder& sortOrder,
                                                           const std::function<bool()>& stop)
{
    StopCheck stopCheck(stop);
    // Example: "  Cache\t" searches for "cache".
    const QString query = fullLowercase(trimmedSearchText(searchText));
    std::vector<CategoryItem> rows;
    std::vector<MatchingLeaf> leaves;
    for (const CategoryItem* row : categories) {
        if (stopCheck())
            return std::nullopt;
        // An empty query, which includes one of only spaces, keeps every top-level row.
        if (query.isEmpty()) {
            rows.push_back(*row);
        } else if (mode == ScanMode::uninstallApps) {
            if (matchesApplicationSearch(*row, query))
                rows.push_back(*row);
        } else {
            // Other modes search flat: matching leaves from all trees are gathered and appended
            // after the loop, one row each.
            QStringList ancestors;
            collectMatchingLeaves(*row, query, ancestors, leaves, stopCheck);
        }
    }
    // Catches a stop during the last row's walk, which the loop's own check would not see.
    if (stopCheck.stopped())
        return std::nullopt;
    appendMatchingLeaves(std::move(leaves), rows);
    // A fresh counter, so the sort is polled on its own count of rows.
    StopCheck sortStopCheck(stop);
    sortTree(rows, sortOrder, sortsByPath(sortOrder), sortStopCheck);
    if (stopCheck.stopped() || sortStopCheck.stopped())
        return std::nullopt;
    return rows;
}

void sortRows(std::vector<CategoryItem>& rows, const RowSortOrder& sortOrder)
{
    // An empty function: the check never stops, so the whole tree is sorted.
    StopCheck never{std::function<bool()>()};
    sortTree(rows, sortOrder, sortsByPath(sortOrder), never);
}

} // namespace sw
