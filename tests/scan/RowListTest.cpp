/*
 * Tests RowList, the children list of a CategoryItem, whose copies share one set of rows until one
 * copy changes through edit() or a mutating call. It also tests sharedText and rowSizeString,
 * which make equal texts share one buffer. The leaf and group helpers give every row a fresh
 * random id, so rows built separately compare unequal even with the same name, while copies of a
 * row keep its id and compare equal. sharesRowsWith reports whether two lists point at the same
 * rows, and each test uses it to see whether a copy was made.
 */
#include "scan/CategoryItem.h"
#include "scan/SharedTexts.h"
#include "scan/Sizes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <type_traits>

namespace sw {
namespace {

// Each call gets a new QUuid, so two leaves are told apart by id even when their name and size
// match.
CategoryItem leaf(const char* name, qint64 size = 0)
{
    CategoryItem row;
    row.id = QUuid::createUuid();
    row.name = QString::fromUtf8(name);
    row.sizeBytes = size;
    return row;
}

CategoryItem group(std::vector<CategoryItem> children)
{
    // The group is itself a leaf named "group" with size 0; only its children list is filled in.
    CategoryItem row = leaf("group");
    row.children = std::move(children);
    return row;
}

TEST(RowListTest, CopiesShareTheirRowsUntilOneChanges)
{
    const CategoryItem original = group({leaf("a"), leaf("b")});
    CategoryItem copy = original;
    EXPECT_TRUE(copy.children->sharesRowsWith(*original.children));
    EXPECT_EQ(copy, original);

    // Reading through a const path keeps the rows shared.
    const CategoryItem& readOnly = copy;
    EXPECT_EQ(readOnly.children->size(), 2u);
    EXPECT_EQ(readOnly.children->at(1).name, QStringLiteral("b"));
    for (const CategoryItem& child : *readOnly.children)
        EXPECT_FALSE(child.name.isEmpty());
    EXPECT_TRUE(copy.children->sharesRowsWith(*original.children));

    // Each kind of change leaves the other copy as it was.
    const auto changes = std::vector<std::function<void(CategoryItem&)>>{
        [](CategoryItem& row) { row.children->edit().front().name = QStringLiteral("changed"); },
        [](CategoryItem& row) { row.children->push_back(leaf("c")); },
        [](CategoryItem& row) { row.children->erase(row.children->cbegin()); },
        [](CategoryItem& row) { row.children->insert(row.children->cend(), leaf("d")); },
        [](CategoryItem& row) { row.children->clear(); },
        [](CategoryItem& row) { std::vector<CategoryItem>& rows = row.children->edit(); rows.pop_back(); },
        [](CategoryItem& row) { row.children->edit()[1].sizeBytes = 7; },
        [](CategoryItem& row) {
            for (CategoryItem& child : row.children->edit())
                child.isSelected = true;
        },
    };
    // Each change starts from a fresh copy of original, so the rows are shared again before the
    // change runs. The checks then show the change detached the copy and left original's two rows
    // as a and b, size 0 and unselected.
    for (std::size_t index = 0; index < changes.size(); ++index) {
        CategoryItem changed = original;
        changes[index](changed);
        EXPECT_NE(changed, original) << "change " << index;
        EXPECT_FALSE(changed.children->sharesRowsWith(*original.children)) << "change " << index;
        ASSERT_EQ(original.children->size(), 2u) << "change " << index;
        EXPECT_EQ(original.children->front().name, QStringLiteral("a")) << "change " << index;
        EXPECT_EQ(original.children->back().sizeBytes, 0) << "change " << index;
        EXPECT_FALSE(original.children->front().isSelected) << "change " << index;
    }
}

// A row that is not const reads its children in place, as a const one does: summing their sizes,
// a range-for, an element, the vector view. Only an explicit edit gives the row a list of its own.
TEST(RowListTest, ReadingARowThatIsNotConstNeverCopiesItsChildren)
{
    const CategoryItem original = group({leaf("a", 1), leaf("b", 2)});
    CategoryItem copy = original;

    // sumChildSizes stores the children's total on the row itself: 1 + 2 gives 3, and it reads the
    // list without detaching it.
    sumChildSizes(copy);
    EXPECT_EQ(copy.sizeBytes, 3);
    EXPECT_EQ(totalSize(*copy.children), 3);
    qint64 sum = 0;
    for (auto& child : *copy.children)
        sum += child.sizeBytes;
    EXPECT_EQ(sum, 3);
    EXPECT_EQ((*copy.children)[1].name, QStringLiteral("b"));
    EXPECT_EQ(copy.children->at(0).name, QStringLiteral("a"));
    EXPECT_EQ(copy.children->front().sizeBytes + copy.children->back().sizeBytes, 3);
    EXPECT_TRUE(std::any_of(copy.children->begin(), copy.children->end(),
                            [](const CategoryItem& child) { return child.sizeBytes == 2; }));
    const std::vector<CategoryItem>& view = *copy.children;
    EXPECT_EQ(view.size(), 2u);
    // These asserts show that begin() and operator[] give const references even on a list that is
    // not const, and that the list can't bind to a mutable vector reference, so edit() is the way
    // to write into the rows.
    static_assert(std::is_same_v<decltype(*copy.children->begin()), const CategoryItem&>);
    static_assert(std::is_same_v<decltype((*copy.children)[0]), const CategoryItem&>);
    static_assert(!std::is_convertible_v<RowList&, std::vector<CategoryItem>&>);
    EXPECT_TRUE(copy.children->sharesRowsWith(*original.children));

    // The first edit detaches the list: copy gets its own rows holding 5, while original keeps 1.
    copy.children->edit()[0].sizeBytes = 5;
    EXPECT_FALSE(copy.children->sharesRowsWith(*original.children));
    EXPECT_EQ(original.children->front().sizeBytes, 1);
    EXPECT_EQ(copy.children->front().sizeBytes, 5);
}

TEST(RowListTest, ReadsAndConvertsLikeAVector)
{
    const std::vector<CategoryItem> rows{leaf("a", 1), leaf("b", 2)};
    CategoryItem row = group(rows);
    EXPECT_EQ(*row.children, rows);
    EXPECT_EQ(std::as_const(*row.children).rows(), rows);
    const std::vector<CategoryItem> copied = std::as_const(*row.children);
    EXPECT_EQ(copied, rows);
    // Taken out of a list nobody else holds: moved; out of a shared one: copied.
    CategoryItem other = row;
    // other shares its rows with row, so moving out of other copies them, and row's list stays
    // equal to rows afterwards.
    const std::vector<CategoryItem> taken = std::move(*other.children);
    EXPECT_EQ(taken, rows);
    EXPECT_EQ(*row.children, rows);

    // An absent list and an empty one stay apart; equal rows in different lists are equal.
    CategoryItem empty = leaf("x");
    // children is optional: a leaf has none, emplace() makes an empty list, and hasChildren() is
    // false in both cases.
    EXPECT_FALSE(empty.children);
    empty.children.emplace();
    EXPECT_TRUE(empty.children);
    EXPECT_TRUE(empty.children->empty());
    EXPECT_FALSE(empty.hasChildren());
    EXPECT_EQ(*empty.children, RowList());
    EXPECT_EQ(RowList(rows), RowList(rows));
    // Lists built separately hold equal rows but don't point at the same ones.
    EXPECT_FALSE(RowList(rows).sharesRowsWith(RowList(rows)));
}

TEST(RowListTest, CopiesOnOtherThreadsReadWhileOneChanges)
{
    std::vector<CategoryItem> children;
    for (int index = 0; index < 2000; ++index)
        children.push_back(leaf("child", index));
    CategoryItem shared = group(std::move(children));
    std::vector<std::thread> readers;
    std::atomic<qint64> total{0};
    for (int reader = 0; reader < 4; ++reader) {
        // Each reader copies shared by value when its thread is made, before the main thread
        // edits, so it keeps the sizes 0 to 1999.
        readers.emplace_back([copy = shared, &total] {
            const CategoryItem& row = copy;
            qint64 sum = 0;
            for (const CategoryItem& child : *row.children)
                sum += child.sizeBytes;
            total += sum;
        });
    }
    // The main thread changes its own copy meanwhile; the readers keep seeing theirs.
    for (CategoryItem& child : shared.children->edit())
        child.sizeBytes = 0;
    // Dropping the main thread's copy leaves the readers holding the only references to the first
    // rows.
    shared = CategoryItem{};
    for (std::thread& reader : readers)
        reader.join();
    // Each reader sums 0 + 1 + ... + 1999 = 1999 * 2000 / 2 = 1,999,000, and four readers give
    // 7,996,000.
    EXPECT_EQ(total.load(), 4 * (1999 * 2000 / 2));
}

TEST(SharedTextTest, EqualTextsShareOneBuffer)
{
    // The two texts are made in different ways, one by lowering, so only sharedText can make them
    // share a buffer.
    const QString first = QStringLiteral("12 KB").toLower();
    const QString second = QStringLiteral("12 kb");
    const QString a = sharedText(first);
    const QString b = sharedText(second);
    EXPECT_EQ(a, b);
    // Equal constData pointers show one buffer, not just equal contents.
    EXPECT_EQ(a.constData(), b.constData());
    EXPECT_EQ(sharedText(QString()), QString());
    // Size texts of equal value share one buffer.
    EXPECT_EQ(rowSizeString(4096).constData(), rowSizeString(4096).constData());
    EXPECT_EQ(rowSizeString(0), QString());
}

} // namespace
} // namespace sw
