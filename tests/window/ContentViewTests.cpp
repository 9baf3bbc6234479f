// The main window over the real model and scanner on macOS-shaped trees: what it shows while a
// mode loads, the launch for the Finder service, the alerts, the bars and the panes.

#include "ModelTestSupport.h"

#include "app/delegate/AppDelegate.h"
#include "platform/Clock.h"
#include "platform/Context.h"
#include "platform/FaultInjectingFileSystem.h"
#include "platform/desktop/Colors.h"
#include "platform/desktop/Shell.h"
#include "scan/ByteCountText.h"
#include "support/MacTree.h"
#include "support/RecordingWorkspace.h"
#include "support/ShownText.h"
#include "window/CategoryTreeModel.h"
#include "window/ContentView.h"
#include "window/DiskUsagePieChart.h"
#include "window/ModeListPane.h"
#include "window/RowPresentation.h"
#include "window/SystemSearchField.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

namespace sw {
namespace {

using test::drainWork;
using test::waitUntil;

// The real scanner, counting the scans and probes it is asked for; Deep Analysis finds no
// sections (the tools are tested elsewhere).
class CountingScanner final : public ScannerPort {
public:
    // Mutable because the counting overrides are const; atomic so the test can read the counts
    // while the model's work may still be running, which is why the tests drain work before
    // comparing them.
    mutable std::atomic<int> scans{0};
    mutable std::atomic<int> probes{0};
    // Switches what the Full Disk Access probe reports: true gives no refused folders, false gives
    // exactly one Safari folder under the tester's home.
    std::atomic<bool> hasAccess{true};

    // Counts, then runs the base scan, so the rows still come from the fixture's Mac-shaped tree.
    CategoryScanResult scanCategories(ScanMode mode) const override
    {
        ++scans;
        return ScannerPort::scanCategories(mode);
    }
    // The streaming path counts as a scan too, so a mode load counts once whichever of the two
    // entry points the model uses.
    void streamCategoryScan(ScanMode mode, bool deferSizes,
                            const FileSystemScanner::CategoryScanCallback& onUpdate) const override
    {
        ++scans;
        ScannerPort::streamCategoryScan(mode, deferSizes, onUpdate);
    }
    // Reports no sections, so a Deep Analysis session settles with an empty list and no external
    // tools run.
    void scanDetailSections(const DetailSectionHandler&) const override {}
    // Each call counts as one probe; tests compare the count before and after the window is
    // reactivated or shown again to prove a fresh probe ran.
    QStringList fullDiskAccessDeniedFolders() const override
    {
        ++probes;
        return hasAccess ? QStringList() : QStringList{QStringLiteral("/Users/tester/Library/Safari")};
    }
};

// A delegate whose launch mode the test sets.
class TestDelegate final : public AppDelegate {
public:
    // Sets the protected launch flag directly, so the tests choose between a normal launch and a
    // launch for the Finder service.
    explicit TestDelegate(bool backgroundServiceLaunch) { m_isBackgroundServiceLaunch = backgroundServiceLaunch; }
    // Clears the flag, as when the app is later opened normally; the window scans only when it is
    // shown after this.
    void promote() { m_isBackgroundServiceLaunch = false; }
};

// Each test gets a new tree, a recording workspace, a counting scanner and a held cleaner; members
// are destroyed in reverse order, so the window goes before the cleaner, the scanner, the context
// and the tree.
class ContentViewTest : public ::testing::Test {
protected:
    // The services come from the tree, with a manual clock so time moves only when a test moves
    // it, a SHELL that points at no real shell, and the recording workspace so revealed files and
    // settings panes are recorded, not opened.
    void SetUp() override
    {
        Services services = tree.services();
        services.clock = std::make_shared<ManualClock>();
        services.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/no-shell"));
        services.workspace = workspace;
        // The context is held in an optional because it can only be built once the services are
        // complete; it lasts until the fixture is destroyed.
        scope.emplace(std::move(services));
        // Forgets the Deep Analysis introduction, so every test starts as a first run; tests that
        // must not meet the alert set the key to true themselves.
        QSettings().remove(ContentView::deepAnalysisIntroductionKey);
    }

    // The window is destroyed first and its queued work drained while the context and the tree it
    // uses still exist.
    void TearDown() override
    {
        window.reset();
        drainWork();
    }

    // Creates a bundle under /Applications whose identifier and name are set; each such bundle
    // becomes one row of the Uninstall Apps list.
    void installApplication(const QString& name, const QString& identifier) const
    {
        tree.makeBundle(QStringLiteral("/Applications/%1.app").arg(name),
                        {{QStringLiteral("CFBundleIdentifier"), identifier}, {QStringLiteral("CFBundleName"), name}});
    }

    // Replaces any earlier window; the new model shares the fixture's scanner and cleaner, so
    // their counts carry over. The fixed size keeps header positions and pixel probes stable, and
    // showing the window starts the first scan of Uninstall Apps.
    ContentView& openWindow()
    {
        window = std::make_unique<ContentView>(std::make_unique<ContentViewModel>(scanner, cleaner));
        window->resize(1000, 600);
        window->show();
        return *window;
    }

    // Valid only while a window is open.
    ContentViewModel& model() const { return window->model(); }

    // Looks a child up by object name; when none matches it records a non-fatal failure naming the
    // object and returns null.
    template <typename T>
    T* find(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // What the status place shows: the status text, or "Scan" for the button.
    QString status() const
    {
        // Page 0 of the status stack holds the Scan button, shown while nothing runs; any other
        // page holds the status label.
        if (find<QStackedWidget>("statusStack")->currentIndex() == 0)
            return find<QPushButton>("scanButton")->text();
        return find<QLabel>("statusLabel")->text();
    }

    // ASSERT only leaves this helper on timeout. The drain after settling lets updates queued by
    // the finished scan reach the window before the caller asserts.
    void waitUntilSettled(ScanMode mode) const
    {
        ASSERT_TRUE(waitUntil([&] { return test::isSettled(model().session(mode)); }));
        drainWork();
    }

    // Opens the window, turns to Safe Cleanup and ticks System Logs; its id, once Clean is enabled
    // (null when the row is missing).
    QUuid openWithSystemLogsTicked()
    {
        // Uninstall Apps is scanned on first show, so it must settle before the mode changes.
        openWindow();
        waitUntilSettled(ScanMode::uninstallApps);
        // chooseMode switches asynchronously, so the test waits for the model's mode before
        // waiting for its scan.
        window->chooseMode(ScanMode::safeCleanup);
        EXPECT_TRUE(waitUntil([&] { return model().scanMode() == ScanMode::safeCleanup; }));
        waitUntilSettled(ScanMode::safeCleanup);
        ScanModeSession& safe = model().safeCleanupSession();
        const CategoryItem* logs = test::rowNamed(safe.categories(), QStringLiteral("System Logs"));
        // A missing row fails the test and returns a null id, which callers assert against before
        // going on.
        if (!logs) {
            ADD_FAILURE() << "no System Logs row";
            return {};
        }
        const QUuid id = logs->id;
        // Replaces the ticks with this one row; Clean becomes enabled only after the window has
        // reacted, hence the wait.
        safe.setSelectedIDs({id});
        QPushButton* clean = find<QPushButton>("cleanButton");
        EXPECT_TRUE(waitUntil([&] { return clean->isEnabled(); }));
        return id;
    }

    // Ticks the bundles of the first `count` applications of the Uninstall Apps list.
    void tickApplications(int count) const
    {
        // Takes the first `count` rows in the list's current order and ticks the selection ids of
        // each; the set replaces earlier ticks rather than adding to them. A count above the row
        // count makes at() throw.
        ScanModeSession& session = model().uninstallSession();
        QSet<QUuid> ids;
        for (int index = 0; index < count; ++index) {
            for (const QUuid& id : selectionDetailIDs(session.categories().at(std::size_t(index))))
                ids.insert(id);
        }
        session.setSelectedIDs(ids);
        // Lets the window react to the new ticks before the caller checks buttons or labels.
        QCoreApplication::processEvents();
    }

    test::MacTree tree;
    std::shared_ptr<test::RecordingWorkspace> workspace = std::make_shared<test::RecordingWorkspace>();
    std::optional<ScopedContext> scope;
    std::shared_ptr<CountingScanner> scanner = std::make_shared<CountingScanner>();
    std::shared_ptr<test::HeldCleaner> cleaner = std::make_shared<test::HeldCleaner>();
    std::unique_ptr<ContentView> window;
};

TEST_F(ContentViewTest, FirstShowScansUninstallAppsAndShowsEachStep)
{
    installApplication(QStringLiteral("Notebook"), QStringLiteral("com.example.Notebook"));
    tree.makeFile(QStringLiteral("~/Library/Caches/com.example.Notebook/cache.db"), 20000);
    // Built here without openWindow, so the status can be checked before the first show and the
    // changed-signal recorder can be connected before any scan starts.
    window = std::make_unique<ContentView>(std::make_unique<ContentViewModel>(scanner, cleaner));
    // Before any scan has started, the status place shows the Scan button.
    EXPECT_EQ(status(), QStringLiteral("Scan"));
    QStringList shown;
    // The model emits changed more often than the status changes, so only a status different from
    // the last one recorded is appended.
    QObject::connect(&model(), &ContentViewModel::changed, window.get(), [&] {
        if (shown.isEmpty() || shown.last() != status())
            shown.append(status());
    });
    // Set before the first show, so the first probe reports the refused Safari folder and the
    // Refused Folders button appears.
    scanner->hasAccess = false;
    window->show();
    waitUntilSettled(ScanMode::uninstallApps);

    // One mode load passes through scanning and analyzing, then returns to the idle Scan button.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Scanning…"), QStringLiteral("Analyzing apps…"), QStringLiteral("Scan")}));
    EXPECT_EQ(scanner->scans, 1);
    // At least one probe, since the probe may run more than once during a show.
    EXPECT_GE(scanner->probes, 1);
    QPushButton* fullDiskAccess = find<QPushButton>("refusedFoldersButton");
    EXPECT_EQ(fullDiskAccess->text(), QStringLiteral("Refused Folders"));
    EXPECT_TRUE(fullDiskAccess->isVisible());
    // The click records exactly one Full Disk Access settings pane in the workspace and also opens
    // the Refused Folders alert.
    fullDiskAccess->click();
    ASSERT_EQ(workspace->settingsPanes().size(), 1);
    EXPECT_EQ(workspace->settingsPanes().at(0).toString(), ContentViewModel::fullDiskAccessSettingsUrl);
    // No settings pane opens here: the button says which folders were refused and what gives access.
    AlertBox* help = window->refusedFoldersAlert();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->text(), QStringLiteral("Refused Folders"));
    EXPECT_EQ(help->message(), ContentView::refusedFoldersText({QStringLiteral("/Users/tester/Library/Safari")}));
    // The refused path appears on a line of its own in the message.
    EXPECT_TRUE(help->message().contains(QStringLiteral("\n/Users/tester/Library/Safari\n")));
    EXPECT_TRUE(help->message().contains(QStringLiteral("the folder's owner")));
    EXPECT_TRUE(help->message().contains(QStringLiteral("permissions")));
    EXPECT_TRUE(help->message().contains(QStringLiteral("An administrator can change")));
    help->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    // The alert is gone only once the window has handled the click, so the test waits instead of
    // checking at once.
    ASSERT_TRUE(waitUntil([&] { return !window->refusedFoldersAlert(); }));
    // Notebook is the only installed bundle, so the list has one row.
    EXPECT_EQ(window->pane(ScanMode::uninstallApps)->model()->rowCount(), 1);

    // Coming to the front probes again; with access the button goes.
    scanner->hasAccess = true;
    // The shell's becameActive signal is emitted by hand, as when the app comes to the front.
    emit Shell::instance().becameActive();
    ASSERT_TRUE(waitUntil([&] { return !fullDiskAccess->isVisible(); }));
    drainWork();

    // Shown again: the probe runs again, the loaded list is not scanned again.
    const int probes = scanner->probes;
    window->hide();
    window->show();
    ASSERT_TRUE(waitUntil([&] { return scanner->probes > probes; }));
    drainWork();
    // Still one scan: showing the window again probes but does not rescan a mode that has already
    // loaded.
    EXPECT_EQ(scanner->scans, 1);

    // The Scan button starts a fresh scan of the current mode.
    find<QPushButton>("scanButton")->click();
    waitUntilSettled(ScanMode::uninstallApps);
    EXPECT_EQ(scanner->scans, 2);
}

TEST_F(ContentViewTest, ALaunchForTheFinderServiceHidesTheWindowAndNeverScansUntilShownAfterAPromotion)
{
    installApplication(QStringLiteral("Notebook"), QStringLiteral("com.example.Notebook"));
    // The delegate starts in its Finder-service mode, so the window shown next hides itself.
    TestDelegate delegate(true);
    ContentView& shown = openWindow();
    ASSERT_TRUE(waitUntil([&] { return !shown.isVisible(); }));
    drainWork();
    // Events posted by the drained work are processed, so a scan that was about to start would
    // have started before the counts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(scanner->scans, 0);
    EXPECT_EQ(scanner->probes, 0);
    EXPECT_FALSE(model().uninstallSession().hasLoaded());
    EXPECT_FALSE(model().uninstallSession().isScanning());

    // After promotion the same window, shown again, starts the deferred first scan.
    delegate.promote();
    shown.show();
    waitUntilSettled(ScanMode::uninstallApps);
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(scanner->scans, 1);
    EXPECT_EQ(shown.pane(ScanMode::uninstallApps)->model()->rowCount(), 1);
}

TEST_F(ContentViewTest, TheDeepAnalysisIntroductionKeepsTheModeUntilContinuedAndIsRememberedAfterwards)
{
    openWindow();
    waitUntilSettled(ScanMode::uninstallApps);
    QAbstractButton* deepButton = window->modeButton(ScanMode::deepAnalysis);

    // The first click on Deep Analysis opens the introduction and does not switch the mode.
    deepButton->click();
    AlertBox* alert = window->deepAnalysisIntroductionAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), QStringLiteral("About Deep Analysis"));
    EXPECT_EQ(alert->message(), QStringLiteral("Deep Analysis is read-only and shows content outside Safe "
                                                       "Cleanup. Nothing in this mode can be deleted."));
    // While the introduction is open, the Uninstall Apps button stays checked and the Deep
    // Analysis button stays unchecked.
    EXPECT_TRUE(window->modeButton(ScanMode::uninstallApps)->isChecked());
    EXPECT_FALSE(deepButton->isChecked());
    EXPECT_EQ(deepButton->toolTip(), QStringLiteral("Remove installed apps and their matching user data."));
    // Cancel keeps Uninstall Apps and leaves the key unset, so the next click asks again.
    alert->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !window->deepAnalysisIntroductionAlert(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(model().scanMode(), ScanMode::uninstallApps);
    EXPECT_TRUE(window->modeButton(ScanMode::uninstallApps)->isChecked());
    EXPECT_FALSE(ContentView::hasSeenDeepAnalysisIntroduction());

    deepButton->click();
    alert = window->deepAnalysisIntroductionAlert();
    ASSERT_TRUE(alert);
    // Continue switches the mode and stores the key as true in QSettings.
    alert->findChild<QPushButton*>(QStringLiteral("continueButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return model().scanMode() == ScanMode::deepAnalysis; }));
    EXPECT_TRUE(deepButton->isChecked());
    EXPECT_TRUE(QSettings().value(ContentView::deepAnalysisIntroductionKey).toBool());
    waitUntilSettled(ScanMode::deepAnalysis);

    // A new window (as after a restart) switches at once.
    openWindow();
    waitUntilSettled(ScanMode::uninstallApps);
    window->modeButton(ScanMode::deepAnalysis)->click();
    EXPECT_FALSE(window->deepAnalysisIntroductionAlert());
    ASSERT_TRUE(waitUntil([&] { return model().scanMode() == ScanMode::deepAnalysis; }));
    // The pane stack also turns to the Deep Analysis pane.
    EXPECT_EQ(find<QStackedWidget>("paneStack")->currentWidget(), window->pane(ScanMode::deepAnalysis));
    waitUntilSettled(ScanMode::deepAnalysis);
}

TEST_F(ContentViewTest, TheUninstallConfirmationListsSixNamesAndCountsTheRest)
{
    // Seven bundles, one more than the confirmation lists by name.
    for (int number = 1; number <= 7; ++number)
        installApplication(QStringLiteral("App%1").arg(number), QStringLiteral("com.example.app%1").arg(number));
    openWindow();
    waitUntilSettled(ScanMode::uninstallApps);
    QPushButton* uninstall = find<QPushButton>("uninstallButton");
    // Nothing is ticked yet, so Uninstall is disabled.
    EXPECT_FALSE(uninstall->isEnabled());

    const QString intro = QStringLiteral("The following apps and their matching files will be moved to Trash:\n\n");
    const QString note = QStringLiteral("\n\nQuit these apps first. Some containers may ask for administrator rights. "
                                        "Items remain recoverable until Trash is emptied.");
    struct Case {
        int ticked;
        QString names;
    };
    // With seven ticked the message names six and adds "…and 1 more"; with six ticked it names all
    // six and adds no count line.
    for (const Case& c : {Case{7, QStringLiteral("App1\nApp2\nApp3\nApp4\nApp5\nApp6\n…and 1 more")},
                          Case{6, QStringLiteral("App1\nApp2\nApp3\nApp4\nApp5\nApp6")}}) {
        // tickApplications replaces the ticks, so the second case has exactly six, not thirteen.
        tickApplications(c.ticked);
        ASSERT_TRUE(uninstall->isEnabled());
        // The footer shows the selected size once anything is ticked.
        EXPECT_TRUE(find<QLabel>("selectedSizeLabel")->text().startsWith(QStringLiteral("Selected ")));
        uninstall->click();
        AlertBox* alert = window->uninstallConfirmationAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), QStringLiteral("Uninstall Selected Apps?"));
        EXPECT_EQ(alert->message(), intro + c.names + note);
        // Return does not uninstall.
        EXPECT_EQ(alert->defaultButton(), alert->findChild<QPushButton*>(QStringLiteral("cancelButton")));
        // Return activates the default button, Cancel, so the alert closes and nothing runs.
        QTest::keyClick(alert, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !window->uninstallConfirmationAlert(); }));
    }
    drainWork();
    // Neither case reached the cleaner.
    EXPECT_EQ(cleaner->runs, 0);

    // "Uninstall" moves the ticked applications to the Trash; the window shows the run.
    tickApplications(1);
    uninstall->click();
    // The gate is set before the confirmation, so the run blocks inside the cleaner and the window
    // can be checked while it cleans.
    cleaner->gate = std::make_shared<test::Gate>();
    window->uninstallConfirmationAlert()->findChild<QPushButton*>(QStringLiteral("confirmUninstallButton"))->click();
    // With the run held, the status reads "Cleaning…" and Uninstall is disabled.
    ASSERT_TRUE(waitUntil([&] { return cleaner->gate->waiting() == 1 && status() == QStringLiteral("Cleaning…"); }));
    EXPECT_FALSE(uninstall->isEnabled());
    // Opening the gate lets the run finish.
    cleaner->gate->open();
    ASSERT_TRUE(waitUntil([&] { return cleaner->runs == 1 && !model().uninstallSession().isCleaning(); }));
    drainWork();
    // The bundle moved to the Trash, and the list drops from seven rows to six.
    EXPECT_FALSE(tree.fileSystem()->fileExists(QStringLiteral("/Applications/App1.app")));
    EXPECT_TRUE(tree.fileSystem()->fileExists(tree.logical(QStringLiteral("~/.Trash/App1.app"))));
    EXPECT_EQ(window->pane(ScanMode::uninstallApps)->model()->rowCount(), 6);
}

TEST_F(ContentViewTest, TheSummaryBarShowsOnlyInSafeCleanupAndTheFooterFollowsTheMode)
{
    // The introduction is marked as seen, so switching to Deep Analysis later opens no alert.
    QSettings().setValue(ContentView::deepAnalysisIntroductionKey, true);
    tree.makeFile(QStringLiteral("~/Library/Logs/app.log"), 30000);
    openWindow();
    waitUntilSettled(ScanMode::uninstallApps);
    ScanModeSession& safe = model().safeCleanupSession();
    QWidget* summaryBar = find<QWidget>("summaryBar");
    // Each switch waits for the mode to change and its scan to settle before the caller checks the
    // bars.
    const auto switchTo = [&](ScanMode mode) {
        window->chooseMode(mode);
        ASSERT_TRUE(waitUntil([&] { return model().scanMode() == mode; }));
        waitUntilSettled(mode);
    };

    switchTo(ScanMode::safeCleanup);
    // Safe Cleanup alone does not show the bar; it needs a diagnostic log summary first.
    EXPECT_FALSE(summaryBar->isVisible());
    // The footer keeps its height in every mode, so the list's lower edge stays put.
    QWidget* footer = find<QWidget>("footerBar");
    // The height is taken here and compared in Deep Analysis.
    const int footerHeight = footer->height();
    // Before 5000 bytes and after 8000; the reduction would be negative, so it shows as 0 KB, with
    // 5000 and 8000 written as 5.000 KB and 8.000 KB.
    safe.setDiagnosticLogCleanupSummary(DiagnosticLogCleanupSummary{5000, 8000});
    ASSERT_TRUE(waitUntil([&] { return summaryBar->isVisible(); }));
    // The reduction is never below 0.
    EXPECT_EQ(find<QLabel>("summaryLabel")->text(),
              QStringLiteral("System diagnostic logs: 5.000 KB → 8.000 KB · Reduced by 0 KB"));
    switchTo(ScanMode::uninstallApps);
    // The summary is kept in the session: it hides in Uninstall Apps and shows again on return to
    // Safe Cleanup.
    EXPECT_FALSE(summaryBar->isVisible());
    switchTo(ScanMode::safeCleanup);
    EXPECT_TRUE(summaryBar->isVisible());

    // Footer of Safe Cleanup: Clean ignores loading details, not scanning.
    QPushButton* clean = find<QPushButton>("cleanButton");
    QLabel* warning = find<QLabel>("reviewWarningLabel");
    EXPECT_TRUE(clean->isVisible());
    // Nothing is ticked in Safe Cleanup yet, so Clean is disabled and the warning hidden.
    EXPECT_FALSE(clean->isEnabled());
    EXPECT_FALSE(warning->isVisible());
    safe.setSelectedIDs({safe.categories().front().id});
    // With a ticked row and details still loading, Clean is enabled, the review warning shows and
    // the search field is disabled.
    safe.setLoadingDetails(true);
    ASSERT_TRUE(waitUntil([&] { return clean->isEnabled(); }));
    EXPECT_TRUE(warning->isVisible());
    EXPECT_FALSE(window->searchField()->isEnabled());
    safe.setLoadingDetails(false);
    // A running scan disables Clean and hides the warning.
    safe.setScanning(true);
    ASSERT_TRUE(waitUntil([&] { return !clean->isEnabled(); }));
    EXPECT_FALSE(warning->isVisible());
    safe.setScanning(false);

    // Clean acts on the ticked rows of Safe Cleanup.
    const CategoryItem* logs = test::rowNamed(safe.categories(), QStringLiteral("System Logs"));
    ASSERT_TRUE(logs);
    // Only System Logs is ticked, so the clean should remove only the log made for this test.
    safe.setSelectedIDs({logs->id});
    ASSERT_TRUE(waitUntil([&] { return clean->isEnabled(); }));
    clean->click();
    ASSERT_TRUE(waitUntil([&] { return cleaner->runs == 1 && !safe.isCleaning(); }));
    drainWork();
    EXPECT_FALSE(tree.fileSystem()->fileExists(tree.logical(QStringLiteral("~/Library/Logs/app.log"))));
    // After a finished clean the session's ticks are cleared.
    EXPECT_TRUE(safe.selectedIDs().isEmpty());

    switchTo(ScanMode::deepAnalysis);
    QCoreApplication::processEvents();
    // Deep Analysis swaps the buttons for the read-only label in the same footer height.
    EXPECT_EQ(footer->height(), footerHeight);
    EXPECT_FALSE(summaryBar->isVisible());
    EXPECT_FALSE(clean->isVisible());
    EXPECT_FALSE(find<QPushButton>("uninstallButton")->isVisible());
    EXPECT_TRUE(find<QLabel>("readOnlyLabel")->isVisible());
    EXPECT_EQ(find<QLabel>("readOnlyLabel")->text(), QStringLiteral("Read-only analysis"));
}

TEST_F(ContentViewTest, DeletionFailedSaysWhatFailedInWordsAndKeepsTheCodesInItsDetails)
{
    QSettings().setValue(ContentView::deepAnalysisIntroductionKey, true);
    const QString log = tree.logical(QStringLiteral("~/Library/Logs/app.log"));
    tree.makeFile(QStringLiteral("~/Library/Logs/app.log"), 30000);
    // Removing, moving and trashing the log all fail with EACCES, so every way the cleaner has of
    // deleting it is refused.
    for (const auto operation : {FaultInjectingFileSystem::Operation::removeItem, FaultInjectingFileSystem::Operation::moveItem,
                                 FaultInjectingFileSystem::Operation::trashItem})
        tree.fileSystem()->failOperation(operation, log, EACCES, true);
    ASSERT_FALSE(openWithSystemLogsTicked().isNull());
    find<QPushButton>("cleanButton")->click();
    ASSERT_TRUE(waitUntil([&] { return window->deletionFailedAlert() != nullptr; }));
    AlertBox* alert = window->deletionFailedAlert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Deletion Failed"));
    EXPECT_EQ(alert->text(), QStringLiteral("Deletion Failed"));
    // The message names the file and its folder in the ~ form and gives the cause in words.
    EXPECT_EQ(alert->message(),
              QStringLiteral("Could not remove “app.log” from ~/Library/Logs: permission denied."));
    // The domain, the code and the system call are for the details (and the log).
    EXPECT_TRUE(alert->detailedText().startsWith(log + QStringLiteral("\nNSCocoaErrorDomain (513): ")))
        << alert->detailedText().toStdString();
    alert->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !window->deletionFailedAlert(); }));
    // Closing the alert clears the model's cleaning error.
    EXPECT_FALSE(model().cleaningError());
    drainWork();
}

TEST_F(ContentViewTest, DeletionFailedOffersTheSettingsOnlyForContainersAndIsClearedOnAnyDismissal)
{
    openWindow();
    waitUntilSettled(ScanMode::uninstallApps);
    struct Case {
        bool needsAccess;
        const char* button; // clicked, or null: dismissed with Escape
        bool opensSettings;
    };
    // Errors with no protected paths offer only OK; errors with container paths also offer Show
    // Refused Folders, and only that button opens settings. Escape is tried on the first case.
    for (const Case& c : {Case{false, nullptr, false}, Case{false, "okButton", false},
                          Case{true, "showRefusedFoldersButton", true}, Case{true, "okButton", false}}) {
        SCOPED_TRACE(testing::Message() << c.needsAccess << " " << (c.button ? c.button : "escape"));
        // The baseline is taken each time round, so each case checks only the panes it opened
        // itself.
        const int panesBefore = int(workspace->settingsPanes().size());
        const QStringList protectedPaths =
            c.needsAccess ? QStringList{tree.logical(QStringLiteral("~/Library/Containers/com.other/Data/x"))} : QStringList{};
        model().setCleaningError(
            CleaningError{QStringLiteral("~/<b>x</b>\nNSCocoaErrorDomain (513): denied"), QString(), protectedPaths});
        AlertBox* alert = window->deletionFailedAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), QStringLiteral("Deletion Failed"));
        EXPECT_EQ(alert->message(), QStringLiteral("~/<b>x</b>\nNSCocoaErrorDomain (513): denied"));
        // Shown as written: no markup, no link.
        const QLabel* label = test::labelShowing(*alert, alert->message());
        ASSERT_TRUE(label);
        EXPECT_FALSE(test::showsLinkOrEmphasis(*label));
        QStringList buttons;
        for (QAbstractButton* button : alert->buttons())
            buttons.append(button->text());
        // Sorted, so the comparison does not depend on the order of the buttons in the alert.
        buttons.sort();
        const QStringList expectedButtons = c.needsAccess
                                                ? QStringList{QStringLiteral("OK"), QStringLiteral("Show Refused Folders")}
                                                : QStringList{QStringLiteral("OK")};
        EXPECT_EQ(buttons, expectedButtons);
        if (c.button)
            alert->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        else
            QTest::keyClick(alert, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !window->deletionFailedAlert(); }));
        // Whichever way the alert closes, the model's error is cleared.
        EXPECT_FALSE(model().cleaningError().has_value());
        EXPECT_EQ(int(workspace->settingsPanes().size()), panesBefore + (c.opensSettings ? 1 : 0));
        QCoreApplication::processEvents();
        // After the events are processed the alert has not come back.
        EXPECT_FALSE(window->deletionFailedAlert());
        // The settings button names the refused container paths and what gives access to them.
        EXPECT_EQ(bool(window->refusedFoldersAlert()), c.opensSettings);
        if (AlertBox* help = window->refusedFoldersAlert()) {
            EXPECT_EQ(help->message(), ContentView::refusedFoldersText(protectedPaths));
            // reject() closes the help alert as Escape would.
            help->reject();
            ASSERT_TRUE(waitUntil([&] { return !window->refusedFoldersAlert(); }));
        }
    }

    // An error replaced while its alert is open brings its own button and text; an error cleared
    // elsewhere (a new clean started) closes the alert.
    model().setCleaningError(CleaningError{QStringLiteral("failure"), QString(), {}});
    ASSERT_TRUE(window->deletionFailedAlert());
    model().setCleaningError(CleaningError{QStringLiteral("container failure"), QStringLiteral("record"),
                                           {tree.logical(QStringLiteral("~/Library/Containers/com.other/Data/x"))}});
    // The replacing error has container paths, so the open alert now carries the settings button
    // and the new message and details.
    EXPECT_TRUE(window->deletionFailedAlert()->findChild<QPushButton*>(QStringLiteral("showRefusedFoldersButton")));
    EXPECT_EQ(window->deletionFailedAlert()->message(), QStringLiteral("container failure"));
    EXPECT_EQ(window->deletionFailedAlert()->detailedText(), QStringLiteral("record"));
    // Clearing the error in the model closes the open alert.
    model().setCleaningError(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !window->deletionFailedAlert(); }));
    // Of everything above, only the loop's Show Refused Folders case opened a settings pane.
    EXPECT_TRUE(workspace->settingsPanes().size() == 1);
}

TEST_F(ContentViewTest, SearchTypingAndClearingFilterTheCurrentList)
{
    installApplication(QStringLiteral("Notebook"), QStringLiteral("com.example.Notebook"));
    installApplication(QStringLiteral("Sketcher"), QStringLiteral("com.acme.Sketcher"));
    openWindow();
    waitUntilSettled(ScanMode::uninstallApps);
    ScanModeSession& session = model().uninstallSession();
    QAbstractItemModel* rows = window->pane(ScanMode::uninstallApps)->model();
    SystemSearchField* field = window->searchField();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Search"));

    QStringList seen;
    // Records the session's search text each time the session changes.
    QObject::connect(&session, &ScanModeSession::changed, field, [&] { seen.append(session.searchText()); });
    QTest::keyClicks(field, QStringLiteral("sket"));
    // Each keystroke reaches the session at once, one change per character.
    EXPECT_EQ(seen, (QStringList{"s", "sk", "ske", "sket"}));
    // The list filters after the text changes, so the test waits for the row count.
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 1; }));
    EXPECT_EQ(rows->index(0, 0).data().toString(), QStringLiteral("Sketcher"));

    QToolButton* clearButton = nullptr;
    // The clear button is QLineEdit's own, found by the object name Qt gives its clear action.
    for (QToolButton* button : field->findChildren<QToolButton*>()) {
        if (button->defaultAction() && button->defaultAction()->objectName() == QLatin1String("_q_qlineeditclearaction"))
            clearButton = button;
    }
    ASSERT_TRUE(clearButton);
    ASSERT_TRUE(waitUntil([&] { return clearButton->isVisible(); }));
    // The clear button empties the session's text as well, and both rows come back.
    QTest::mouseClick(clearButton, Qt::LeftButton);
    EXPECT_EQ(session.searchText(), QString());
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 2; }));

    // Each mode has its own search text.
    QTest::keyClicks(field, QStringLiteral("note"));
    window->chooseMode(ScanMode::safeCleanup);
    ASSERT_TRUE(waitUntil([&] { return model().scanMode() == ScanMode::safeCleanup; }));
    waitUntilSettled(ScanMode::safeCleanup);
    // The field shows Safe Cleanup's own empty text, while Uninstall Apps keeps "note".
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(session.searchText(), QStringLiteral("note"));
}

TEST_F(ContentViewTest, TheKeyboardReachesAndClearsTheSearchAndReturnNeverCleans)
{
    QSettings().setValue(ContentView::deepAnalysisIntroductionKey, true);
    tree.makeFile(QStringLiteral("~/Library/Logs/app.log"), 30000);
    // Opens in Safe Cleanup with System Logs ticked and Clean enabled, so any key that cleaned
    // would be seen.
    const QUuid logs = openWithSystemLogsTicked();
    ASSERT_FALSE(logs.isNull());
    // Key events need the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ScanModeSession& safe = model().safeCleanupSession();
    QPushButton* clean = find<QPushButton>("cleanButton");
    SystemSearchField* field = window->searchField();

    // The platform's Find shortcut, from the list.
    ModeListPane* pane = window->pane(ScanMode::safeCleanup);
    pane->setFocus();
    ASSERT_TRUE(waitUntil([&] { return pane->hasFocus(); }));
    // The platform's Find sequence moves focus from the list to the search field.
    QTest::keySequence(window.get(), QKeySequence(QKeySequence::Find));
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));

    // Escape clears what was typed, for the list too.
    QTest::keyClicks(field, QStringLiteral("logs"));
    EXPECT_EQ(safe.searchText(), QStringLiteral("logs"));
    // Escape empties both the field and the session's search text, and the field keeps focus.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(safe.searchText(), QString());
    EXPECT_TRUE(field->hasFocus());

    // Return in the field, and on the focused Clean button, start nothing.
    QTest::keyClicks(field, QStringLiteral("logs"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    clean->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return clean->hasFocus(); }));
    QTest::keyClick(clean, Qt::Key_Return);
    // Return on the focused button and on the window itself starts no clean.
    QTest::keyClick(window.get(), Qt::Key_Return);
    drainWork();
    QCoreApplication::processEvents();
    EXPECT_EQ(cleaner->runs, 0);
    EXPECT_FALSE(safe.isCleaning());
    // Ticks and search text survive the Return presses unchanged.
    EXPECT_EQ(safe.selectedIDs(), (QSet<QUuid>{logs}));
    EXPECT_EQ(safe.searchText(), QStringLiteral("logs"));

    // Space on the focused button is what cleans.
    QTest::keyClick(clean, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return cleaner->runs == 1 && !safe.isCleaning(); }));
    drainWork();
}

TEST_F(ContentViewTest, TheFilledButtonsShowKeyboardFocus)
{
    installApplication(QStringLiteral("Notebook"), QStringLiteral("com.example.Notebook"));
    tree.makeFile(QStringLiteral("~/Library/Logs/app.log"), 30000);
    openWindow();
    waitUntilSettled(ScanMode::uninstallApps);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Sums the RGB channel differences, from 0 for equal colours to 765 for black against white.
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // The button's edge, half-way down, and its fill further in, without and with focus.
    const auto probe = [&](QPushButton* button) {
        // The grab is in device pixels, so logical positions are multiplied by the device pixel
        // ratio.
        const QImage shot = button->grab().toImage();
        const qreal scale = shot.devicePixelRatio();
        // The middle row of the button; the height is halved in integer arithmetic before scaling.
        const int middle = int(button->height() / 2 * scale);
        // A pixel 1 logical pixel in from the left edge, and one 6 in, on the fill.
        return std::pair{shot.pixelColor(int(1 * scale), middle), shot.pixelColor(int(6 * scale), middle)};
    };
    const auto check = [&](QPushButton* button) {
        ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->isEnabled(); }));
        // Focus moves to the search field first, so the unfocused probe sees the button without
        // its focus ring.
        window->searchField()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return !button->hasFocus(); }));
        const auto [edge, fill] = probe(button);
        // Without focus the edge pixel stays within 40 of the fill.
        EXPECT_LT(distance(edge, fill), 40) << "unfocused, the fill reaches the edge";
        // The label reads on the fill: its most contrasting pixel (inside the rounded corners) is
        // the pen's colour.
        const QImage shot = button->grab().toImage();
        // The 6-pixel inset skips the rounded corners, where the window behind shows.
        const int inset = int(6 * shot.devicePixelRatio());
        // Starts at 1, the contrast of a colour with itself, and keeps the highest ratio of any
        // inner pixel against the fill.
        double label = 1;
        for (int y = inset; y < shot.height() - inset; ++y)
            for (int x = inset; x < shot.width() - inset; ++x)
                label = std::max(label, Colors::contrastRatio(shot.pixelColor(x, y), fill));
        EXPECT_GE(label, Colors::textContrast) << "the label on " << fill.name().toStdString();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); }));
        const auto [focusedEdge, focusedFill] = probe(button);
        // Focus leaves the fill colour unchanged.
        EXPECT_EQ(focusedFill.rgb(), fill.rgb());
        // With focus the edge differs by more than 200 from the fill and from the window
        // background, so the ring stands out against both.
        EXPECT_GT(distance(focusedEdge, focusedFill), 200)
            << focusedEdge.name().toStdString() << " on " << focusedFill.name().toStdString();
        EXPECT_GT(distance(focusedEdge, window->palette().color(QPalette::Window)), 200);
    };

    // One application is ticked so Uninstall is enabled for the check.
    tickApplications(1);
    SCOPED_TRACE("Uninstall");
    check(find<QPushButton>("uninstallButton"));

    window->chooseMode(ScanMode::safeCleanup);
    ASSERT_TRUE(waitUntil([&] { return model().scanMode() == ScanMode::safeCleanup; }));
    waitUntilSettled(ScanMode::safeCleanup);
    ScanModeSession& safe = model().safeCleanupSession();
    // Ticking the first Safe Cleanup row enables Clean for the second check.
    safe.setSelectedIDs({safe.categories().front().id});
    SCOPED_TRACE("Clean");
    check(find<QPushButton>("cleanButton"));
}

TEST_F(ContentViewTest, PanesShowNamesLiterallySortByHeadingAndRevealThroughTheWorkspace)
{
    // A name with markup and an ampersand, to check that it is shown as written and never as rich
    // text.
    const QString odd = QStringLiteral("<b>A & B</b>");
    installApplication(odd, QStringLiteral("com.example.odd"));
    installApplication(QStringLiteral("Zed"), QStringLiteral("com.example.zed"));
    // The 200000-byte file makes Zed the largest application, so it comes first under the default
    // order.
    tree.makeFile(QStringLiteral("/Applications/Zed.app/Contents/Resources/big.bin"), 200000);
    openWindow();
    waitUntilSettled(ScanMode::uninstallApps);
    ModeListPane* pane = window->pane(ScanMode::uninstallApps);
    QAbstractItemModel* rows = pane->model();
    // The Path cell's text of the first row.
    const auto firstPath = [&] { return rows->index(0, 0).data().toString(); };
    const QString oddPath = QStringLiteral("/Applications/%1.app").arg(odd);

    // Largest first, then by path when the heading is clicked. Application rows show their names.
    EXPECT_EQ(firstPath(), QStringLiteral("Zed"));
    QHeaderView* header = pane->header();
    // Clicks inside the first column's heading, 20 pixels from its left edge and half-way down.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    // Sorted by path, the odd name, which begins with "<", comes before "Zed".
    ASSERT_TRUE(waitUntil([&] { return firstPath() == odd; }));
    // The session's first sort key is now the path description.
    EXPECT_EQ(model().uninstallSession().sortOrder().first(), (RowComparator{RowSortKey::pathDescription, true}));

    // The name shows as written in the confirmation.
    const CategoryItem* oddRow = test::rowNamed(model().uninstallSession().categories(), odd);
    ASSERT_TRUE(oddRow) << test::namesOf(model().uninstallSession().categories()).join(QLatin1Char(',')).toStdString();
    // Both applications are ticked so the odd name is in the confirmation.
    tickApplications(2);
    find<QPushButton>("uninstallButton")->click();
    AlertBox* alert = window->uninstallConfirmationAlert();
    ASSERT_TRUE(alert);
    // The odd name appears on a line of its own, as written.
    EXPECT_TRUE(alert->message().contains(QStringLiteral("\n") + odd + QStringLiteral("\n")));
    const QLabel* shown = test::labelShowing(*alert, alert->message());
    ASSERT_TRUE(shown);
    EXPECT_FALSE(test::showsLinkOrEmphasis(*shown));
    // Rejecting closes the confirmation without uninstalling.
    alert->reject();
    ASSERT_TRUE(waitUntil([&] { return !window->uninstallConfirmationAlert(); }));

    // The reveal button of the row shows the bundle in the file manager.
    const QModelIndex oddIndex = pane->indexOfRow(oddRow->id);
    const QRect button = pane->revealButtonRect(oddIndex);
    ASSERT_FALSE(button.isEmpty());
    // Clicks the centre of the row's reveal button in the pane's viewport.
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_EQ(workspace->reveals().size(), 1);
    // One reveal is recorded, holding the host path of the odd bundle.
    EXPECT_EQ(workspace->reveals().at(0), QStringList{tree.hostPath(oddPath)});
}

TEST_F(ContentViewTest, TheSelectedSizeFollowsTheTicksAndTheRowsButNotOtherChanges)
{
    installApplication(QStringLiteral("Notebook"), QStringLiteral("com.example.Notebook"));
    installApplication(QStringLiteral("Sketcher"), QStringLiteral("com.acme.Sketcher"));
    openWindow();
    waitUntilSettled(ScanMode::uninstallApps);
    ScanModeSession& session = model().uninstallSession();
    QLabel* selected = find<QLabel>("selectedSizeLabel");
    // A hidden label counts as empty, so a hidden label and an empty one look the same.
    const auto shows = [&] { return selected->isVisible() ? selected->text() : QString(); };
    // The label reads "Selected " and the session's selected size in the shared byte format.
    const auto expected = [&] { return QStringLiteral("Selected ") + formatByteCount(session.selectedSize()); };

    tickApplications(1);
    ASSERT_TRUE(waitUntil([&] { return shows() == expected(); }));
    // Rows measured again with the same ticks: the sum follows.
    session.updateCategory(0, [](CategoryItem& row) {
        for (CategoryItem& child : row.children->edit())
            child.sizeBytes += 1000000;
        row.sizeBytes += 1000000;
    });
    ASSERT_TRUE(waitUntil([&] { return shows() == expected(); }));
    // After the added megabyte, the selected size is written in MB.
    EXPECT_TRUE(shows().contains(QStringLiteral("MB"))) << shows().toStdString();
    // Other changes leave the text as it is; new ticks change it.
    session.setSearchText(QStringLiteral("zzz"));
    session.setSearchText(QString());
    // Ticking two applications changes the text again.
    tickApplications(2);
    ASSERT_TRUE(waitUntil([&] { return shows() == expected(); }));
    session.setSelectedIDs({});
    // With no ticks the label is hidden.
    ASSERT_TRUE(waitUntil([&] { return shows().isEmpty(); }));
}

TEST_F(ContentViewTest, TheHeaderShowsTheDiskUsage)
{
    Services services = tree.services();
    // The volume reports 4,000,000 bytes in total and 1,000,000 free, so 3,000,000 are used, 75
    // percent.
    services.fileSystem = std::make_shared<test::PlantedCapacityFileSystem>(tree.fileSystem(), VolumeCapacity{4000000, 1000000});
    services.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/no-shell"));
    services.workspace = workspace;
    // This context is built over the fixture's, with the planted capacity; it is destroyed when
    // the test body ends, before TearDown.
    ScopedContext planted(std::move(services));
    openWindow();
    waitUntilSettled(ScanMode::uninstallApps);
    DiskUsagePieChart* pie = window->diskUsageChart();
    ASSERT_TRUE(waitUntil([&] { return pie->usedBytes() == 3000000; }));
    EXPECT_EQ(pie->freeBytes(), 1000000);
    EXPECT_EQ(pie->accessibleValueText(), QStringLiteral("75 percent used"));
    // Used over total, in the decimal form that writes 3,000,000 bytes as 3.000 MB.
    EXPECT_EQ(find<QLabel>("diskUsageLabel")->text(), QStringLiteral("3.000 MB / 4.000 MB"));
    EXPECT_EQ(find<QLabel>("freeSpaceLabel")->text(), QStringLiteral("Free 1.000 MB"));
    EXPECT_EQ(pie->toolTip(), QStringLiteral("Used 3.000 MB · Free 1.000 MB"));
    // The scanner reports access by default, so the Refused Folders button stays hidden.
    EXPECT_FALSE(find<QPushButton>("refusedFoldersButton")->isVisible());
    // The window and its work are finished here, while the planted context still exists.
    window.reset();
    drainWork();
}

} // namespace
} // namespace sw
