#pragma once

#include "scan/CategoryItem.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace sw {

// Rows that several owners read and nobody changes: a session and the work items that measure or
// search its rows, the session and the item model that shows its visible rows. Copying or freeing
// a list of many thousands of rows takes tens of milliseconds, so large lists are copied on work
// items only and the last owner that lets go of one on the main thread hands the freeing to a
// work item. Any thread.

// One top-level row, frozen.
using FrozenRow = std::shared_ptr<const CategoryItem>;
// A whole list, frozen.
using SharedRows = std::shared_ptr<const std::vector<CategoryItem>>;

// Lists at most this long (approximateRowCount) count as small: the main thread copies, sorts,
// compares and frees them in a few milliseconds at most.
inline constexpr std::size_t smallListRowLimit = 5000;

// The rows of the list and their children, deeper levels left out (one look at each top-level row).
std::size_t approximateRowCount(const std::vector<CategoryItem>& rows);

FrozenRow freezeRow(CategoryItem row);
SharedRows shareRows(std::vector<CategoryItem> rows);

// Frees the rows now, or on a work item when they are many and this is the main thread.
void releaseRows(std::vector<CategoryItem> rows);
void releaseRow(CategoryItem row);

} // namespace sw
