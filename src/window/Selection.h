#pragma once

#include "scan/CategoryItem.h"
#include "scan/ScanMode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace sw {

// The selection model every list shares, as plain functions over rows and a set of ticked ids.
//
// What a tick means (every function keeps it):
// - a leaf (no children, or an empty list) is ticked when its own id is in the set;
// - an application row of Uninstall Apps (isAtomicSelection) is never in the set itself: its
//   detail children (isSelectionDetail; the bundle is the required one) are ticked one by one;
// - any other row with children (a group) is never in the set itself and counts through its
//   descendants;
// - ids that match no row are harmless: everything is looked up through the current rows.
//
// None of these functions touches the disk or shared state: they may run on any thread.

// The three-valued state of a row's checkbox.
enum class SelectionState { checked, unchecked, mixed };

// The columns a list can be sorted by.
enum class RowSortKey {
    // Plain text order of the path (no locale, case-sensitive).
    pathDescription,
    // The signed size in bytes.
    sizeBytes,
};

// One sort descriptor of a table: a key and its direction.
struct RowComparator {
    RowSortKey key = RowSortKey::sizeBytes;
    bool ascending = false;

    bool operator==(const RowComparator&) const = default;
};

// The sort descriptors of a table: the first decides, ties fall to the next.
using RowSortOrder = QList<RowComparator>;

// The order a new list starts with: largest size first.
RowSortOrder defaultRowSortOrder();

// The rows a clean acts on: an application row as a copy holding only its ticked details (with
// their summed size and a trash rule of their paths, same id), and only when its bundle is
// ticked; the ticked leaves of groups in place of the groups; ticked leaves whose clean type is
// not `none`.
std::vector<CategoryItem> selectedItems(const std::vector<CategoryItem>& categories, const QSet<QUuid>& selectedIDs);

// The row's children; an empty list when it has none (no copy either way).
const std::vector<CategoryItem>& childRows(const CategoryItem& row);

// The ids of the row's detail children (isSelectionDetail), in child order.
QList<QUuid> selectionDetailIDs(const CategoryItem& row);

// The ids a click on the row ticks or unticks: an application row's detail ids, the union over
// a group's children, a leaf's own id.
QSet<QUuid> descendantIDs(const CategoryItem& row);

// Whether `selectedIDs` holds every one of `ids`.
bool containsAll(const QSet<QUuid>& ids, const QSet<QUuid>& selectedIDs);

// Appends every leaf below `row` to `into`, depth first in child order (the row itself when it
// has no children).
void leafItems(const CategoryItem& row, std::vector<CategoryItem>& into);

// The checkbox state of `row`.
SelectionState selectionState(const CategoryItem& row, const QSet<QUuid>& selectedIDs);

// Whether `row` may be ticked in a list of `mode` (never in Deep Analysis).
bool isSelectable(const CategoryItem& row, ScanMode mode);

// `selectedIDs` after a click on the checkbox of `row` in the list `categories`: an application
// row or a group ticks all its ids, or unticks all when all are ticked; a detail toggles itself
// (ticking also ticks its application's bundle; the bundle itself never toggles); a leaf toggles
// unless its clean type is `none`.
QSet<QUuid> toggledSelection(const CategoryItem& row, const std::vector<CategoryItem>& categories,
                             QSet<QUuid> selectedIDs);

// The names of the ticked top-level rows (an application row with at least one ticked detail,
// another row whose own id is ticked), in the current locale's case-insensitive order; equal
// names keep their list order.
QStringList selectedItemNames(const std::vector<CategoryItem>& categories, const QSet<QUuid>& selectedIDs);

// `text` without leading and trailing space characters (Unicode Zs) and tabs; line breaks stay.
QString trimmedSearchText(const QString& text);

// The rows a list of `mode` shows for `searchText`, sorted by `sortOrder` at every depth:
// - no search (after trimming): the rows as they are;
// - Uninstall Apps: the top-level rows whose name or path, or a child's path, contains the text
//   (lower-cased), with all their children;
// - the other modes: a flat list of the leaves whose path contains the text, each as a copy
//   without children whose displayPath joins its ancestors' paths and its own with " / ".
std::vector<CategoryItem> visibleCategories(const std::vector<CategoryItem>& categories, ScanMode mode,
                                            const QString& searchText, const RowSortOrder& sortOrder);

// The same over top-level rows given by address, for a work item that reads rows nobody changes:
// gives up with no result once `stop` answers true (asked every few hundred rows).
std::optional<std::vector<CategoryItem>> visibleCategories(const std::vector<const CategoryItem*>& categories,
                                                           ScanMode mode, const QString& searchText,
                                                           const RowSortOrder& sortOrder,
                                                           const std::function<bool()>& stop);

// Stable-sorts `rows` by `sortOrder`, then the children of every row the same way, at every depth.
void sortRows(std::vector<CategoryItem>& rows, const RowSortOrder& sortOrder);

} // namespace sw
