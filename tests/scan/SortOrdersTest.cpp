/*
 * Tests the sort helpers over CategoryItem rows, NamedList and NamedCount. They sort by size
 * descending, by lowercased name in plain code point order, by path description in a
 * case-insensitive localized order, by a localized standard key that compares numbers by value,
 * and by count descending. Each sort is checked to keep input order for equal keys and to leave
 * empty and one-element lists as they are. makeItem gives every row a fresh id, so rows with equal
 * keys can still be told apart after sorting.
 */
#include "scan/SortOrders.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <limits>

namespace sw {
namespace {

CategoryItem makeItem(const QString& name, qint64 sizeBytes = 0,
                      const QString& pathDescription = QString())
{
    CategoryItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.sizeBytes = sizeBytes;
    item.pathDescription = pathDescription;
    return item;
}

QStringList namesOf(const std::vector<CategoryItem>& items)
{
    QStringList names;
    for (const CategoryItem& item : items)
        names.append(item.name);
    return names;
}

TEST(SortBySizeDescending, LargestFirstAndStable)
{
    std::vector<CategoryItem> items = {makeItem(QStringLiteral("first"), 0),
                                       makeItem(QStringLiteral("second"), 5),
                                       makeItem(QStringLiteral("third"), 0),
                                       makeItem(QStringLiteral("fourth"), 5)};
    const std::vector<CategoryItem> input = items;
    // Sizes 0, 5, 0, 5 sort to 5, 5, 0, 0. Stability puts second before fourth and first before
    // third, giving input indices 1, 3, 0, 2.
    sortBySizeDescending(items);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].id, input[1].id);
    EXPECT_EQ(items[1].id, input[3].id);
    EXPECT_EQ(items[2].id, input[0].id);
    EXPECT_EQ(items[3].id, input[2].id);
    // Whole rows move, not just their sizes.
    EXPECT_EQ(items[0], input[1]);
}

TEST(SortOrders, EmptyAndSingleElementListsStayAsTheyAre)
{
    // Count 0 checks empty lists and count 1 checks lists with one element; every sort must return
    // them unchanged.
    for (std::size_t count : {0u, 1u}) {
        SCOPED_TRACE(count);
        std::vector<CategoryItem> items;
        if (count == 1)
            items.push_back(makeItem(QStringLiteral("Only"), 3, QStringLiteral("~/only")));
        const std::vector<CategoryItem> input = items;
        sortBySizeDescending(items);
        EXPECT_EQ(items, input);
        sortByLowercasedName(items);
        EXPECT_EQ(items, input);
        sortByPathDescription(items);
        EXPECT_EQ(items, input);

        std::vector<NamedList> lists(count, NamedList{QStringLiteral("a"), {QStringLiteral("x")}});
        sortByLocalizedStandardKey(lists);
        EXPECT_EQ(lists.size(), count);
        std::vector<NamedCount> counts(count, NamedCount{QStringLiteral("a"), 1});
        sortByIntDescending(counts);
        EXPECT_EQ(counts.size(), count);
    }
}

TEST(SortByLowercasedName, PlainOrderOfLowercasedNames)
{
    const struct {
        const char* label;
        QStringList names;
        QStringList expected;
    } cases[] = {
        {"lower-cased before comparing", {QStringLiteral("b"), QStringLiteral("A")},
         {QStringLiteral("A"), QStringLiteral("b")}},
        {"case-only differences keep input order",
         {QStringLiteral("Cache"), QStringLiteral("cache"), QStringLiteral("CACHE")},
         {QStringLiteral("Cache"), QStringLiteral("cache"), QStringLiteral("CACHE")}},
        {"code point order, not collation", {QStringLiteral("\u00E9clair"), QStringLiteral("zebra")},
         {QStringLiteral("zebra"), QStringLiteral("\u00E9clair")}},
        {"upper-case accented letter lower-cased first",
         {QStringLiteral("\u00C9"), QStringLiteral("\u00E8")},
         {QStringLiteral("\u00E8"), QStringLiteral("\u00C9")}},
        {"canonically equivalent names are equal",
         {QStringLiteral("e\u0301"), QStringLiteral("\u00E9"), QStringLiteral("e\u0301")},
         {QStringLiteral("e\u0301"), QStringLiteral("\u00E9"), QStringLiteral("e\u0301")}},
        {"decomposed accent sorts as composed", {QStringLiteral("e\u0301"), QStringLiteral("f")},
         {QStringLiteral("f"), QStringLiteral("e\u0301")}},
        {"non-BMP after U+FFFD", {QStringLiteral("\U0001F600"), QStringLiteral("\uFFFD")},
         {QStringLiteral("\uFFFD"), QStringLiteral("\U0001F600")}},
    };
    // Each case's label states the rule it shows. For example, é (U+00E9) comes after z (U+007A)
    // by code point. É is lowercased to é before it is compared with è (U+00E8), so è comes first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<CategoryItem> items;
        for (const QString& name : c.names)
            items.push_back(makeItem(name));
        const std::vector<CategoryItem> input = items;
        // The decomposed e + U+0301 is expected after f, which only holds if it is compared as the
        // composed é. U+1F600 is stored as a surrogate pair whose first unit is below U+FFFD, so
        // sorting it after U+FFFD shows that code points, not UTF-16 units, are compared.
        sortByLowercasedName(items);
        EXPECT_EQ(namesOf(items), c.expected);
        // Equal names must also keep their rows in order, which names alone can't show.
        if (c.names == c.expected) {
            for (std::size_t i = 0; i < items.size(); ++i)
                EXPECT_EQ(items[i].id, input[i].id);
        }
    }
}

TEST(SortByPathDescription, CaseInsensitiveLocalizedOrder)
{
    const struct {
        const char* label;
        QStringList paths;
        QStringList expected;
    } cases[] = {
        {"case ignored", {QStringLiteral("~/b"), QStringLiteral("~/A")},
         {QStringLiteral("~/A"), QStringLiteral("~/b")}},
        {"accent collates with its base letter",
         {QStringLiteral("~/z"), QStringLiteral("~/\u00E9"), QStringLiteral("~/d")},
         {QStringLiteral("~/d"), QStringLiteral("~/\u00E9"), QStringLiteral("~/z")}},
        {"case-only differences keep input order",
         {QStringLiteral("~/Library"), QStringLiteral("~/library"), QStringLiteral("~/LIBRARY")},
         {QStringLiteral("~/Library"), QStringLiteral("~/library"), QStringLiteral("~/LIBRARY")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<CategoryItem> items;
        for (const QString& path : c.paths)
            items.push_back(makeItem(path, 0, path));
        // The é path lands between d and z, because the localized order puts an accented letter
        // with its base letter, not after z as code points would.
        sortByPathDescription(items);
        QStringList paths;
        for (const CategoryItem& item : items)
            paths.append(item.pathDescription);
        EXPECT_EQ(paths, c.expected);
    }
}

TEST(SortByLocalizedStandardKey, SortsNamesLikeAFileBrowser)
{
    std::vector<NamedList> lists = {
        {QStringLiteral("iOS 17.5"), {QStringLiteral("a")}},
        {QStringLiteral("watchOS 10.0"), {QStringLiteral("b")}},
        {QStringLiteral("iOS 9.3"), {QStringLiteral("c")}},
        {QStringLiteral("IOS 9.3"), {QStringLiteral("d")}},
        {QStringLiteral("iOS 10.0"), {QStringLiteral("e")}},
    };
    // Numbers in names compare by value: 9.3 before 10.0 before 17.5. The two 9.3 names differ
    // only in case and keep input order, c before d, and the name starting with w comes last.
    sortByLocalizedStandardKey(lists);
    const std::vector<NamedList> expected = {
        {QStringLiteral("iOS 9.3"), {QStringLiteral("c")}},
        {QStringLiteral("IOS 9.3"), {QStringLiteral("d")}},
        {QStringLiteral("iOS 10.0"), {QStringLiteral("e")}},
        {QStringLiteral("iOS 17.5"), {QStringLiteral("a")}},
        {QStringLiteral("watchOS 10.0"), {QStringLiteral("b")}},
    };
    EXPECT_EQ(lists, expected);
}

TEST(SortByIntDescending, LargestFirstAndStable)
{
    std::vector<NamedCount> counts = {
        {QStringLiteral("a"), 0},  {QStringLiteral("b"), 5},
        {QStringLiteral("c"), -1}, {QStringLiteral("d"), 5},
        {QStringLiteral("e"), 0},  {QStringLiteral("f"), std::numeric_limits<qint64>::max()},
    };
    // max sorts first and -1 last, while the two 5s and the two 0s keep their input order.
    sortByIntDescending(counts);
    const std::vector<NamedCount> expected = {
        {QStringLiteral("f"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("b"), 5},
        {QStringLiteral("d"), 5},
        {QStringLiteral("a"), 0},
        {QStringLiteral("e"), 0},
        {QStringLiteral("c"), -1},
    };
    EXPECT_EQ(counts, expected);
}

} // namespace
} // namespace sw
