/*
 * Drives BackgroundUninstallCoordinator through whole service requests over a fixture tree, using
 * the real scanner-based planner and cleaner, with gated, recording or throwing versions swapped
 * in. A request goes from `handleServiceRequest` through planning, then a confirmation panel, then
 * removal. It ends in alerts, items in the Trash and, for a background launch, one recorded
 * termination. The alert recorder, the cleaner pointer and the termination recorder are shared by
 * each test, and TearDown opens any gates before it waits for the flow to end. A parameterised
 * table crosses the request cases with ordinary and background launches. Separate tests cover how
 * failures are listed, steps that throw, requests that arrive while busy, and the static helpers
 * that build paths and lines.
 */
#include "UninstallTestSupport.h"

#include "app/uninstall/BackgroundUninstallCoordinator.h"
#include "app/uninstall/FinderUninstallServiceProvider.h"
#include "app/uninstall/ReasonLines.h"
#include "app/uninstall/UninstallConfirmationView.h"
#include "ownership/InstalledAppIndex.h"
#include "platform/Concurrency.h"
#include "platform/Paths.h"
#include "support/ExtensionFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace sw {
namespace {

using Alerts = QList<QPair<QString, QString>>;
using Operation = FaultInjectingFileSystem::Operation;

// The title of every alert the service flow shows, apart from the removal-failure alert.
const QString serviceTitle = QStringLiteral("Uninstall with Sweepwright");
const QString notAnApplication = QStringLiteral("The selection is not an application bundle.");

// The real cleaner, with the failures of its last run kept.
class RecordingCleaner final : public CleanerPort {
public:
    // Runs the base clean, then stores that run's failures under the lock, replacing those of the
    // previous run. `clean` is const, so the stored list is mutable.
    CleanResult clean(const std::vector<CategoryItem>& items, const std::vector<CategoryItem>& categories) const override
    {
        CleanResult result = CleanerPort::clean(items, categories);
        std::lock_guard guard(m_lock);
        m_failures = result.failures;
        return result;
    }
    std::vector<CleanFailure> failures() const
    {
        std::lock_guard guard(m_lock);
        return m_failures;
    }

private:
    mutable std::mutex m_lock;
    mutable std::vector<CleanFailure> m_failures;
};

// Two applications with files of their own, a protected application and a text file, seen
// through the real scanner and cleaner.
class CoordinatorFixture : public test::ExtensionRulesTest {
protected:
    // Notebook and Sketcher are installed signed, Chess is a bundle under /System, and `notes` is
    // an ordinary file. In the flow cases, Chess is refused as protected.
    const QString notebook = QStringLiteral("/Applications/Notebook.app");
    const QString sketcher = QStringLiteral("/Applications/Sketcher.app");
    const QString chess = QStringLiteral("/System/Applications/Chess.app");
    const QString notes = QStringLiteral("~/Documents/notes.txt");
    // The items owned by Notebook: two folders, each holding one file, and one preferences file.
    const QStringList notebookFiles{QStringLiteral("~/Library/Application Support/Notebook"),
                                    QStringLiteral("~/Library/Caches/com.example.Notebook"),
                                    QStringLiteral("~/Library/Preferences/com.example.Notebook.plist")};
    // Belongs to Sketcher. Every Notebook uninstall must leave it in place.
    const QString sketcherFile = QStringLiteral("~/Library/Preferences/com.acme.Sketcher.plist");

    std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
    // Null unless a test sets it. `makeCoordinator` then falls back to ScannerUninstallPlanner.
    std::shared_ptr<test::GatedPlanner> gatedPlanner;
    // Tests may replace this before `makeCoordinator`. TearDown checks whether it is a
    // GatedCleaner so it can open that gate.
    std::shared_ptr<CleanerPort> cleaner = std::make_shared<RecordingCleaner>();
    std::unique_ptr<BackgroundUninstallCoordinator> coordinator;
    test::TerminationRecorder recorder;

    void SetUp() override
    {
        ExtensionRulesTest::SetUp();
        Shell::instance().setActivationPolicy(Shell::ActivationPolicy::regular);
        installSigned(notebook, QStringLiteral("com.example.Notebook"));
        installSigned(sketcher, QStringLiteral("com.acme.Sketcher"));
        // Given an identifier but not installed signed. The table expects it to be refused with
        // the protected rejection.
        tree.makeBundle(chess, {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.apple.Chess")}});
        tree.makeFile(notes, 10);
        tree.makeFile(notebookFiles[0] + QStringLiteral("/notes.db"), 100);
        tree.makeFile(notebookFiles[1] + QStringLiteral("/cache.bin"), 100);
        tree.makeFile(notebookFiles[2], 10);
        tree.makeFile(sketcherFile, 10);
    }

    void TearDown() override
    {
        // Opens any gate that is held, so the wait below can end.
        if (gatedPlanner)
            gatedPlanner->gate.open();
        if (auto* gated = dynamic_cast<test::GatedCleaner*>(cleaner.get()))
            gated->gate.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator || !coordinator->isBusy(); }, 60000));
        waitForWorkItems();
        coordinator.reset();
        // Panels scheduled for deferred deletion are freed here, before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    BackgroundUninstallCoordinator& makeCoordinator()
    {
        // A gated planner set by the test takes priority over the real one.
        std::shared_ptr<const UninstallPlanner> planner = gatedPlanner;
        if (!planner)
            planner = std::make_shared<ScannerUninstallPlanner>();
        coordinator = std::make_unique<BackgroundUninstallCoordinator>(planner, cleaner, alerts);
        return *coordinator;
    }

    QList<QUrl> urls(const QStringList& paths) const
    {
        QList<QUrl> result;
        for (const QString& path : paths)
            result.append(QUrl::fromLocalFile(tree.logical(path)));
        return result;
    }

    Pasteboard pasteboard(const QStringList& paths) const
    {
        Pasteboard board;
        // An empty list leaves the board with no URLs at all rather than an empty URL list.
        if (!paths.isEmpty())
            board.setURLs(urls(paths));
        return board;
    }

    // Waits until the flow shows its panel (returned) or ends (null).
    BackgroundUninstallConfirmationPanel* waitForPanelOrEnd() const
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator->panel() || !coordinator->isBusy(); }, 60000));
        return coordinator->panel();
    }

    void waitForEnd() const
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator->isBusy(); }, 60000));
        // Also drains work items and deferred deletes, so `test::existingPanels()` no longer
        // counts panels that have already closed.
        waitForWorkItems();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The names in the test home's Trash, sorted.
    QStringList trashed() const
    {
        QStringList names =
            QDir(tree.hostPath(QStringLiteral("~/.Trash"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.sort();
        return names;
    }

    bool exists(const QString& path) const { return QFileInfo::exists(tree.hostPath(path)); }
};

// --- One table of requests ---

enum class Answer { none, uninstall, cancel, close };

// One service request, the answer given to its panel, and everything it must leave behind.
struct FlowCase {
    const char* name;
    QStringList paths;
    // Alert messages under the service's title, in order.
    QStringList alertMessages;
    // The panel's title; empty when no panel may open.
    QString panelTitle;
    Answer answer = Answer::none;
    // The names expected in the Trash, in sorted order to match `trashed()`.
    QStringList trashed;
    // Whether the request passes the busy test (a background launch then hides its windows).
    bool startsFlow = false;
};

QString refusal(InstalledAppIndex::UninstallTargetRejection rejection)
{
    return InstalledAppIndex::message(rejection);
}

// The table is rebuilt on each call. The test and the name generator both index it, so its order
// must stay fixed.
std::vector<FlowCase> flowCases()
{
    using Rejection = InstalledAppIndex::UninstallTargetRejection;
    // Only paths ending in ".app" count as applications. So "a protected and a missing
    // application" starts a flow with no panel: it gives one alert of two refusal lines, and the
    // text file is dropped. The Notebook case trashes the bundle and its three items, sorted by
    // name.
    return {
        {"a text file", {QStringLiteral("~/Documents/notes.txt")}, {notAnApplication}, {}, Answer::none, {}, false},
        {"no file", {}, {notAnApplication}, {}, Answer::none, {}, false},
        {"a protected and a missing application",
         {QStringLiteral("/System/Applications/Chess.app"), QStringLiteral("~/Documents/notes.txt"),
          QStringLiteral("/Applications/Missing.app")},
         {QStringLiteral("Chess.app: ") + refusal(Rejection::protectedOrUndeletable) + QStringLiteral("\nMissing.app: ")
          + refusal(Rejection::notAnApplication)},
         {},
         Answer::none,
         {},
         true},
        {"one application and a text file, uninstalled",
         {QStringLiteral("/Applications/Notebook.app"), QStringLiteral("~/Documents/notes.txt")},
         {},
         QStringLiteral("Uninstall Notebook?"),
         Answer::uninstall,
         {QStringLiteral("Notebook"), QStringLiteral("Notebook.app"), QStringLiteral("com.example.Notebook"),
          QStringLiteral("com.example.Notebook.plist")},
         true},
        {"two applications, cancelled",
         {QStringLiteral("/Applications/Notebook.app"), QStringLiteral("/Applications/Sketcher.app")},
         {},
         QStringLiteral("Uninstall Notebook and Sketcher?"),
         Answer::cancel,
         {},
         true},
        {"an application and a protected one, closed",
         {QStringLiteral("/Applications/Sketcher.app"), QStringLiteral("/System/Applications/Chess.app")},
         {},
         QStringLiteral("Uninstall Sketcher?"),
         Answer::close,
         {},
         true},
    };
}

// The parameter is an index into `flowCases()` paired with whether the launch is in the
// background.
class CoordinatorFlowTest : public CoordinatorFixture,
                            public ::testing::WithParamInterface<std::tuple<std::size_t, bool>> {};

TEST_P(CoordinatorFlowTest, ARequestEndsInItsAlertPanelAndTrash)
{
    const FlowCase c = flowCases()[std::get<0>(GetParam())];
    const bool background = std::get<1>(GetParam());
    // Marks the launch as background or ordinary for the length of the test.
    test::LaunchDelegate delegate(background);
    // A visible window whose state shows whether the flow hid the application's windows.
    QWidget mainWindow;
    mainWindow.show();
    makeCoordinator();

    coordinator->handleServiceRequest(urls(c.paths));
    EXPECT_EQ(coordinator->isBusy(), c.startsFlow);
    // Only a background launch whose request starts a flow hides the windows and switches to
    // accessory.
    EXPECT_EQ(mainWindow.isVisible(), !(background && c.startsFlow));
    EXPECT_EQ(Shell::instance().activationPolicy() == Shell::ActivationPolicy::accessory, background && c.startsFlow);

    BackgroundUninstallConfirmationPanel* panel = waitForPanelOrEnd();
    // An empty title means that no panel may appear and the flow must end by itself.
    if (c.panelTitle.isEmpty()) {
        EXPECT_EQ(panel, nullptr);
    } else {
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowTitle(), c.panelTitle);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(recorder.terminations, 0);
        switch (c.answer) {
        case Answer::uninstall:
            panel->view().uninstallButton()->click();
            break;
        case Answer::cancel:
            panel->view().cancelButton()->click();
            break;
        case Answer::close:
            panel->close();
            break;
        case Answer::none:
            break;
        }
    }
    waitForEnd();

    Alerts expectedAlerts;
    for (const QString& message : c.alertMessages)
        expectedAlerts.append({serviceTitle, message});
    EXPECT_EQ(alerts->alerts, expectedAlerts);
    EXPECT_EQ(trashed(), c.trashed);
    EXPECT_FALSE(coordinator->isBusy());
    EXPECT_TRUE(test::existingPanels().isEmpty());
    // A background launch ends with exactly one termination in every case, even when the request
    // was refused and no flow started.
    EXPECT_EQ(recorder.terminations, background ? 1 : 0);
    // Sketcher and the text file are never removed, whatever the case was.
    EXPECT_TRUE(exists(sketcher));
    EXPECT_TRUE(exists(notes));
}

INSTANTIATE_TEST_SUITE_P(Requests, CoordinatorFlowTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, flowCases().size()), ::testing::Bool()),
                         [](const auto& info) {
                             // Characters other than letters and digits become '_'. For example,
                             // "a text file" run in the background becomes
                             // "a_text_file_background".
                             QString name = QString::fromUtf8(flowCases()[std::get<0>(info.param)].name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return (name + (std::get<1>(info.param) ? QStringLiteral("_background")
                                                                       : QStringLiteral("_ordinary")))
                                 .toStdString();
                         });

// --- Failures, busy states ---

TEST_F(CoordinatorFixture, TenFailedPathsListExactlyTheFirstEight)
{
    // Seven more Notebook paths bring the related items to ten. The cookies path is a file, and
    // each other path is a folder holding "data".
    const QStringList more{QStringLiteral("~/Library/Logs/com.example.Notebook"),
                           QStringLiteral("~/Library/Saved Application State/com.example.Notebook.savedState"),
                           QStringLiteral("~/Library/WebKit/com.example.Notebook"),
                           QStringLiteral("~/Library/HTTPStorages/com.example.Notebook"),
                           QStringLiteral("~/Library/Cookies/com.example.Notebook.binarycookies"),
                           QStringLiteral("~/Library/Containers/com.example.Notebook"),
                           QStringLiteral("~/Library/Application Scripts/com.example.Notebook")};
    for (const QString& path : more)
        tree.makeFile(path.endsWith(QLatin1String("cookies")) ? path : path + QStringLiteral("/data"), 10);
    // Each trash operation under ~/Library fails with EIO. The bundle in /Applications can still
    // be trashed.
    tree.fileSystem()->failOperation(Operation::trashItem, tree.logical(QStringLiteral("~/Library")), EIO, true);
    makeCoordinator();

    coordinator->handleServiceRequest(urls({notebook}));
    BackgroundUninstallConfirmationPanel* panel = waitForPanelOrEnd();
    ASSERT_NE(panel, nullptr);
    // Eleven rows: the bundle, then the ten related items, which are read from index 1.
    ASSERT_EQ(panel->model().rows().size(), 11u);
    QStringList relatedPaths;
    for (std::size_t i = 1; i < 11; ++i)
        relatedPaths.append(tree.logical(panel->model().rows()[i].path));
    panel->view().uninstallButton()->click();
    waitForEnd();

    const std::vector<CleanFailure> failures = static_cast<RecordingCleaner&>(*cleaner).failures();
    // All ten related items fail, in the order of the panel's rows.
    ASSERT_EQ(failures.size(), 10u);
    QStringList failedPaths;
    QStringList firstEight;
    for (std::size_t i = 0; i < failures.size(); ++i) {
        failedPaths.append(failures[i].path);
        // Only the first eight failures become lines, each naming the item and its parent folder,
        // with the home folder written as "~".
        if (i < 8)
            firstEight.append(QStringLiteral("Could not move “%1” from %2 to the Trash: the disk could not be read or written.")
                                  .arg(lastPathComponent(failures[i].path),
                                       abbreviatingWithTilde(deletingLastPathComponent(failures[i].path), tree.home())));
    }
    EXPECT_EQ(failedPaths, relatedPaths);
    // A single alert titled "Deletion Failed" lists eight lines, and the ninth and tenth failures
    // are left out.
    EXPECT_EQ(alerts->alerts, (Alerts{{QStringLiteral("Deletion Failed"), firstEight.join(u'\n')}}));
    EXPECT_EQ(trashed(), QStringList{QStringLiteral("Notebook.app")});
}


// The real planner, except that its first plan throws.
class ThrowingPlanner final : public UninstallPlanner {
public:
    // The first call throws and later calls delegate to a new ScannerUninstallPlanner. The atomic
    // counter makes each call count once, whichever thread makes it.
    FileSystemScanner::BackgroundUninstallPlans plans(const QStringList& paths) const override
    {
        if (++m_calls == 1)
            throw std::runtime_error("the index failed");
        return ScannerUninstallPlanner().plans(paths);
    }
    CategoryItem remeasure(const CategoryItem& item) const override { return ScannerUninstallPlanner().remeasure(item); }

private:
    mutable std::atomic<int> m_calls{0};
};

// The real cleaner, except that its first run throws.
class ThrowingCleaner final : public CleanerPort {
public:
    // The first run throws, and every later run is the real clean.
    CleanResult clean(const std::vector<CategoryItem>& items, const std::vector<CategoryItem>& categories) const override
    {
        if (++m_runs == 1)
            throw std::runtime_error("the disk went away");
        return CleanerPort::clean(items, categories);
    }

private:
    mutable std::atomic<int> m_runs{0};
};

// A plan or a removal that throws ends the flow with an alert (a background launch then quits),
// and the next request is served as usual.
TEST_F(CoordinatorFixture, AStepThatThrowsEndsTheFlowAndTheNextRequestIsServed)
{
    // Four runs: a throwing planner or a throwing cleaner, each in an ordinary and a background
    // launch.
    for (const bool throwingPlanner : {true, false}) {
        for (const bool background : {false, true}) {
            SCOPED_TRACE(std::string(throwingPlanner ? "planner" : "cleaner") + (background ? " background" : ""));
            test::LaunchDelegate delegate(background);
            const int terminationsBefore = recorder.terminations;
            alerts->alerts.clear();
            cleaner = throwingPlanner ? std::make_shared<CleanerPort>() : std::make_shared<ThrowingCleaner>();
            // A new coordinator with new throwing parts for each run, so each run's first plan or
            // first clean is the one that throws.
            coordinator = std::make_unique<BackgroundUninstallCoordinator>(
                throwingPlanner ? std::static_pointer_cast<const UninstallPlanner>(std::make_shared<ThrowingPlanner>())
                                : std::make_shared<ScannerUninstallPlanner>(),
                cleaner, alerts);

            coordinator->handleServiceRequest(urls({sketcher}));
            // A clean only starts after confirmation, so the cleaner case must first press
            // Uninstall.
            if (!throwingPlanner) {
                BackgroundUninstallConfirmationPanel* panel = waitForPanelOrEnd();
                ASSERT_NE(panel, nullptr);
                panel->view().uninstallButton()->click();
            }
            waitForEnd();
            EXPECT_FALSE(coordinator->isBusy());
            ASSERT_EQ(alerts->alerts.size(), 1);
            EXPECT_EQ(alerts->alerts[0].first, throwingPlanner ? serviceTitle : QStringLiteral("Deletion Failed"));
            EXPECT_TRUE(alerts->alerts[0].second.contains(throwingPlanner ? "the index failed" : "the disk went away"))
                << alerts->alerts[0].second.toStdString();
            // The recorder keeps its count across runs, so only the difference belongs to this
            // run.
            EXPECT_EQ(recorder.terminations - terminationsBefore, background ? 1 : 0);
            EXPECT_TRUE(test::existingPanels().isEmpty());
            EXPECT_TRUE(exists(sketcher));

            // The next request is planned and asked about.
            alerts->alerts.clear();
            // The same coordinator again: this time its throwing part has already failed once, so
            // it now works.
            coordinator->handleServiceRequest(urls({sketcher}));
            EXPECT_TRUE(coordinator->isBusy());
            BackgroundUninstallConfirmationPanel* panel = waitForPanelOrEnd();
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->windowTitle(), QStringLiteral("Uninstall Sketcher?"));
            panel->view().cancelButton()->click();
            waitForEnd();
            EXPECT_TRUE(alerts->alerts.isEmpty());
            // In the background, each flow's end adds one termination: the failed flow and the
            // cancelled one.
            EXPECT_EQ(recorder.terminations - terminationsBefore, background ? 2 : 0);
            // Destroyed before the next run, with its deferred deletes flushed, so
            // `existingPanels` starts empty.
            coordinator.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// Requests of every kind while a flow plans, confirms or removes: no second panel, no alert but
// the one for non-applications, and a background launch is not ended before its flow is.
TEST_F(CoordinatorFixture, RequestsDuringAFlowAddNothingAndEndNothing)
{
    test::LaunchDelegate delegate(true);
    gatedPlanner = std::make_shared<test::GatedPlanner>();
    auto gatedCleaner = std::make_shared<test::GatedCleaner>();
    cleaner = gatedCleaner;
    makeCoordinator();
    FinderUninstallServiceProvider provider(*coordinator);

    // Sends an application, a text file and an empty board while the flow is busy. The two
    // requests that are not applications leave exactly one alert and set the error. No panel is
    // added, nothing terminates, and the flow stays busy.
    const auto sendEveryKind = [&](const char* state) {
        const int panels = int(test::existingPanels().size());
        alerts->alerts.clear();
        QString error;
        provider.uninstallApplications(pasteboard({sketcher}), {}, &error);
        provider.uninstallApplications(pasteboard({notes}), {}, &error);
        provider.uninstallApplications(Pasteboard(), {}, &error);
        EXPECT_EQ(error, notAnApplication) << state;
        QCoreApplication::processEvents();
        EXPECT_EQ(alerts->alerts, (Alerts{{serviceTitle, notAnApplication}})) << state;
        EXPECT_EQ(int(test::existingPanels().size()), panels) << state;
        EXPECT_EQ(recorder.terminations, 0) << state;
        EXPECT_TRUE(coordinator->isBusy()) << state;
    };

    // A null error pointer is passed here.
    provider.uninstallApplications(pasteboard({notebook}), {}, nullptr);
    // Waits until the planner is holding the Notebook request, so the requests that follow arrive
    // during planning.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gatedPlanner->gate.waiting() == 1; }, 60000));
    EXPECT_EQ(coordinator->state(), BackgroundUninstallCoordinator::State::planning);
    sendEveryKind("planning");
    gatedPlanner->gate.open();

    BackgroundUninstallConfirmationPanel* panel = waitForPanelOrEnd();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Uninstall Notebook?"));
    sendEveryKind("confirming");
    EXPECT_EQ(coordinator->panel(), panel);
    // The count is still one after the gate opened, so none of the requests reached the planner.
    EXPECT_EQ(gatedPlanner->gate.waiting(), 1);

    panel->view().uninstallButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gatedCleaner->gate.waiting() == 1; }, 60000));
    EXPECT_EQ(coordinator->state(), BackgroundUninstallCoordinator::State::removing);
    sendEveryKind("removing");
    gatedCleaner->gate.open();

    waitForEnd();
    EXPECT_EQ(recorder.terminations, 1);
    // Only the confirmed Notebook removal reached the cleaner. The termination comes once, when
    // the flow ends.
    EXPECT_EQ(gatedCleaner->gate.waiting(), 1);
    EXPECT_TRUE(trashed().contains(QStringLiteral("Notebook.app")));
    EXPECT_TRUE(exists(sketcher));
    EXPECT_TRUE(exists(sketcherFile));
}

TEST(BackgroundUninstallCoordinator, OnlyPathsEndingInAppInAnyCaseAreKept)
{
    // Six URLs, including an upper-case ".APP", a "../" with a trailing slash, a duplicate,
    // ".apps" and a bare "app" name.
    const QList<QUrl> urls{
        QUrl::fromLocalFile(QStringLiteral("/Applications/Notebook.APP")),
        QUrl::fromLocalFile(QStringLiteral("/Users/t/notes.txt")),
        QUrl::fromLocalFile(QStringLiteral("/Applications/../Applications/Sketcher.App/")),
        QUrl::fromLocalFile(QStringLiteral("/Applications/Notebook.APP")),
        QUrl::fromLocalFile(QStringLiteral("/Applications/Tools.apps")),
        QUrl::fromLocalFile(QStringLiteral("/Applications/app")),
    };
    // Kept in input order with duplicates. The path is normalised and the trailing slash removed.
    // ".apps" and "app" are dropped.
    EXPECT_EQ(BackgroundUninstallCoordinator::applicationPaths(urls),
              (QStringList{QStringLiteral("/Applications/Notebook.APP"), QStringLiteral("/Applications/Sketcher.App"),
                           QStringLiteral("/Applications/Notebook.APP")}));
}

TEST(BackgroundUninstallCoordinator, SkipAndFailureLinesNameTheLastComponent)
{
    // Each line is "last component: reason", and the lines are joined by newlines.
    EXPECT_EQ(skipLines(
                  {{QStringLiteral("/System/Applications/Chess.app"), QStringLiteral("Protected.")},
                   {QStringLiteral("/Applications/Gone.app"), QStringLiteral("Missing.")}}),
              QStringLiteral("Chess.app: Protected.\nGone.app: Missing."));
    std::vector<CleanFailure> failures;
    for (int i = 0; i < 9; ++i)
        failures.push_back({QStringLiteral("/x/f%1").arg(i), QStringLiteral("d"), 1, QStringLiteral("r%1").arg(i)});
    // Nine failures produce at most eight lines.
    EXPECT_EQ(BackgroundUninstallCoordinator::failureLines(failures).split(u'\n').size(), 8);
    EXPECT_EQ(BackgroundUninstallCoordinator::failureLines({failures[0]}), QStringLiteral("Could not remove “f0” from /x."));
    // A move to the Trash whose underlying POSIX error is EPERM. The expected line names the
    // action and says "permission denied".
    const CleanFailure denied = cleanFailure(
        QStringLiteral("/Applications/Notes.app"), CleanAction::moveToTrash,
        PlatformError{ErrorDomain::cocoa, 513, QStringLiteral("/Applications/Notes.app: rename: Operation not permitted"),
                      std::make_shared<const PlatformError>(posixError(EPERM, QStringLiteral("rename")))});
    EXPECT_EQ(BackgroundUninstallCoordinator::failureLines({denied}),
              QStringLiteral("Could not move “Notes.app” from /Applications to the Trash: permission denied."));
}

} // namespace
} // namespace sw
