// The main view model with the real scanner over macOS-shaped trees: each mode's flags along its
// pipeline and the rows it ends with.

#include "ModelTestSupport.h"

#include "platform/Paths.h"
#include "scan/FileSystemScanner.h"
#include "support/RulesFixture.h"
#include "support/ToolFixtures.h"

#include <QSet>

#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace sw::test {
namespace {

class ModelScanTest : public RulesTest {
protected:
    void TearDown() override { drainWork(); }

    // Waits until the session has loaded and is idle, then delivers the last change notices.
    static void waitUntilSettled(const ScanModeSession& session)
    {
        ASSERT_TRUE(waitUntil([&] { return isSettled(session); }));
        drainWork();
    }

    // Checks that no row below `rows` still waits for its size, and that every top-level row
    // has a size.
    static void expectMeasured(const std::vector<CategoryItem>& rows)
    {
        for (const CategoryItem& row : rows) {
            EXPECT_FALSE(FileSystemScanner::hasPendingSizes(row)) << row.name.toStdString();
            EXPECT_GT(row.sizeBytes, 0) << row.name.toStdString();
            EXPECT_FALSE(row.sizeString.isEmpty()) << row.name.toStdString();
        }
    }
};

TEST_F(ModelScanTest, UninstallAppsScansThenLoadsTheApplicationDetails)
{
    installApplication(QStringLiteral("/Applications/Notebook.app"), QStringLiteral("com.example.Notebook"));
    tree.makeFile(QStringLiteral("~/Library/Caches/com.example.Notebook/cache.db"), 20000);
    installApplication(QStringLiteral("/Applications/Sketcher.app"), QStringLiteral("com.acme.Sketcher"));

    ContentViewModel model;
    ScanModeSession& session = model.uninstallSession();
    FlagRecorder flags(model, session);
    model.scan(ScanMode::uninstallApps);
    waitUntilSettled(session);

    EXPECT_EQ(flags.states(), (QStringList{"S..", ".LH", "..H"}));
    ASSERT_EQ(namesOf(session.categories()), (QStringList{"Notebook", "Sketcher"}));
    const CategoryItem& notebook = session.categories().front();
    QStringList detailPaths;
    for (const CategoryItem& detail : notebook.children.value_or(std::vector<CategoryItem>{}))
        detailPaths.append(detail.pathDescription);
    EXPECT_EQ(detailPaths, (QStringList{"/Applications/Notebook.app", "/Users/tester/Library/Caches/com.example.Notebook"}));
    // Re-measured with the related files.
    EXPECT_GT(notebook.sizeBytes, tree.allocatedBytes(QStringLiteral("~/Library/Caches/com.example.Notebook/cache.db")));
    expectMeasured(session.categories());
}

TEST_F(ModelScanTest, SafeCleanupStreamsRowsThenMeasuresThem)
{
    tree.makeFile(QStringLiteral("~/Library/Logs/app.log"), 3000);
    tree.makeFile(QStringLiteral("~/.Trash/old.dmg"), 2000);
    tree.makeFile(QStringLiteral("~/Library/Application Support/Gone Editor/settings.json"), 1200);
    tree.makeFile(QStringLiteral("~/.npm/_cacache/index"), 6000);

    ContentViewModel model;
    ScanModeSession& session = model.safeCleanupSession();
    FlagRecorder flags(model, session);
    model.loadIfNeeded(ScanMode::safeCleanup);
    EXPECT_TRUE(session.isScanning());
    waitUntilSettled(session);

    EXPECT_EQ(flags.states(), (QStringList{"S..", ".LH", "..H"}));
    QStringList names = namesOf(session.categories());
    names.sort();
    EXPECT_EQ(names, (QStringList{"Home Directory Cleanup", "System Logs", "System Trash", "Uninstalled App Leftovers"}));
    expectMeasured(session.categories());

    // Loaded: asking again starts nothing; Scan always starts afresh.
    model.loadIfNeeded(ScanMode::safeCleanup);
    EXPECT_FALSE(session.isScanning());
    model.scan(ScanMode::safeCleanup);
    EXPECT_TRUE(session.isScanning());
    EXPECT_TRUE(session.categories().empty());
    waitUntilSettled(session);
    EXPECT_EQ(session.categories().size(), 4u);
}

TEST_F(ModelScanTest, SafeCleanupWithNothingToMeasureNeverLoadsDetails)
{
    ContentViewModel model;
    ScanModeSession& session = model.safeCleanupSession();
    FlagRecorder flags(model, session);
    model.scan(ScanMode::safeCleanup);
    waitUntilSettled(session);

    EXPECT_EQ(flags.states(), (QStringList{"S..", "..H"}));
    EXPECT_TRUE(session.categories().empty());
}

TEST_F(ModelScanTest, AScanOfThousandsOfRows)
{
    constexpr int leftovers = 2500;
    for (int i = 0; i < leftovers; ++i)
        tree.makeFile(QStringLiteral("~/Library/Application Support/Vanished %1/data").arg(i, 4, 10, QLatin1Char('0')), 100);
    tree.makeFile(QStringLiteral("~/Library/Logs/app.log"), 3000);

    ContentViewModel model;
    ScanModeSession& session = model.safeCleanupSession();
    model.scan(ScanMode::safeCleanup);
    // A second scan while the first runs: the first one's rows never show.
    model.scan(ScanMode::safeCleanup);
    waitUntilSettled(session);

    const CategoryItem* group = rowNamed(session.categories(), QStringLiteral("Uninstalled App Leftovers"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->children.value_or(std::vector<CategoryItem>{}).size(), std::size_t(leftovers));
    EXPECT_EQ(session.categories().size(), 2u);
    expectMeasured(session.categories());

    // Every leftover ticked through the group, then searched and sorted on the main thread.
    model.toggleSelection(*group, &session);
    EXPECT_EQ(session.selectedIDs().size(), leftovers);
    session.setSearchText(QStringLiteral("vanished 001"));
    EXPECT_EQ(session.visibleCategories().size(), 10u); // 0010 .. 0019
}

// Deep Analysis with fake tools: one row per section, its children largest first.
TEST(ModelDeepAnalysisTest, OneRowPerSectionChildrenLargestFirst)
{
    ToolTree tree;
    tree.makeFile(QStringLiteral("/Users/tester/small/data"), 1000);
    tree.makeFile(QStringLiteral("/Users/tester/large/data"), 60000);
    tree.makeFile(QStringLiteral("/Users/tester/middle/data"), 20000);
    // Many more entries, each streamed to the model as its own update.
    constexpr int entries = 1500;
    for (int i = 0; i < entries; ++i)
        tree.makeFile(QStringLiteral("/Users/tester/entry-%1/data").arg(i), 10);
    makeProgram(tree, QStringLiteral("/opt/other/bin/tool"), 3000);
    const FakeTool shell(tree, QStringLiteral("/opt/shell/sh"),
                         {{.arguments = QStringList{"-ilc", "echo $PATH"}, .output = "/opt/other/bin\n"}});
    tree.useEnvironment({{QStringLiteral("SHELL"), shell.path()}});
    {
        ContentViewModel model;
        ScanModeSession& session = model.deepAnalysisSession();
        FlagRecorder flags(model, session);
        model.scan(ScanMode::deepAnalysis);
        ASSERT_TRUE(waitUntil([&] { return isSettled(session); }));
        drainWork();

        EXPECT_EQ(flags.states(), (QStringList{"S..", ".LH", "..H"}));
        ASSERT_EQ(namesOf(session.categories()).size(), 2);
        for (const CategoryItem& section : session.categories()) {
            SCOPED_TRACE(section.name.toStdString());
            EXPECT_TRUE(section.isDisplayOnly);
            EXPECT_TRUE(section.rule->isCheckboxHidden);
            ASSERT_TRUE(section.hasChildren());
            qint64 sum = 0;
            for (std::size_t i = 0; i < section.children->size(); ++i) {
                sum += (*section.children)[i].sizeBytes;
                if (i > 0) {
                    EXPECT_GE((*section.children)[i - 1].sizeBytes, (*section.children)[i].sizeBytes);
                }
            }
            EXPECT_EQ(section.sizeBytes, sum);
        }
        const CategoryItem* home = rowNamed(session.categories(), ContentViewModel::homeDirectorySectionName);
        ASSERT_TRUE(home);
        EXPECT_EQ(home->iconName, QStringLiteral("folder.fill"));
        EXPECT_EQ(home->rule->note, QStringLiteral("Non-system Items"));
        EXPECT_EQ(home->children->size(), std::size_t(entries + 3));
        QStringList homeEntries = namesOf(*home->children);
        homeEntries.removeIf([](const QString& name) { return name != "large" && name != "middle" && name != "small"; });
        EXPECT_EQ(homeEntries, (QStringList{"large", "middle", "small"}));
        const CategoryItem* tools = rowNamed(session.categories(), ContentViewModel::installedToolsSectionName);
        ASSERT_TRUE(tools);
        EXPECT_EQ(tools->iconName, QStringLiteral("terminal.fill"));
        EXPECT_EQ(tools->rule->note, QStringLiteral("Read Only"));
        EXPECT_EQ(namesOf(*tools->children), QStringList{"Other PATH tools"});
        // Nothing in Deep Analysis is selectable.
        EXPECT_FALSE(model.isSelectable(*home, &session));
    }
    drainWork();
}


// A queued call that still holds a session when the application object is torn down lets go of it
// while Qt destroys the pending events with their list locked: the process must still end.
TEST(ModelSessionLifetimeTest, AQueuedCallHoldingTheLastSessionDoesNotHangTheExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(30); // a hang ends the child with SIGALRM instead of exit code 0
            auto model = std::make_unique<ContentViewModel>();
            std::shared_ptr<ScanModeSession> session = model->sessionPointer(ScanMode::safeCleanup);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [session] { (void)session; }, Qt::QueuedConnection);
            session.reset();
            model.reset();
            // The test program's application object lives in main(): end it here, as leaving
            // main() would, and leave without returning to it.
            QCoreApplication::instance()->~QCoreApplication();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace sw::test
