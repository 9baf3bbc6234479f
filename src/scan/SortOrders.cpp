#include "scan/SortOrders.h"

#include "platform/Text.h"

#include <QCollator>

#include <algorithm>
#include <cstddef>

namespace sw {

namespace {

// Stable-sorts `elements` by a key computed once per element (normalizing or lower-casing inside
// the comparison would redo that work O(n log n) times), then moves the elements into place.
template <typename Element, typename MakeKey, typename Less>
void stableSortByKey(std::vector<Element>& elements, MakeKey makeKey, Less less)
{
    if (elements.size() < 2)
        return;
    using Key = decltype(makeKey(elements.front()));
    std::vector<std::pair<Key, std::size_t>> keyed;
    keyed.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        keyed.emplace_back(makeKey(elements[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    moveIntoOrder(elements, std::move(keyed));
}

} // namespace

void sortBySizeDescending(std::vector<CategoryItem>& items)
{
    stableSortByKey(
        items, [](const CategoryItem& item) { return item.sizeBytes; }, [](qint64 a, qint64 b) { return a > b; });
}

void sortByLowercasedName(std::vector<CategoryItem>& items)
{
    stableSortByKey(
        items, [](const CategoryItem& item) { return plainTextKey(fullLowercase(item.name)); },
        [](const QString& a, const QString& b) { return compareCodePoints(a, b) < 0; });
}

void sortByPathDescription(std::vector<CategoryItem>& items)
{
    // One collator for the whole sort. Comparing with it directly (rather than through
    // QCollatorSortKey) keeps the order identical to localizedCaseInsensitiveCompare even where
    // Qt falls back from ICU, e.g. in the C locale, where its sort keys ignore the case setting.
    const QCollator collator = localizedCaseInsensitiveCollator();
    stableSortByKey(
        items, [](const CategoryItem& item) { return item.pathDescription; },
        [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

void sortByLocalizedStandardKey(std::vector<NamedList>& lists)
{
    const QCollator collator = localizedStandardCollator();
    std::stable_sort(lists.begin(), lists.end(), [&](const NamedList& a, const NamedList& b) {
        return collator.compare(a.first, b.first) < 0;
    });
}

void sortByIntDescending(std::vector<NamedCount>& counts)
{
    std::stable_sort(counts.begin(), counts.end(), [](const NamedCount& a, const NamedCount& b) {
        return a.second > b.second;
    });
}

} // namespace sw
