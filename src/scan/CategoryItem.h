#pragma once

#include "scan/CleanRule.h"
#include "scan/SharedOptional.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace sw {

struct CategoryItem;

// The children of a row: a list of rows that copies share until one of them is changed (copy on
// write). A frozen copy of a group of many thousand rows, or a sorted copy that keeps their order,
// then costs no copy of them. It reads like a const std::vector<CategoryItem> and converts to a
// const reference to one, whether the list is const or not: begin(), operator[], front() and the
// rest only read, so reading a row never copies what it shares. It is changed by assigning it, by
// the calls that plainly change it (push_back(), insert(), erase(), clear(), ...), or through
// edit(), which gives this copy a list of its own first; a reference or iterator taken that way
// is good until the list is copied again. Like any value, one copy is changed by one thread at a
// time; copies that share a list may be read and changed on different threads.
class RowList {
public:
    using Rows = std::vector<CategoryItem>;
    using value_type = CategoryItem;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = CategoryItem&;
    using const_reference = const CategoryItem&;
    using iterator = Rows::iterator;
    using const_iterator = Rows::const_iterator;

    RowList() = default;
    RowList(Rows rows);
    RowList(std::initializer_list<CategoryItem> rows);
    RowList(const RowList& other) noexcept;
    RowList(RowList&& other) noexcept;
    RowList& operator=(const RowList& other) noexcept;
    RowList& operator=(RowList&& other) noexcept;
    ~RowList();

    // --- Reading ---
    const Rows& rows() const;
    operator const Rows&() const&;
    size_type size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;
    const_iterator cbegin() const;
    const_iterator cend() const;
    const CategoryItem& operator[](size_type index) const;
    const CategoryItem& at(size_type index) const;
    const CategoryItem& front() const;
    const CategoryItem& back() const;
    // Whether two lists are one shared list (then they are equal without a look at the rows).
    bool sharesRowsWith(const RowList& other) const;

    // --- Changing (each makes the list this copy's own first) ---
    // The rows, to change in place.
    Rows& edit();
    operator Rows() &&;
    void push_back(const CategoryItem& row);
    void push_back(CategoryItem&& row);
    template <typename... Arguments>
    CategoryItem& emplace_back(Arguments&&... arguments);
    void pop_back();
    iterator insert(const_iterator position, const CategoryItem& row);
    iterator insert(const_iterator position, CategoryItem&& row);
    template <typename Iterator>
    iterator insert(const_iterator position, Iterator first, Iterator last);
    iterator erase(const_iterator position);
    iterator erase(const_iterator first, const_iterator last);
    void reserve(size_type count);
    void resize(size_type count);
    void clear();
    void swap(RowList& other) noexcept;

    bool operator==(const RowList& other) const;
    bool operator==(const Rows& other) const;

private:
    struct Shared;
    void release() noexcept;
    // The position of `position` of the shared list in this copy's own list.
    iterator ownPosition(const_iterator position);

    // Null for an empty list that was never changed.
    Shared* m_shared = nullptr;
};

// One row of any list: a plain rule, a group, an application, a detail of an application or a
// Deep Analysis entry. Rows are plain values, copied and rebuilt; every builder sets every field
// and gives each row it builds a fresh `id`.
struct CategoryItem {
    QUuid id;
    QString name;
    // The path the row stands for, as shown; may begin with "~".
    QString pathDescription;
    QString iconName;
    NamedColor iconColor = NamedColor::blue;
    // Bytes allocated on disk; 0 while pending.
    qint64 sizeBytes = 0;
    QString sizeString;
    // Copies of the row share the rule until one of them changes it.
    SharedValue<CleanRule> rule;
    // Members of a group or details of an application; absent for leaves. An empty list is kept
    // apart from an absent one. Copies of the row share the list until one of them changes it.
    std::optional<RowList> children;
    bool isSelected = false;
    bool isDisplayOnly = false;
    SharedOptional<QString> finderPath;
    SharedOptional<QStringList> finderPaths;
    SharedOptional<QString> displayPath;
    // Localizable: the English text, which is the translation key.
    SharedOptional<QString> description;
    bool isAtomicSelection = false;
    bool isSelectionDetail = false;
    bool isRequiredSelectionDetail = false;
    // A folder whose builder offers it ticked only when it can be read whole (a leftover folder
    // described from its contents): when the walk that measures it is refused something below, it
    // is unticked with the note that its contents could not be read (markContentsUnread()).
    bool requiresReadWhole = false;
    // Absolute paths whose sizes are still to be measured and summed.
    SharedOptional<QStringList> pendingSizePaths;

    bool operator==(const CategoryItem&) const = default;

    // The paths to reveal in the file browser for this row: [pathDescription] for a cleanable row
    // (none when empty); for a display-only row finderPaths, else [finderPath], without empty
    // texts. "~" is not expanded here.
    QStringList revealPaths() const;

    bool hasChildren() const { return children && !children->empty(); }
};

struct RowList::Shared {
    std::atomic<int> references{1};
    Rows rows;
};

// Members that use the rows need CategoryItem complete, so they are defined here.
inline RowList::operator const RowList::Rows&() const&
{
    return rows();
}

inline RowList::size_type RowList::size() const
{
    return rows().size();
}

inline bool RowList::empty() const
{
    return rows().empty();
}

inline RowList::const_iterator RowList::begin() const
{
    return rows().begin();
}

inline RowList::const_iterator RowList::end() const
{
    return rows().end();
}

inline RowList::const_iterator RowList::cbegin() const
{
    return rows().cbegin();
}

inline RowList::const_iterator RowList::cend() const
{
    return rows().cend();
}

inline const CategoryItem& RowList::operator[](size_type index) const
{
    return rows()[index];
}

inline const CategoryItem& RowList::at(size_type index) const
{
    return rows().at(index);
}

inline const CategoryItem& RowList::front() const
{
    return rows().front();
}

inline const CategoryItem& RowList::back() const
{
    return rows().back();
}

inline bool RowList::sharesRowsWith(const RowList& other) const
{
    return m_shared && m_shared == other.m_shared;
}

inline void RowList::pop_back()
{
    edit().pop_back();
}

inline void RowList::reserve(size_type count)
{
    edit().reserve(count);
}

inline void RowList::resize(size_type count)
{
    edit().resize(count);
}

inline void RowList::swap(RowList& other) noexcept
{
    std::swap(m_shared, other.m_shared);
}

inline bool RowList::operator==(const Rows& other) const
{
    return rows() == other;
}

inline RowList::RowList(Rows rows) : m_shared(new Shared)
{
    m_shared->rows = std::move(rows);
}

inline RowList::RowList(std::initializer_list<CategoryItem> rows) : RowList(Rows(rows)) {}

inline RowList::RowList(const RowList& other) noexcept : m_shared(other.m_shared)
{
    if (m_shared)
        m_shared->references.fetch_add(1, std::memory_order_relaxed);
}

inline RowList::RowList(RowList&& other) noexcept : m_shared(std::exchange(other.m_shared, nullptr)) {}

inline RowList& RowList::operator=(const RowList& other) noexcept
{
    RowList copy(other);
    swap(copy);
    return *this;
}

inline RowList& RowList::operator=(RowList&& other) noexcept
{
    RowList taken(std::move(other));
    swap(taken);
    return *this;
}

inline RowList::~RowList()
{
    release();
}

inline void RowList::release() noexcept
{
    // The last owner frees the list after every other owner's last use of it.
    if (m_shared && m_shared->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_shared;
    m_shared = nullptr;
}

inline const RowList::Rows& RowList::rows() const
{
    static const Rows none;
    return m_shared ? m_shared->rows : none;
}

inline RowList::Rows& RowList::edit()
{
    if (!m_shared) {
        m_shared = new Shared;
    } else if (m_shared->references.load(std::memory_order_acquire) != 1) {
        auto* own = new Shared;
        own->rows = m_shared->rows;
        release();
        m_shared = own;
    }
    return m_shared->rows;
}

inline RowList::operator Rows() &&
{
    if (m_shared && m_shared->references.load(std::memory_order_acquire) == 1) {
        Rows rows = std::move(m_shared->rows);
        release();
        return rows;
    }
    Rows rows = this->rows();
    release();
    return rows;
}

inline RowList::iterator RowList::ownPosition(const_iterator position)
{
    const auto offset = position - rows().begin();
    return edit().begin() + offset;
}

inline void RowList::push_back(const CategoryItem& row)
{
    edit().push_back(row);
}

inline void RowList::push_back(CategoryItem&& row)
{
    edit().push_back(std::move(row));
}

template <typename... Arguments>
CategoryItem& RowList::emplace_back(Arguments&&... arguments)
{
    return edit().emplace_back(std::forward<Arguments>(arguments)...);
}

inline RowList::iterator RowList::insert(const_iterator position, const CategoryItem& row)
{
    const iterator own = ownPosition(position);
    return edit().insert(own, row);
}

inline RowList::iterator RowList::insert(const_iterator position, CategoryItem&& row)
{
    const iterator own = ownPosition(position);
    return edit().insert(own, std::move(row));
}

template <typename Iterator>
RowList::iterator RowList::insert(const_iterator position, Iterator first, Iterator last)
{
    const iterator own = ownPosition(position);
    return edit().insert(own, first, last);
}

inline RowList::iterator RowList::erase(const_iterator position)
{
    const iterator own = ownPosition(position);
    return edit().erase(own);
}

inline RowList::iterator RowList::erase(const_iterator first, const_iterator last)
{
    const auto count = last - first;
    const iterator own = ownPosition(first);
    return edit().erase(own, own + count);
}

inline void RowList::clear()
{
    release();
}

inline bool RowList::operator==(const RowList& other) const
{
    return m_shared == other.m_shared || rows() == other.rows();
}

} // namespace sw
