/*
 * Tests the scan data model: ScanMode's round trip through its exact raw string, equality of
 * CleanType actions, which paths a CategoryItem offers to reveal, the difference between absent
 * and empty children, and a scan update that carries only an access-denied flag.
 */
#include "scan/CategoryItem.h"
#include "scan/ScanResults.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace sw {
namespace {

TEST(ModelTest, ScanModeTextFormsAreExact)
{
    // Every mode survives rawValue followed by scanModeFromRawValue.
    for (ScanMode mode : allScanModes)
        EXPECT_EQ(scanModeFromRawValue(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(ScanMode::safeCleanup), QStringLiteral("safeCleanup"));
    // Parsing is case-sensitive and rejects empty or partial text by returning an empty optional.
    for (const char* text : {"SafeCleanup", "safecleanup", "", "cleanup"})
        EXPECT_FALSE(scanModeFromRawValue(QString::fromUtf8(text)).has_value()) << text;
    // The set reaches 3 only if allScanModes holds three distinct modes.
    std::unordered_set<ScanMode> modes(allScanModes.begin(), allScanModes.end());
    EXPECT_EQ(modes.size(), 3u);
}

TEST(ModelTest, CleanTypesAreEqualOnlyWithTheSameActionAndValues)
{
    const QString a = QStringLiteral("/a"), b = QStringLiteral("/b");
    // Equality needs the same variant alternative and equal values; path lists compare in order,
    // so {a, b} differs from {b, a}, and equal paths under different actions still differ.
    const struct {
        CleanType left;
        CleanType right;
        bool equal;
    } cases[] = {
        {clean::TrashPaths{{a, b}}, clean::TrashPaths{{a, b}}, true},
        {clean::TrashPaths{{a, b}}, clean::TrashPaths{{b, a}}, false},
        {clean::DeletePaths{{a}}, clean::TrashPaths{{a}}, false},
        {clean::RunCommand{QStringLiteral("/usr/bin/xcrun"), {QStringLiteral("simctl")}},
         clean::RunCommand{QStringLiteral("/usr/bin/xcrun"), {QStringLiteral("simctl")}}, true},
        {clean::RunCommand{QStringLiteral("/usr/bin/xcrun"), {QStringLiteral("simctl")}},
         clean::RunCommand{QStringLiteral("/usr/bin/xcrun"), {}}, false},
        {clean::DeleteDirectory{}, clean::DeleteDirectoryTree{}, false},
        {clean::None{}, clean::None{}, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].left == cases[i].right, cases[i].equal) << "case " << i;
}

TEST(ModelTest, RevealPaths)
{
    // A cleanable row reveals just its pathDescription, and nothing once that is empty.
    CategoryItem cleanable;
    cleanable.pathDescription = QStringLiteral("~/Library/Logs");
    EXPECT_EQ(cleanable.revealPaths(), QStringList{QStringLiteral("~/Library/Logs")});
    cleanable.pathDescription.clear();
    EXPECT_TRUE(cleanable.revealPaths().isEmpty());

    // A display-only row ignores pathDescription; finderPaths wins over finderPath with empty
    // entries dropped, finderPath is the fallback, and an empty finderPath reveals nothing.
    CategoryItem shown;
    shown.isDisplayOnly = true;
    shown.pathDescription = QStringLiteral("/ignored");
    shown.finderPaths = QStringList{QString(), QStringLiteral("/one")};
    shown.finderPath = QStringLiteral("/other");
    EXPECT_EQ(shown.revealPaths(), QStringList{QStringLiteral("/one")});
    shown.finderPaths.reset();
    EXPECT_EQ(shown.revealPaths(), QStringList{QStringLiteral("/other")});
    shown.finderPath = QString();
    EXPECT_TRUE(shown.revealPaths().isEmpty());
}

TEST(ModelTest, AbsentAndEmptyChildrenStayApart)
{
    CategoryItem leaf;
    CategoryItem emptyGroup;
    // An engaged optional holding an empty vector is unequal to a leaf's absent one and stays
    // engaged through a copy, yet hasChildren still reports false.
    emptyGroup.children = std::vector<CategoryItem>{};
    EXPECT_NE(leaf, emptyGroup);
    const CategoryItem copy = emptyGroup;
    ASSERT_TRUE(copy.children.has_value());
    EXPECT_TRUE(copy.children->empty());
    EXPECT_FALSE(copy.hasChildren());
}

TEST(ModelTest, DeniedUpdateWithoutRowsIsValid)
{
    // The flag alone is enough; items may be empty.
    const CategoryScanUpdate update{{}, true};
    EXPECT_TRUE(update.items.empty());
    EXPECT_TRUE(update.containerAccessDenied);
}

} // namespace
} // namespace sw
