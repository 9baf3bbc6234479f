/*
 * Tests how ScanModeSession caches its visible rows. It checks which changes recompute them, which
 * keep the rows read before, and whether frozen per-row copies follow every kind of edit. It also
 * checks that a list above smallListRowLimit gets its rows from a background work item, and that a
 * result made for an older search is dropped. Every check compares the session's rows with
 * visibleCategories computed afresh from the session's categories, mode, search text and sort
 * order.
 */
#include "window/ScanModeSession.h"

#include "platform/Concurrency.h"
#include "window/Selection.h"
#include "window/SharedRows.h"

#include "ModelTestSupport.h"
#include "PaneRows.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace sw {
namespace {

using test::paneGroup;
using test::paneRow;

// The visible rows computed afresh from the session's fields.
std::vector<CategoryItem> computedVisibleRows(const ScanModeSession& session)
{
    return visibleCategories(session.categories(), session.mode(), session.searchText(), session.sortOrder());
}

// Two leaves of 5 and 7 bytes, so the group is 12 bytes, and the paths contain "Caches" for the
// search steps to find.
CategoryItem cachesGroup()
{
    return paneGroup(QStringLiteral("Caches"), QStringLiteral("~/Library/Caches"),
                     {paneRow(QStringLiteral("c"), QStringLiteral("~/Library/Caches/c"), 5),
                      paneRow(QStringLiteral("d"), QStringLiteral("~/Library/Caches/d"), 7)});
}

// A list too large for the main thread to compute its visible rows.
std::vector<CategoryItem> largeList()
{
    // 6000 leaves named "leaf 0" to "leaf 5999", sized leaf % 97, i.e. 0 to 96 bytes. That is
    // enough rows for the test's assertion on smallListRowLimit to hold.
    std::vector<CategoryItem> leaves;
    for (int leaf = 0; leaf < 6000; ++leaf) {
        const QString name = QStringLiteral("leaf %1").arg(leaf);
        leaves.push_back(paneRow(name, QStringLiteral("~/Library/Caches/") + name, leaf % 97));
    }
    return {paneGroup(QStringLiteral("Caches"), QStringLiteral("~/Library/Caches"), std::move(leaves)),
            paneRow(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs"), 3)};
}

CategoryItem leaf(const char* name, const char* path, qint64 size = 1)
{
    return paneRow(QString::fromLatin1(name), QString::fromLatin1(path), size);
}

using Change = std::function<void(ScanModeSession&)>;

TEST(ScanModeSession, VisibleRowsAreKeptThroughTicksAndFlagsAndFollowRowsSearchAndSort)
{
    // The steps run in order on one session, so each step's outcome depends on what the steps
    // before it left. Indexes in later steps refer to that running list: after the append it is
    // Logs, Caches, e.
    struct Step {
        const char* what;
        Change change;
        // The visible rows are computed again (else the ones read before are kept).
        bool recomputes;
    };
    const CategoryItem logs = leaf("Logs", "~/Library/Logs", 10);
    // Selection ticks and status flags must not touch the rows. The repeated search differs only
    // in whitespace and case, so it is expected to count as the same search.
    const std::vector<Step> steps = {
        {"a tick", [&](ScanModeSession& s) { s.setSelectedIDs({logs.id}); }, false},
        {"flags",
         [](ScanModeSession& s) {
             s.setScanning(true);
             s.setLoadingDetails(true);
             s.setCleaning(true);
             s.setHasLoaded(true);
         },
         false},
        {"a search", [](ScanModeSession& s) { s.setSearchText(QStringLiteral("cache")); }, true},
        {"the same search with other spaces and case",
         [](ScanModeSession& s) { s.setSearchText(QStringLiteral(" \tCACHE ")); }, false},
        {"another sort order",
         [](ScanModeSession& s) { s.setSortOrder({RowComparator{RowSortKey::pathDescription, true}}); }, true},
        {"a row added", [](ScanModeSession& s) { s.appendCategory(leaf("e", "~/Caches2")); }, true},
        {"a row changed in place",
         [](ScanModeSession& s) {
             s.updateCategory(1, [](CategoryItem& row) { row.children->edit()[0].pathDescription += QStringLiteral("x"); });
         },
         true},
        {"a row replaced", [](ScanModeSession& s) { s.replaceCategory(2, leaf("f", "~/Cachet", 2)); }, true},
        {"a row removed", [](ScanModeSession& s) { s.removeCategory(1); }, true},
        {"no search", [](ScanModeSession& s) { s.setSearchText({}); }, true},
        {"new rows", [&](ScanModeSession& s) { s.setCategories({cachesGroup(), logs}); }, true},
        {"the rows changed in place",
         [](ScanModeSession& s) { s.updateCategories([](auto& rows) { rows.pop_back(); }); }, true},
    };
    ScanModeSession session(ScanMode::safeCleanup);
    // Logs is first and the Caches group second, so updateCategory(1) edits the group's first
    // child, and removeCategory(1) drops the group.
    session.setCategories({logs, cachesGroup()});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // These are taken before each change so that three signs of a recompute can be checked
        // against the step's flag: a new revision, no ready rows, and a different shared list.
        const SharedRows before = session.visibleRows();
        const qint64 revision = session.visibleRowsRevision();
        step.change(session);
        EXPECT_EQ(session.visibleRowsRevision() != revision, step.recomputes);
        // This is checked before visibleRows is read again on the next line.
        EXPECT_EQ(session.readyVisibleRows() == nullptr, step.recomputes);
        EXPECT_EQ(session.visibleRows() != before, step.recomputes);
        // Whether or not the cache was kept, the rows read must equal a fresh computation.
        EXPECT_EQ(session.visibleCategories(), computedVisibleRows(session));
    }
}

TEST(ScanModeSession, FrozenCopiesAreTheRowsAfterEveryKindOfChange)
{
    // The first step starts from an empty session. The others cover appends and replacements made
    // with and without a frozen copy passed in, one row and the whole list changed in place, and a
    // removal.
    const std::vector<std::pair<const char*, Change>> steps = {
        {"new rows", [](ScanModeSession& s) { s.setCategories({leaf("a", "~/a"), cachesGroup(), leaf("b", "~/b")}); }},
        {"added with a copy",
         [](ScanModeSession& s) {
             const CategoryItem c = leaf("c", "~/c");
             s.appendCategory(c, freezeRow(c));
         }},
        {"added", [](ScanModeSession& s) { s.appendCategory(leaf("d", "~/d")); }},
        {"replaced with a copy",
         [](ScanModeSession& s) {
             const CategoryItem e = leaf("e", "~/e");
             s.replaceCategory(0, e, freezeRow(e));
         }},
        {"replaced", [](ScanModeSession& s) { s.replaceCategory(3, leaf("f", "~/f")); }},
        {"changed in place",
         [](ScanModeSession& s) { s.updateCategory(1, [](CategoryItem& row) { row.children->pop_back(); }); }},
        {"removed", [](ScanModeSession& s) { s.removeCategory(0); }},
        {"all changed in place",
         [](ScanModeSession& s) { s.updateCategories([](auto& rows) { std::swap(rows[0], rows[1]); }); }},
    };
    ScanModeSession session(ScanMode::safeCleanup);
    for (const auto& [what, change] : steps) {
        SCOPED_TRACE(what);
        // Copies taken before the change must not stand for the rows after it.
        for (std::size_t index = 0; index < session.categories().size(); ++index)
            session.frozenCategory(index);
        change(session);
        for (std::size_t index = 0; index < session.categories().size(); ++index)
            EXPECT_EQ(*session.frozenCategory(index), session.categories()[index]) << index;
    }
}

TEST(ScanModeSession, ALargeListGetsItsVisibleRowsFromAWorkItemAndDropsOutdatedOnes)
{
    ScanModeSession session(ScanMode::safeCleanup);
    session.setCategories(largeList());
    // This guards the premise of the test: the list must be above the limit for the work-item path
    // to be used, as readyVisibleRows staying null right after prepareVisibleRows shows.
    ASSERT_GT(approximateRowCount(session.categories()), smallListRowLimit);
    QSignalSpy ready(&session, &ScanModeSession::visibleRowsReady);

    session.prepareVisibleRows();
    EXPECT_EQ(session.readyVisibleRows(), nullptr);
    // The rows are posted, not yet delivered, when the search changes: they are out of date.
    waitForWorkItems();
    session.setSearchText(QStringLiteral("leaf 1"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(session.readyVisibleRows(), nullptr);

    // A second prepare under the current search is delivered and emits visibleRowsReady exactly
    // once.
    session.prepareVisibleRows();
    ASSERT_TRUE(test::waitUntil([&] { return ready.count() == 1; }));
    const SharedRows rows = session.readyVisibleRows();
    ASSERT_TRUE(rows);
    // The matching leaves come out as top-level rows rather than under their group: 1 + 10 + 100 +
    // 1000 = 1111.
    EXPECT_EQ(rows->size(), 1111u); // leaf 1, 10-19, 100-199, 1000-1999
    EXPECT_EQ(*rows, computedVisibleRows(session));
    // Read directly, the rows are the ones the work item made.
    EXPECT_EQ(session.visibleRows(), rows);
}

} // namespace
} // namespace sw
