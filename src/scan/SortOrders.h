#pragma once

#include "scan/CategoryItem.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <utility>
#include <vector>

namespace sw {

// Puts `elements` in the order of `keyed`: pairs of a sort key and the position the element had,
// in their new order. The elements are moved in place, one cycle of the permutation at a time:
// they may be many and large, and a second array of them would double what a sort holds.
template <typename Element, typename Key>
void moveIntoOrder(std::vector<Element>& elements, std::vector<std::pair<Key, std::size_t>> keyed)
{
    std::vector<std::size_t> source(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        source[i] = keyed[i].second;
    keyed = {};
    for (std::size_t start = 0; start < source.size(); ++start) {
        if (source[start] == start)
            continue;
        Element held = std::move(elements[start]);
        std::size_t at = start;
        while (source[at] != start) {
            const std::size_t from = source[at];
            elements[at] = std::move(elements[from]);
            source[at] = at;
            at = from;
        }
        elements[at] = std::move(held);
        source[at] = at;
    }
}

// The orders lists are shown in. Every sort is stable (elements that compare equal keep their
// order), works in place and cannot fail. The locale-dependent ones use the current default
// locale, read once per call.

// Largest sizeBytes first.
void sortBySizeDescending(std::vector<CategoryItem>& items);

// By fully lower-cased name in plain text order (canonical composition, then code points; no
// locale): names differing only in case keep their order, and "é" comes after "z".
void sortByLowercasedName(std::vector<CategoryItem>& items);

// By pathDescription in the current locale's collation, ignoring case ("~/A" before "~/b").
void sortByPathDescription(std::vector<CategoryItem>& items);

// A name with its list of texts.
using NamedList = std::pair<QString, QStringList>;

// By name (.first) ascending, the way a file browser sorts names: case-insensitive, digit runs by
// numeric value ("iOS 9.3" before "iOS 17.5").
void sortByLocalizedStandardKey(std::vector<NamedList>& lists);

// A name with a count.
using NamedCount = std::pair<QString, qint64>;

// Largest count (.second) first.
void sortByIntDescending(std::vector<NamedCount>& counts);

} // namespace sw
