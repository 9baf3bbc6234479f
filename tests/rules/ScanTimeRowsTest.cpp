/*
 * Checks that makeGroupItem sums its children's sizes but holds at the qint64 maximum instead of
 * wrapping, and formats that total.
 */
#include "rules/ScanTimeRows.h"

#include "scan/ByteCountText.h"

#include <gtest/gtest.h>

#include <limits>

namespace sw {
namespace {

CategoryItem sized(qint64 bytes)
{
    CategoryItem item;
    item.sizeBytes = bytes;
    return item;
}

TEST(ScanTimeRowsTest, GroupSizesHoldAtTheLargestSizeInsteadOfOverflowing)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    const CleanRule rule = makeGroupRule(QStringLiteral("Group"), QStringLiteral("~/x"), QStringLiteral("folder.fill"),
                                         NamedColor::pink, std::nullopt);
    // (max − 10) + 4096 would pass the maximum, so the total stays at max; with no children the
    // size text stays empty.
    const CategoryItem group = makeGroupItem(rule, {sized(largest - 10), sized(4096), sized(7)});
    EXPECT_EQ(group.sizeBytes, largest);
    EXPECT_EQ(group.sizeString, formatByteCount(largest));
    EXPECT_EQ(makeGroupItem(rule, {sized(4096), sized(7)}).sizeBytes, 4103);
    EXPECT_EQ(makeGroupItem(rule, {}).sizeString, QString());
}

} // namespace
} // namespace sw
