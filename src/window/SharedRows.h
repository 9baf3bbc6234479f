#pragma once

#include "scan/CategoryItem.h"

#include <cstddef>
#include <functional>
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

// A list of top-level rows, each with its frozen copy once one is made. Every change of a row
// drops its copy, so a copy always equals its row. Rows that are let go of are freed as
// releaseRows() frees them. One owner at a time, like a vector.
class FreezableRows {
public:
    const std::vector<CategoryItem>& rows() const { return m_rows; }

    void assign(std::vector<CategoryItem> rows);
    // Changes the rows in place (no copy of the whole list); every copy is dropped.
    void update(const std::function<void(std::vector<CategoryItem>&)>& change);
    // `frozen`, when given, is a frozen copy of `row` made elsewhere.
    void replace(std::size_t index, CategoryItem row, FrozenRow frozen);
    void append(CategoryItem row, FrozenRow frozen);
    void remove(std::size_t index);
    void update(std::size_t index, const std::function<void(CategoryItem&)>& change);

    // The row at `index` as a frozen copy; copied now when the row has none yet.
    FrozenRow frozen(std::size_t index) const;

private:
    std::vector<CategoryItem> m_rows;
    // One entry per row: its frozen copy, or null until one is needed.
    mutable std::vector<FrozenRow> m_frozen;
};

} // namespace sw
