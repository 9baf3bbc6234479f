/*
 * Tests SharedOptional, the optional wrapper CategoryItem uses for its rule, description and
 * pendingSizePaths. Copies of a SharedOptional share one value until one copy is changed through
 * assignment, reset, emplace or edit(). The first tests show it reads and compares like
 * std::optional against nullopt, a plain value or another optional. The rest show that row copies
 * share these values by address, that each kind of change leaves other copies alone, that a
 * moved-from row can still be read, and that copies on other threads can be read while one
 * changes.
 */
#include "scan/CategoryItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace sw {
namespace {

TEST(SharedOptionalTest, ReadsAndComparesLikeAnOptional)
{
    const SharedOptional<QString> absent;
    const SharedOptional<QString> fromNothing = std::nullopt;
    // This one holds a present but empty QString, which is kept apart from absence in the checks
    // below.
    const SharedOptional<QString> empty = QString();
    const SharedOptional<QString> text = QStringLiteral("text");
    const SharedOptional<QString> fromOptional = std::optional<QString>(QStringLiteral("text"));

    EXPECT_FALSE(absent.has_value());
    EXPECT_FALSE(fromNothing);
    EXPECT_EQ(absent, std::nullopt);
    EXPECT_EQ(absent, fromNothing);
    EXPECT_EQ(absent, std::optional<QString>());
    EXPECT_EQ(absent.value_or(QStringLiteral("else")), QStringLiteral("else"));
    // value() on an absent one throws std::bad_optional_access, as std::optional does.
    EXPECT_THROW((void)absent.value(), std::bad_optional_access);
    EXPECT_EQ(std::optional<QString>(absent), std::nullopt);

    // A present empty text is not an absent one.
    EXPECT_TRUE(empty.has_value());
    EXPECT_NE(empty, absent);
    EXPECT_NE(empty, std::nullopt);
    EXPECT_EQ(empty, QString());

    EXPECT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("text"));
    EXPECT_EQ(text->size(), 4);
    EXPECT_EQ(text.value(), QStringLiteral("text"));
    EXPECT_EQ(text.value_or(QStringLiteral("else")), QStringLiteral("text"));
    EXPECT_EQ(text, QStringLiteral("text"));
    EXPECT_NE(text, QStringLiteral("other"));
    EXPECT_EQ(text, fromOptional);
    EXPECT_EQ(text, std::optional<QString>(QStringLiteral("text")));
    EXPECT_NE(text, std::optional<QString>());
    EXPECT_NE(text, absent);
    EXPECT_EQ(std::optional<QString>(text), std::optional<QString>(QStringLiteral("text")));
}

TEST(SharedOptionalTest, ChangedByAssignmentResetEmplaceAndEdit)
{
    SharedOptional<QStringList> paths;
    // edit() on an absent value makes one first, so appending /a leaves a list with that one
    // element.
    paths.edit().append(QStringLiteral("/a"));
    EXPECT_EQ(paths, QStringList{QStringLiteral("/a")});
    paths = QStringList{QStringLiteral("/b"), QStringLiteral("/c")};
    EXPECT_EQ(paths->size(), 2);
    paths.reset();
    EXPECT_FALSE(paths);
    paths.emplace(QStringList{QStringLiteral("/d")});
    EXPECT_EQ(paths, QStringList{QStringLiteral("/d")});
    paths = std::nullopt;
    EXPECT_FALSE(paths);
}

// Builds a row whose rule, description and pendingSizePaths are all present, so each shared member
// can be checked.
CategoryItem rowWithRule()
{
    CategoryItem row;
    row.id = QUuid::createUuid();
    row.rule = makeCleanRule(QStringLiteral("Rule"), QStringLiteral("~/Rule"), QStringLiteral("folder"), NamedColor::pink,
                             clean::DeleteDirectoryTree{}, QStringLiteral("note"), ScanMode::safeCleanup);
    row.description = QStringLiteral("description");
    row.pendingSizePaths = QStringList{QStringLiteral("/Users/me/Rule")};
    return row;
}

TEST(SharedOptionalTest, CopiesOfARowShareItsRuleAndTextsUntilOneIsChanged)
{
    CategoryItem original = rowWithRule();
    CategoryItem copy = original;
    // The same address through &* shows the copy points at the original's rule and text rather
    // than holding its own.
    EXPECT_EQ(&*copy.rule, &*original.rule);
    EXPECT_EQ(&*copy.description, &*original.description);

    // Reading a row that is not const keeps what it shares.
    EXPECT_EQ(copy.rule->name, QStringLiteral("Rule"));
    EXPECT_EQ(*copy.description, QStringLiteral("description"));
    EXPECT_FALSE(copy.pendingSizePaths->isEmpty());
    // Reading through a row that is not const, by operator-> or *, didn't detach any of the three
    // values.
    EXPECT_EQ(&*copy.rule, &*original.rule);
    EXPECT_EQ(&*copy.pendingSizePaths, &*original.pendingSizePaths);

    // Each kind of change leaves the other copy as it was.
    const auto changes = std::vector<std::function<void(CategoryItem&)>>{
        [](CategoryItem& row) { row.rule.edit().cleanType = clean::None{}; },
        [](CategoryItem& row) { row.rule.edit().note = QStringLiteral("other note"); },
        [](CategoryItem& row) { row.rule.edit().isCheckboxHidden = true; },
        [](CategoryItem& row) { row.rule = CleanRule(); },
        [](CategoryItem& row) { row.description.edit() += QStringLiteral(" changed"); },
        [](CategoryItem& row) { row.description.reset(); },
        [](CategoryItem& row) { row.pendingSizePaths.edit().append(QStringLiteral("/more")); },
        [](CategoryItem& row) { row.pendingSizePaths = QStringList(); },
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
        // A fresh copy is made for each change. The checks after the change read only original,
        // which must keep every value rowWithRule gave it.
        CategoryItem changed = original;
        changes[index](changed);
        EXPECT_NE(changed, original) << "change " << index;
        EXPECT_EQ(original.rule->cleanType, CleanType(clean::DeleteDirectoryTree{})) << "change " << index;
        EXPECT_FALSE(original.rule->isCheckboxHidden) << "change " << index;
        EXPECT_EQ(original.rule->note, QStringLiteral("note")) << "change " << index;
        EXPECT_EQ(original.description, QStringLiteral("description")) << "change " << index;
        EXPECT_EQ(original.pendingSizePaths, QStringList{QStringLiteral("/Users/me/Rule")}) << "change " << index;
    }
}

TEST(SharedOptionalTest, ARowMovedFromStillHasARule)
{
    CategoryItem row = rowWithRule();
    CategoryItem taken = std::move(row);
    EXPECT_EQ(taken.rule->name, QStringLiteral("Rule"));
    // Whatever a moved-from row holds, reading its rule is safe.
    (void)row.rule->isCheckboxHidden;
    // A row made without a rule has the default one.
    const CategoryItem fresh;
    // A default row has a rule equal to CleanRule(), and that rule's note is absent.
    EXPECT_EQ(*fresh.rule, CleanRule());
    EXPECT_FALSE(fresh.rule->note);
}

TEST(SharedOptionalTest, CopiesOnOtherThreadsReadWhileOneChanges)
{
    CategoryItem shared = rowWithRule();
    std::vector<std::thread> readers;
    std::atomic<int> notes{0};
    for (int reader = 0; reader < 4; ++reader) {
        readers.emplace_back([copy = shared, &notes] {
            for (int round = 0; round < 1000; ++round) {
                // Copying inside the loop adds and drops sharers of the reader's values while the
                // main thread edits its own copy.
                CategoryItem again = copy;
                if (again.rule->note == QStringLiteral("note") && again.description == QStringLiteral("description"))
                    ++notes;
            }
        });
    }
    // The main thread changes its own copy meanwhile; the readers keep seeing theirs.
    for (int round = 0; round < 1000; ++round) {
        // The first edits detach shared from the readers' copies. held then shares the new values
        // until it goes out of scope at the end of the round.
        shared.rule.edit().note = QString::number(round);
        shared.description.edit() = QString::number(round);
        CategoryItem held = shared;
    }
    for (std::thread& reader : readers)
        reader.join();
    // Four readers times 1000 rounds each see the original note and description, so all 4000
    // checks count.
    EXPECT_EQ(notes.load(), 4000);
}

} // namespace
} // namespace sw
