/*
 * Tests FileSystemScanner's static post-scan steps on CategoryItem trees: finding and measuring
 * pending size paths, finalizing dynamic groups by sorting and summing, and remeasuring atomic
 * application rows. Pure-tree tests build rows with the row, pending and group helpers. On-disk
 * tests use the PendingSizesOnDisk fixture, whose MacTree creates files; expected sizes come from
 * allocatedBytes rather than the lengths passed to makeFile, because measured sizes are compared
 * against allocated bytes.
 */
#include "scan/FileSystemScanner.h"

#include "scan/ByteCountText.h"
#include "support/MacTree.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

using test::MacTree;

// A fresh random id lets tests match a measured copy back to its source row; rule.edit() gives
// write access to the row's rule, here to set a None clean type.
CategoryItem row(const QString& name, qint64 size = 0)
{
    CategoryItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.sizeBytes = size;
    item.rule.edit().cleanType = clean::None{};
    return item;
}

// An empty list still leaves pendingSizePaths engaged.
CategoryItem pending(const QString& name, QStringList paths)
{
    CategoryItem item = row(name);
    item.pendingSizePaths = std::move(paths);
    return item;
}

// When flag is given, that dynamic flag is set on the group's rule, which decides how
// finalizeDynamicItem treats the group.
CategoryItem group(const QString& name, std::vector<CategoryItem> children, bool CleanRule::*flag = nullptr)
{
    CategoryItem item = row(name);
    item.children = std::move(children);
    if (flag)
        item.rule.edit().*flag = true;
    return item;
}

QStringList childNames(const CategoryItem& item)
{
    QStringList names;
    // value_or yields an empty vector for a leaf, so a leaf gives an empty list.
    for (const CategoryItem& child : item.children.value_or(std::vector<CategoryItem>{}))
        names.append(child.name);
    return names;
}

TEST(PendingSizesTest, FindsPendingPathsAtAnyDepth)
{
    // An engaged but empty pending list counts as nothing pending, and so does a childless group.
    EXPECT_FALSE(FileSystemScanner::hasPendingSizes(pending(QStringLiteral("empty"), {})));
    EXPECT_FALSE(FileSystemScanner::hasPendingSizes(group(QStringLiteral("g"), {})));
    // The only pending path sits three levels down (g, d, f), so true shows the search recurses
    // through nested groups.
    const CategoryItem deep = group(QStringLiteral("g"),
                                    {row(QStringLiteral("a")), group(QStringLiteral("b"), {row(QStringLiteral("c"))}),
                                     group(QStringLiteral("d"), {row(QStringLiteral("e")),
                                                                 pending(QStringLiteral("f"), {QStringLiteral("/x")})})});
    EXPECT_TRUE(FileSystemScanner::hasPendingSizes(deep));
}

class PendingSizesOnDisk : public ::testing::Test {
protected:
    MacTree tree;
    test::TreeContext scope{tree};

    // Maps a tree-relative name such as "~/Caches" to the logical path the scanner is given.
    QString path(const char* p) { return tree.logical(QString::fromUtf8(p)); }
    qint64 bytes(const char* p) { return tree.allocatedBytes(QString::fromUtf8(p)); }
};

TEST_F(PendingSizesOnDisk, LeavesSumTheirExistingPaths)
{
    // A leaf's size is the allocated bytes of the paths that exist; the missing path adds nothing,
    // and ~/Caches holds one file.
    tree.makeFile(QStringLiteral("~/Caches/one"), 4096);
    const CategoryItem measured = FileSystemScanner::measurePendingSizes(
        pending(QStringLiteral("leaf"), {path("~/missing"), path("~/Caches")}));
    EXPECT_EQ(measured.sizeBytes, bytes("~/Caches/one"));
    // After measuring, sizeString is formatted from sizeBytes and pendingSizePaths is cleared.
    EXPECT_EQ(measured.sizeString, formatByteCount(measured.sizeBytes));
    EXPECT_FALSE(measured.pendingSizePaths.has_value());

    const CategoryItem nothing = FileSystemScanner::measurePendingSizes(
        pending(QStringLiteral("leaf"), {path("~/missing"), path("~/gone")}));
    // When no path exists, size is 0 and sizeString stays empty rather than formatted.
    EXPECT_EQ(nothing.sizeBytes, 0);
    EXPECT_EQ(nothing.sizeString, QString());
    EXPECT_FALSE(nothing.pendingSizePaths.has_value());

    const CategoryItem plain = row(QStringLiteral("plain"), 77);
    // A row with nothing pending comes back equal.
    EXPECT_EQ(FileSystemScanner::measurePendingSizes(plain), plain);
}

TEST_F(PendingSizesOnDisk, GroupsAreSizedFromTheirChildrenInOrder)
{
    tree.makeFile(QStringLiteral("~/a/file"), 10000);
    tree.makeFile(QStringLiteral("~/b/file"), 50000);
    tree.makeFile(QStringLiteral("~/own/file"), 90000);
    std::vector<CategoryItem> members;
    for (int i = 0; i < 40; ++i) // enough members to run the loop on several threads
        members.push_back(pending(QStringLiteral("m%1").arg(i), {path(i % 2 ? "~/a" : "~/b")}));
    members.push_back(group(QStringLiteral("nested"), {pending(QStringLiteral("n"), {path("~/a/file")})}));
    CategoryItem parent = group(QStringLiteral("parent"), members);
    parent.pendingSizePaths = QStringList{path("~/own")};

    const CategoryItem measured = FileSystemScanner::measurePendingSizes(parent);
    // Children keep their input order and ids even though they are measured across threads.
    ASSERT_EQ(measured.children->size(), members.size());
    qint64 expected = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const CategoryItem& child = (*measured.children)[i];
        EXPECT_EQ(child.name, members[i].name);
        EXPECT_EQ(child.id, members[i].id);
        EXPECT_FALSE(child.pendingSizePaths.has_value());
        expected += child.sizeBytes;
    }
    EXPECT_EQ((*measured.children)[0].sizeBytes, bytes("~/b/file"));
    // The last child is the nested group, sized from its one pending child, ~/a/file.
    EXPECT_EQ(measured.children->back().sizeBytes, bytes("~/a/file"));
    EXPECT_EQ(measured.sizeBytes, expected); // the group's own path is not measured
    EXPECT_FALSE(measured.pendingSizePaths.has_value());
    EXPECT_FALSE(FileSystemScanner::hasPendingSizes(measured));
}

TEST(FinalizeTest, LeftoverGroupsSortLargestFirstKeepingTies)
{
    // All three leftover flags share one rule: children sort by size, largest first, ties keep
    // input order ("twenty" before "twenty again"), and the group size is 10 + 30 + 20 + 20 = 80.
    for (bool CleanRule::*flag : {&CleanRule::isDynamicLeftoversRule, &CleanRule::isDynamicContainerLeftoversRule,
                                  &CleanRule::isDynamicExtensionLeftoversRule}) {
        const CategoryItem g = group(QStringLiteral("g"),
                                     {row(QStringLiteral("ten"), 10), row(QStringLiteral("thirty"), 30),
                                      row(QStringLiteral("twenty"), 20), row(QStringLiteral("twenty again"), 20)},
                                     flag);
        const auto finalized = FileSystemScanner::finalizeDynamicItem(g);
        ASSERT_TRUE(finalized.has_value());
        EXPECT_EQ(childNames(*finalized), (QStringList{QStringLiteral("thirty"), QStringLiteral("twenty"),
                                                       QStringLiteral("twenty again"), QStringLiteral("ten")}));
        EXPECT_EQ(finalized->sizeBytes, 80);
        EXPECT_EQ(finalized->sizeString, formatByteCount(80));
        // Without children such a group stays as it is.
        const CategoryItem empty = group(QStringLiteral("e"), {}, flag);
        EXPECT_EQ(FileSystemScanner::finalizeDynamicItem(empty), empty);
    }
}

TEST(FinalizeTest, TwoLevelGroupsSortBothLevelsAndVanishWhenEmpty)
{
    // These flags sort two levels: "browsers" sums to 5 + 70 = 75 and goes ahead of "cache" at 50,
    // "big" goes ahead of "small" inside it, and the total is 75 + 50 = 125.
    for (bool CleanRule::*flag : {&CleanRule::isDynamicHomeCleanupRule, &CleanRule::isDynamicUnavailableSimulatorRule,
                                  &CleanRule::isDynamicChromeCacheRule}) {
        const CategoryItem home = group(
            QStringLiteral("home"),
            {row(QStringLiteral("cache"), 50),
             group(QStringLiteral("browsers"), {row(QStringLiteral("small"), 5), row(QStringLiteral("big"), 70)})},
            flag);
        const auto finalized = FileSystemScanner::finalizeDynamicItem(home);
        ASSERT_TRUE(finalized.has_value());
        EXPECT_EQ(childNames(*finalized), (QStringList{QStringLiteral("browsers"), QStringLiteral("cache")}));
        EXPECT_EQ(childNames(finalized->children->front()), (QStringList{QStringLiteral("big"), QStringLiteral("small")}));
        EXPECT_EQ(finalized->children->front().sizeBytes, 75);
        EXPECT_EQ(finalized->sizeBytes, 125);

        // Unlike leftover groups, these vanish when childless, and also when children are absent.
        EXPECT_FALSE(FileSystemScanner::finalizeDynamicItem(group(QStringLiteral("empty"), {}, flag)).has_value());
        CategoryItem absent = row(QStringLiteral("absent"));
        absent.rule.edit().*flag = true;
        EXPECT_FALSE(FileSystemScanner::finalizeDynamicItem(absent).has_value());
    }
}

TEST(FinalizeTest, OtherRowsComeBackUnchanged)
{
    // Without a dynamic flag the row is returned unchanged, and the display-only flag does not
    // change that.
    const CategoryItem plain = group(QStringLiteral("plain"), {row(QStringLiteral("a"), 1), row(QStringLiteral("b"), 9)});
    EXPECT_EQ(FileSystemScanner::finalizeDynamicItem(plain), plain);
    CategoryItem readOnlyCopy = plain;
    readOnlyCopy.isDisplayOnly = true;
    EXPECT_EQ(FileSystemScanner::finalizeDynamicItem(readOnlyCopy), readOnlyCopy);
}

TEST_F(PendingSizesOnDisk, ApplicationRowsAreRemeasuredFromTheirDetails)
{
    tree.makeBundle(QStringLiteral("/Applications/Foo.app"), {}, 20000);
    tree.makeFile(QStringLiteral("~/Library/Application Support/Foo/data"), 30000);
    CategoryItem app = group(QStringLiteral("Foo"), {row(QStringLiteral("bundle")), row(QStringLiteral("support"))});
    // Only atomic rows are remeasured: each child is sized from its pathDescription and the parent
    // is the sum of its children.
    app.isAtomicSelection = true;
    app.children->edit()[0].pathDescription = QStringLiteral("/Applications/Foo.app");
    app.children->edit()[1].pathDescription = path("~/Library/Application Support/Foo");

    const CategoryItem before = FileSystemScanner::remeasureApplicationItem(app);
    const qint64 supportBytes = bytes("~/Library/Application Support/Foo/data");
    EXPECT_EQ((*before.children)[1].sizeBytes, supportBytes);
    // The bundle size is only checked to be positive, not compared with the 20000 given to
    // makeBundle.
    EXPECT_GT((*before.children)[0].sizeBytes, 0);
    EXPECT_EQ(before.sizeBytes, (*before.children)[0].sizeBytes + supportBytes);

    // Remeasuring the earlier result after the support folder is deleted zeroes that child,
    // empties its sizeString, and leaves names and order intact.
    ASSERT_TRUE(tree.fileSystem()->removeItem(path("~/Library/Application Support/Foo")).ok());
    const CategoryItem after = FileSystemScanner::remeasureApplicationItem(before);
    EXPECT_EQ((*after.children)[1].sizeBytes, 0);
    EXPECT_EQ((*after.children)[1].sizeString, QString());
    EXPECT_EQ(after.sizeBytes, (*before.children)[0].sizeBytes);
    EXPECT_EQ(childNames(after), childNames(before));

    CategoryItem notAtomic = app;
    notAtomic.isAtomicSelection = false;
    // A row that is not atomic comes back unchanged.
    EXPECT_EQ(FileSystemScanner::remeasureApplicationItem(notAtomic), notAtomic);

    CategoryItem noDetails = row(QStringLiteral("bare"), 99);
    noDetails.isAtomicSelection = true;
    // An atomic row without children gets an engaged empty list and size 0, so its earlier 99
    // bytes are dropped.
    const CategoryItem bare = FileSystemScanner::remeasureApplicationItem(noDetails);
    ASSERT_TRUE(bare.children.has_value());
    EXPECT_TRUE(bare.children->empty());
    EXPECT_EQ(bare.sizeBytes, 0);
}

} // namespace
} // namespace sw
