#include "window/Selection.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

CategoryItem row(const char* name, qint64 size, std::optional<std::vector<CategoryItem>> children = std::nullopt)
{
    CategoryItem item;
    item.id = QUuid::createUuid();
    item.name = QString::fromUtf8(name);
    item.pathDescription = QStringLiteral("~/") + item.name;
    item.sizeBytes = size;
    if (children)
        item.children = std::move(*children);
    return item;
}

QStringList names(const RowList& rows)
{
    QStringList result;
    for (const CategoryItem& item : rows)
        result.append(item.name);
    return result;
}

TEST(VisibleRowsSharingTest, ChildrenInTheTableOrderStayShared)
{
    // Largest first is the table's first order; the first group is in it already, down to its
    // grandchildren, the second is not, and the third only one level down.
    const std::vector<CategoryItem> rows{
        row("ordered", 60, std::vector{row("a", 30, std::vector{row("a1", 20), row("a2", 10)}), row("b", 20), row("c", 10)}),
        row("unordered", 40, std::vector{row("d", 10), row("e", 30)}),
        row("deep", 20, std::vector{row("f", 20, std::vector{row("f1", 5), row("f2", 15)})}),
    };
    const std::vector<CategoryItem> visible =
        visibleCategories(rows, ScanMode::safeCleanup, QString(), defaultRowSortOrder());
    ASSERT_EQ(visible.size(), 3u);
    EXPECT_TRUE(visible[0].children->sharesRowsWith(*rows[0].children));
    EXPECT_FALSE(visible[1].children->sharesRowsWith(*rows[1].children));
    EXPECT_EQ(names(*visible[1].children), QStringList({"e", "d"}));
    EXPECT_EQ(names(*rows[1].children), QStringList({"d", "e"}));
    EXPECT_FALSE(visible[2].children->sharesRowsWith(*rows[2].children));
    EXPECT_EQ(names(*visible[2].children->front().children), QStringList({"f2", "f1"}));
    EXPECT_EQ(names(*rows[2].children->front().children), QStringList({"f1", "f2"}));

    // Another order sorts the shared rows into a list of their own and leaves the session's as
    // they were.
    const std::vector<CategoryItem> byPath =
        visibleCategories(rows, ScanMode::safeCleanup, QString(), {RowComparator{RowSortKey::pathDescription, false}});
    ASSERT_EQ(byPath.size(), 3u);
    EXPECT_EQ(byPath[2].name, QStringLiteral("deep"));
    EXPECT_EQ(byPath[1].name, QStringLiteral("ordered"));
    EXPECT_FALSE(byPath[1].children->sharesRowsWith(*rows[0].children));
    EXPECT_EQ(names(*byPath[1].children), QStringList({"c", "b", "a"}));
    EXPECT_EQ(names(*rows[0].children), QStringList({"a", "b", "c"}));
}

} // namespace
} // namespace sw
