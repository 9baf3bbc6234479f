// Cleaning from the main window with the real scanner and cleaner, the failure text, the pruning
// after a clean, and revealing rows in the file manager.

#include "ModelTestSupport.h"

#include "cleaning/CleanerFixture.h"
#include "platform/Paths.h"
#include "scan/ByteCountText.h"
#include "scan/Sizes.h"
#include "support/FakeHelperDaemon.h"
#include "support/PrivateMounts.h"
#include "support/RecordingWorkspace.h"

#include <cerrno>
#include <stdexcept>

namespace sw::test {
namespace {

using Fault = FaultInjectingFileSystem::Operation;

// A scanner whose second streamed scan waits at a gate before it runs.
class HeldStreamScanner final : public ScannerPort {
public:
    // The gate is shared so that the test can keep its own reference to it, see when the scan
    // waits there, and open it.
    const std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    void streamCategoryScan(ScanMode mode, bool deferSizes,
                            const FileSystemScanner::CategoryScanCallback& onUpdate) const override
    {
        // Calls are counted across the scanner's lifetime: the first streamed scan, the one that
        // loads the list, runs freely, and only the second blocks until the test opens the gate.
        // The counter is atomic because scans may run off the test's thread, and mutable because
        // this method is const.
        if (++m_calls == 2)
            gate->wait();
        ScannerPort::streamCategoryScan(mode, deferSizes, onUpdate);
    }

private:
    mutable std::atomic<int> m_calls{0};
};

// A cleaner that cleans nothing and answers with a planted result.
class PlantedCleaner final : public CleanerPort {
public:
    std::vector<CleanFailure> failures;

    // The items actually handed to the cleaner are ignored. Every given row comes back as cleaned,
    // with the planted failures and no third value, so a test controls the failure text without
    // touching the tree.
    CleanResult clean(const std::vector<CategoryItem>&, const std::vector<CategoryItem>& categories) const override
    {
        return {categories, failures, std::nullopt};
    }
};

// A cleaner that throws on its first run and answers the next with no failure.
class ThrowingCleaner final : public CleanerPort {
public:
    mutable std::atomic<int> runs{0};

    CleanResult clean(const std::vector<CategoryItem>&, const std::vector<CategoryItem>& categories) const override
    {
        // The first run throws, so the error path of a run that never returns a result can be
        // checked; each later run returns every row as cleaned with no failure.
        if (++runs == 1)
            throw std::runtime_error("the disk went away");
        return {categories, {}, std::nullopt};
    }
};

// Runs a ContentViewModel over the fixture's tree, with its real cleaner wrapped in a HeldCleaner.
// That wrapper counts runs and can park a run at a gate.
class ModelCleaningTest : public CleanerFixture {
protected:
    std::shared_ptr<HeldCleaner> heldCleaner;
    std::optional<ContentViewModel> model;

    void SetUp() override
    {
        CleanerFixture::SetUp();
        // Elevation is scripted to be granted, so a step that asks for administrator rights is
        // allowed to proceed unless a test scripts otherwise.
        elevator->script({}, ElevationStatus::granted);
        heldCleaner = std::make_shared<HeldCleaner>(cleaner());
    }
    void TearDown() override
    {
        // The model goes first so that it queues no more work; then whatever it already queued is
        // drained before the fixture tears down the tree.
        model.reset();
        drainWork();
    }

    ContentViewModel& makeModel(std::shared_ptr<const ScannerPort> scanner = nullptr)
    {
        // Emplacing replaces any earlier model. Most tests pass no scanner, and all of them share
        // the same held cleaner.
        model.emplace(std::move(scanner), heldCleaner);
        return *model;
    }
    void loadSettled(ScanMode mode)
    {
        model->scan(mode);
        // A fatal assertion in a helper returns only from that helper, so a timed-out load is
        // reported while the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return isSettled(model->session(mode)); }));
    }
    void waitForCleaning(const ScanModeSession& session)
    {
        ASSERT_TRUE(waitUntil([&] { return !session.isCleaning(); }));
        // A run that has stopped cleaning may still have queued its results, such as the pruned
        // rows, the error and the summary; draining applies them before the test checks anything.
        drainWork();
    }
};

TEST_F(ModelCleaningTest, SafeCleanupGroupFromTheRowMenuThenTheTickedDiagnosticLogs)
{
    tree.makeFile(QStringLiteral("~/Library/Logs/app.log"), 3000);
    tree.makeFile(QStringLiteral("/private/var/db/diagnostics/Persist/0001.tracev3"), 9000);
    tree.makeFile(QStringLiteral("~/.npm/_cacache/index"), 6000);
    tree.makeFile(QStringLiteral("~/.gradle/caches/modules/x.jar"), 8000);
    makeModel();
    ScanModeSession& session = model->safeCleanupSession();
    loadSettled(ScanMode::safeCleanup);
    const CategoryItem* logs = rowNamed(session.categories(), QStringLiteral("System Logs"));
    const CategoryItem* home = rowNamed(session.categories(), QStringLiteral("Home Directory Cleanup"));
    ASSERT_TRUE(logs && home);
    std::vector<CategoryItem> homeLeaves;
    leafItems(*home, homeLeaves);
    ASSERT_GE(homeLeaves.size(), 2u);

    // The row menu cleans every leaf of the group, ticked or not; the other tick stays.
    model->toggleSelection(*logs, &session);
    const QSet<QUuid> ticks = session.selectedIDs();
    model->clean(*home, &session);
    // Both flags are already set when clean returns, so the run is marked before any work happens
    // off the thread.
    EXPECT_TRUE(session.isCleaning());
    EXPECT_TRUE(session.isBusy());
    waitForCleaning(session);
    EXPECT_FALSE(rowNamed(session.categories(), QStringLiteral("Home Directory Cleanup")));
    // The npm cache belonged to the cleaned group and is gone. The ticked-but-uncleaned log
    // checked below is still there.
    EXPECT_FALSE(tree.fileSystem()->fileExists(tree.logical(QStringLiteral("~/.npm/_cacache/index"))));
    EXPECT_EQ(session.selectedIDs(), ticks);
    EXPECT_FALSE(model->cleaningError());
    EXPECT_TRUE(tree.fileSystem()->fileExists(tree.logical(QStringLiteral("~/Library/Logs/app.log"))));

    // The ticked rows: the logs go, the diagnostic-logs row stays with the erase's summary.
    const CategoryItem* diagnostics = rowNamed(session.categories(), QStringLiteral("System Diagnostic Logs"));
    ASSERT_TRUE(diagnostics);
    model->toggleSelection(*diagnostics, &session);
    model->cleanSelected(&session);
    waitForCleaning(session);
    // If the check fails, the streamed message prints the error text, so the cause is visible in
    // the failure output.
    EXPECT_FALSE(model->cleaningError()) << model->cleaningError().value_or(CleaningError{}).message.toStdString();
    EXPECT_TRUE(session.selectedIDs().isEmpty());
    const QStringList left = namesOf(session.categories());
    EXPECT_TRUE(left.contains(QStringLiteral("System Diagnostic Logs")));
    EXPECT_FALSE(left.contains(QStringLiteral("System Logs")));
    const qint64 logSize = tree.allocatedBytes(QStringLiteral("/private/var/db/diagnostics/Persist/0001.tracev3"));
    // The stubbed erase removes nothing, so the size before and the size after are both the one
    // log file's allocated size, and the row stays listed at that size.
    EXPECT_EQ(session.diagnosticLogCleanupSummary(), (DiagnosticLogCleanupSummary{logSize, logSize})); // the stub erases nothing
    EXPECT_EQ(rowNamed(session.categories(), QStringLiteral("System Diagnostic Logs"))->sizeBytes, logSize);
    EXPECT_FALSE(tree.fileSystem()->fileExists(tree.logical(QStringLiteral("~/Library/Logs/app.log"))));

    // Deep Analysis never cleans, and neither does a session that is not the model's own.
    model->cleanSelected(&model->deepAnalysisSession());
    model->clean(session.categories().front(), &model->deepAnalysisSession());
    ScanModeSession stranger(ScanMode::safeCleanup);
    stranger.setCategories(session.categories());
    stranger.setSelectedIDs({session.categories().front().id});
    model->cleanSelected(&stranger);
    model->clean(session.categories().front(), &stranger);
    model->startCleaning(session.categories(), nullptr, false);
    drainWork();
    EXPECT_FALSE(stranger.isCleaning());
    EXPECT_EQ(heldCleaner->runs, 2);
}

TEST_F(ModelCleaningTest, AFolderThatFailedAndNowMeasuresNothingStaysListed)
{
    tree.makeFile(QStringLiteral("~/.gradle/caches/modules/x.jar"), 8000);
    tree.makeFile(QStringLiteral("~/.npm/_cacache/index"), 6000);
    makeModel();
    ScanModeSession& session = model->safeCleanupSession();
    loadSettled(ScanMode::safeCleanup);
    const CategoryItem* home = rowNamed(session.categories(), QStringLiteral("Home Directory Cleanup"));
    ASSERT_TRUE(home);

    // The gradle folder cannot be emptied, and can no longer be read when measured again.
    const QString stuck = tree.logical(QStringLiteral("~/.gradle/caches/modules"));
    // Removing the modules folder fails with EIO. Measuring ~/.gradle then fails too, so the
    // rescan after the clean cannot size what remains.
    tree.fileSystem()->failOperation(Fault::removeItem, stuck, EIO, true);
    tree.fileSystem()->failOperation(Fault::allocatedSize, tree.logical(QStringLiteral("~/.gradle")), EIO, true);
    model->clean(*home, &session);
    waitForCleaning(session);

    ASSERT_TRUE(model->cleaningError());
    EXPECT_EQ(model->cleaningError()->message,
              QStringLiteral("Could not remove “modules” from ~/.gradle/caches: the disk could not be read or written."));
    // The details begin with the full logical path, then the error domain, so a record can be
    // matched to its path.
    EXPECT_TRUE(model->cleaningError()->details.startsWith(stuck + QStringLiteral("\nNSCocoaErrorDomain (")))
        << model->cleaningError()->details.toStdString();
    const CategoryItem* left = rowNamed(session.categories(), QStringLiteral("Home Directory Cleanup"));
    ASSERT_TRUE(left);
    std::vector<CategoryItem> leaves;
    leafItems(*left, leaves);
    // The npm leaf is gone. The one leaf left is the gradle caches folder that still holds the
    // stuck modules.
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(expandTilde(leaves.front().pathDescription, tree.home()), tree.logical(QStringLiteral("~/.gradle/caches")));
    // Zero bytes here means measuring failed, not that the folder is empty, so both the leaf and
    // its group show "Unknown" rather than a size.
    EXPECT_EQ(leaves.front().sizeBytes, 0);
    // What is left of it could not be measured: the list says so rather than showing nothing.
    EXPECT_EQ(leaves.front().sizeString, QStringLiteral("Unknown"));
    EXPECT_EQ(left->sizeString, QStringLiteral("Unknown"));
}

TEST_F(ModelCleaningTest, UninstallKeepsTheApplicationWhoseBundleStayed)
{
    tree.makeBundle(QStringLiteral("/Applications/Stuck.app"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.stuck")}});
    tree.makeBundle(QStringLiteral("/Applications/Gone.app"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.gone")}});
    tree.makeFile(QStringLiteral("~/Library/Caches/com.example.gone/cache"), 4000);
    tree.makeFile(QStringLiteral("~/Library/Caches/com.example.stuck/cache"), 4000);
    // The Stuck bundle cannot go to the Trash, and neither can Gone's cache folder. So one
    // application fails on its bundle and the other only on a leftover.
    tree.fileSystem()->failOperation(Fault::trashItem, QStringLiteral("/Applications/Stuck.app"), EIO);
    tree.fileSystem()->failOperation(Fault::trashItem, tree.logical(QStringLiteral("~/Library/Caches/com.example.gone")), EIO);
    makeModel();
    ScanModeSession& session = model->uninstallSession();
    loadSettled(ScanMode::uninstallApps);
    ASSERT_EQ(namesOf(session.categories()), (QStringList{"Gone", "Stuck"}));
    for (const CategoryItem& application : session.categories()) {
        // Each application row has two children, its bundle and its cache folder. Ticking an
        // application ticks both, which gives the four ticks checked below.
        ASSERT_EQ(application.children->size(), 2u) << application.name.toStdString();
        model->toggleSelection(application, &session);
    }
    ASSERT_EQ(session.selectedIDs().size(), 4);
    // Selected names list the applications, not their child rows.
    EXPECT_EQ(session.selectedItemNames(), (QStringList{"Gone", "Stuck"}));
    // The selection counts both caches, 2 × 4000 = 8000, plus the bundles, so it must exceed 8000.
    EXPECT_GT(session.selectedSize(), 8000);

    model->cleanSelected();
    waitForCleaning(session);

    // Gone leaves the list even though its cache failed, because its bundle went. Stuck stays
    // because its bundle is still there.
    EXPECT_EQ(namesOf(session.categories()), QStringList{"Stuck"});
    EXPECT_TRUE(session.selectedIDs().isEmpty());
    ASSERT_TRUE(model->cleaningError());
    // Both were to go to the Trash.
    EXPECT_EQ(model->cleaningError()->message.count(QStringLiteral("Could not move ")), 2);
    EXPECT_EQ(model->cleaningError()->message.count(QStringLiteral(" to the Trash: ")), 2);
    // The message stays readable and keeps the raw NSCocoaErrorDomain out. The details hold one
    // domain record per failure, two in all.
    EXPECT_FALSE(model->cleaningError()->message.contains(QStringLiteral("NSCocoaErrorDomain")));
    EXPECT_EQ(model->cleaningError()->details.count(QStringLiteral("NSCocoaErrorDomain (")), 2);
    EXPECT_FALSE(model->cleaningError()->needsFullDiskAccess());
    EXPECT_FALSE(tree.fileSystem()->fileExists(QStringLiteral("/Applications/Gone.app")));
}

TEST_F(ModelCleaningTest, NoRunStartsDuringARunOrAScan)
{
    tree.makeFile(QStringLiteral("~/Library/Logs/app.log"), 3000);
    tree.makeFile(QStringLiteral("~/.Trash/old.dmg"), 2000);
    auto scanner = std::make_shared<HeldStreamScanner>();
    // With this gate, the first run parks inside the cleaner, so the calls below arrive while a
    // run is still going.
    heldCleaner->gate = std::make_shared<Gate>();
    makeModel(scanner);
    ScanModeSession& session = model->safeCleanupSession();
    loadSettled(ScanMode::safeCleanup);
    const CategoryItem logs = *rowNamed(session.categories(), QStringLiteral("System Logs"));
    const CategoryItem trash = *rowNamed(session.categories(), QStringLiteral("System Trash"));

    model->toggleSelection(logs, &session);
    model->cleanSelected(&session);
    // One waiter at the gate means the run has reached the cleaner and is held there.
    ASSERT_TRUE(waitUntil([&] { return heldCleaner->gate->waiting() == 1; }));
    // Row-menu clean, ticked clean and a direct start are all tried during the held run. Each must
    // be refused, so the cleaner counts one run and the trash row is still listed afterwards.
    model->clean(trash, &session);
    model->cleanSelected(&session);
    model->startCleaning({trash}, model->sessionPointer(ScanMode::safeCleanup), false);
    heldCleaner->gate->open();
    waitForCleaning(session);
    EXPECT_EQ(heldCleaner->runs, 1);
    EXPECT_TRUE(rowNamed(session.categories(), QStringLiteral("System Trash")));

    // While a scan is held, nothing starts either.
    model->scan(ScanMode::safeCleanup);
    ASSERT_TRUE(waitUntil([&] { return scanner->gate->waiting() == 1; }));
    model->clean(trash, &session);
    model->startCleaning({trash}, model->sessionPointer(ScanMode::safeCleanup), true);
    // Neither attempt starts a run while the scan is held. After the scan settles, the cleaner's
    // count is still one and the trash file still exists.
    EXPECT_FALSE(session.isCleaning());
    scanner->gate->open();
    ASSERT_TRUE(waitUntil([&] { return isSettled(session); }));
    drainWork();
    EXPECT_EQ(heldCleaner->runs, 1);
    EXPECT_TRUE(tree.fileSystem()->fileExists(tree.logical(QStringLiteral("~/.Trash/old.dmg"))));
}

TEST_F(ModelCleaningTest, AContainerRefusalAsksForFullDiskAccess)
{
    auto planted = std::make_shared<PlantedCleaner>();
    // A write refusal inside another application's container is the one case in which the message
    // leads with the Full Disk Access hint.
    planted->failures = {{QStringLiteral("~/Library/Containers/com.other/Data/x"), ErrorDomain::cocoa,
                          CocoaError::fileWriteNoPermission, QStringLiteral("denied")}};
    // There is no scanner here; the row is put into the session directly, so only the planted
    // cleaner decides the outcome.
    model.emplace(nullptr, planted);
    ScanModeSession& session = model->safeCleanupSession();
    CategoryItem item = makeRow(QStringLiteral("~/Library/Containers/com.other"), clean::DeleteDirectory{});
    session.setCategories({item});
    model->clean(item, &session);
    waitForCleaning(session);
    ASSERT_TRUE(model->cleaningError());
    EXPECT_TRUE(model->cleaningError()->needsFullDiskAccess());
    EXPECT_TRUE(model->cleaningError()->message.startsWith(
        QStringLiteral("The user Sweepwright runs as may not change another application's container.")));
    // The refused container is named for the Full Disk Access explanation.
    EXPECT_EQ(model->cleaningError()->protectedPaths,
              QStringList{tree.logical(QStringLiteral("~/Library/Containers/com.other/Data/x"))});

    // The next run without failures leaves no error; the last one went at its start.
    planted->failures.clear();
    model->clean(item, &session);
    // The previous error is cleared as soon as a run starts, before it finishes, and the clean run
    // that follows leaves none.
    EXPECT_FALSE(model->cleaningError());
    waitForCleaning(session);
    EXPECT_FALSE(model->cleaningError());
}

// A run that throws ends: the session no longer cleans, its rows and ticks stay, the failure shows
// in the "Deletion Failed" alert, and the next run starts.
TEST_F(ModelCleaningTest, ARunThatThrowsEndsAndTellsInTheAlert)
{
    // Both cleaning modes are checked, each with a fresh model and a fresh throwing cleaner so
    // that the run count starts at zero.
    for (const ScanMode mode : {ScanMode::safeCleanup, ScanMode::uninstallApps}) {
        SCOPED_TRACE(int(mode));
        auto throwing = std::make_shared<ThrowingCleaner>();
        model.emplace(nullptr, throwing);
        ScanModeSession& session = model->session(mode);
        const CategoryItem item = makeRow(QStringLiteral("~/Library/Caches/com.example"), clean::DeleteDirectory{});
        const CategoryItem other = makeRow(QStringLiteral("~/Library/Caches/com.other"), clean::DeleteDirectory{});
        session.setCategories({item, other});
        session.setSelectedIDs({item.id});

        model->cleanSelected(&session);
        EXPECT_TRUE(session.isCleaning());
        // This waits directly, with a 20-second limit, for the thrown run to end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isCleaning(); }, 20000));
        drainWork();
        // A run that throws returns no result, so nothing is pruned and the tick on the first row
        // survives.
        EXPECT_EQ(namesOf(session.categories()), namesOf({item, other}));
        EXPECT_EQ(session.selectedIDs(), QSet<QUuid>{item.id});
        ASSERT_TRUE(model->cleaningError());
        EXPECT_TRUE(model->cleaningError()->message.contains(QStringLiteral("the disk went away")));
        EXPECT_FALSE(model->cleaningError()->needsFullDiskAccess());

        model->cleanSelected(&session);
        waitForCleaning(session);
        // The second run succeeds and clears the error. The model is reset and drained before the
        // next mode builds its own.
        EXPECT_EQ(throwing->runs, 2);
        EXPECT_FALSE(model->cleaningError());
        model.reset();
        drainWork();
    }
}

TEST_F(ModelCleaningTest, FailureTexts)
{
    const QString hint = QStringLiteral("The user Sweepwright runs as may not change another application's container. "
                                        "Try again and give administrator rights when asked, or have an administrator "
                                        "change its permissions.");
    // By default the failure is code 513 in the Cocoa domain, which the cases word as "permission
    // denied". The hint depends on that domain and code as well as the path.
    auto failure = [](const char* path, const QString& domain = ErrorDomain::cocoa, qint64 code = 513) {
        return cleanFailure(QString::fromUtf8(path), CleanAction::remove,
                            PlatformError{domain, long(code), QStringLiteral("reason"), nullptr});
    };
    std::vector<CleanFailure> nine;
    for (int i = 1; i <= 9; ++i)
        nine.push_back({QStringLiteral("/f/p%1").arg(i), QStringLiteral("D"), i, QStringLiteral("r%1").arg(i)});
    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight.append(QStringLiteral("Could not remove “p%1” from /f.").arg(i));
    std::vector<CleanFailure> nineWithContainer = nine;
    // The container failure is moved to the ninth place, past the eight listed, to show that the
    // hint is still placed first.
    nineWithContainer.back() = failure("~/Library/Containers/com.x/Data/f");

    struct Case {
        const char* title;
        std::vector<CleanFailure> failures;
        QString expected;
    };
    // The hint is given only for Cocoa 513 inside the user's own Containers or Group Containers,
    // whether the path is written with ~ or expanded. It is not given for Caches, for the POSIX
    // domain, for a 257 read refusal, for the Containers folder itself, or for another user's
    // home.
    const Case cases[] = {
        {"nine failures: eight listed, then the count of the rest", nine,
         eight.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n\u2026 1 more errors")},
        {"the hint comes first, also for an unlisted failure", nineWithContainer,
         hint + QStringLiteral("\n\n") + eight.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n\u2026 1 more errors")},
        {"513 in a container written with ~", {failure("~/Library/Containers/com.x/Data/f")},
         hint + QStringLiteral("\n\nCould not remove “f” from ~/Library/Containers/com.x/Data: permission denied.")},
        {"513 in the expanded Group Containers", {failure("/Users/tester/Library/Group Containers/group.x/f")},
         hint + QStringLiteral("\n\nCould not remove “f” from ~/Library/Group Containers/group.x: permission denied.")},
        {"513 in the Caches folder: no hint", {failure("~/Library/Caches/x")},
         QStringLiteral("Could not remove “x” from ~/Library/Caches: permission denied.")},
        {"513 in another domain: no hint", {failure("~/Library/Containers/x/f", ErrorDomain::posix)},
         QStringLiteral("Could not remove “f” from ~/Library/Containers/x: unknown error 513.")},
        {"a read refusal: no hint", {failure("~/Library/Containers/x/f", ErrorDomain::cocoa, 257)},
         QStringLiteral("Could not remove “f” from ~/Library/Containers/x: permission denied.")},
        {"the container folder itself is not inside it", {failure("~/Library/Containers")},
         QStringLiteral("Could not remove “Containers” from ~/Library: permission denied.")},
        {"another home's containers: no hint", {failure("/Users/other/Library/Containers/x/f")},
         QStringLiteral("Could not remove “f” from /Users/other/Library/Containers/x: permission denied.")},
        {"no failure", {}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentViewModel::composeCleaningErrorMessage(c.failures), c.expected) << c.title;
}

// The privileged route's refusals, as the session and the daemon word them.
const QString passwordNotAccepted = QStringLiteral("The password was not accepted.");
const QString noPkexec = QStringLiteral("Administrator rights need polkit's pkexec, which is not installed.");
const QString accountLocked =
    QStringLiteral("Too many failed or cancelled password checks: this account is locked for 15 more minutes.");

// An application that only root may move to the Trash, and a privileged route that cannot serve:
// the alert says what was attempted and, in the words of what refused it, why; the domain and
// code stay in the details.
TEST_F(ModelCleaningTest, APrivilegedRouteThatCannotServeSaysWhyInTheAlert)
{
    namespace protocol = helper::protocol;
    // helperEnabled decides whether the helper service counts as registered, elevation is what the
    // elevator reports, check is the daemon's password check, and cause is the text expected after
    // the colon.
    struct Case {
        const char* name;
        bool helperEnabled;
        ElevationStatus elevation;
        FakeHelperDaemon::Check check;
        QString cause;
    };
    const std::vector<Case> cases{
        {"three wrong passwords", true, ElevationStatus::failed, FakeHelperDaemon::passwordCheck(), passwordNotAccepted},
        {"no pkexec for a standard user", false, ElevationStatus::missing, {}, noPkexec},
        {"a locked account", true, ElevationStatus::failed,
         [](const FakeHelperDaemon::Ask&) { return protocol::Reply{false, accountLocked.toStdString()}; }, accountLocked},
    };
    const QString bundle = QStringLiteral("/Applications/SwProbeDemo.app");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree persists from case to case, so earlier faults are cleared and the bundle is
        // made again before this case's fault is set.
        tree.fileSystem()->clearFaults();
        tree.makeBundle(bundle);
        // Without permission to trash the bundle as the user, the clean turns to the privileged
        // route under test.
        tree.fileSystem()->failOperation(Fault::trashItem, bundle, EACCES);
        registry->current = c.helperEnabled ? ServiceStatus::enabled : ServiceStatus::notRegistered;
        elevator->script({}, c.elevation);
        owner->setAnswer(QStringLiteral("wrong horse"));
        // The daemon's request handler would succeed, so any refusal can come only from the
        // elevation or the password check.
        FakeHelperDaemon daemon(socketPath(), [](const protocol::Request&) { return protocol::Reply{true, std::nullopt}; },
                                c.check);
        makeModel();
        ScanModeSession& session = model->uninstallSession();
        const CategoryItem application = makeApplicationRow(bundle, {});
        session.setCategories({application});

        model->clean(application, &session);
        waitForCleaning(session);

        ASSERT_TRUE(model->cleaningError());
        EXPECT_EQ(model->cleaningError()->message,
                  QStringLiteral("Could not move “SwProbeDemo.app” from /Applications to the Trash: ") + c.cause);
        // The details carry the privileged route's own domain, after the bundle path.
        EXPECT_TRUE(model->cleaningError()->details.startsWith(bundle + QStringLiteral("\nSweepwright.PrivilegedAccess (")))
            << model->cleaningError()->details.toStdString();
        // Every refusal leaves the bundle in place; the model is dropped and drained so the next
        // case builds a fresh one.
        EXPECT_TRUE(tree.fileSystem()->fileExists(bundle));
        model.reset();
        drainWork();
    }
}

// A folder that could not be emptied says "empty", not "remove"; a file system mounted below a row's
// folder is named by its own path, not as the row's folder.
TEST_F(ModelCleaningTest, TheAlertSaysWhatWasAttemptedAndNamesAMountByItsPath)
{
    const QString support = QStringLiteral("~/Library/Application Support/");
    const QString holder = support + QStringLiteral("Holder Editor");
    const QString mountPoint = holder + QStringLiteral("/m/mnt");
    tree.makeFile(holder + QStringLiteral("/a"), 12000);
    tree.makeDirectory(mountPoint);
    tree.makeFile(QStringLiteral("~/Library/Logs/Tide Player/today.log"), 3000);
    std::string why;
    // Where a private mount space cannot be entered, the test is skipped with the reason given.
    const std::unique_ptr<PrivateMounts> mounts = PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    // A tmpfs is mounted on the host path below Holder Editor, and the file written next lands on
    // that mount rather than in the tree.
    ASSERT_TRUE(mounts->mountTmpfs(tree.hostPath(mountPoint).toStdString(), why)) << why;
    tree.makeFile(mountPoint + QStringLiteral("/kept"), 5000);
    // A view opened now sees the mount; the logs folder cannot be read through it, so it cannot
    // be emptied.
    auto view = std::make_shared<FaultInjectingFileSystem>(makeRootedFileSystem(tree.rootFolder()));
    view->failOperation(Fault::listDirectory, tree.logical(QStringLiteral("~/Library/Logs")), EACCES);
    Services services = *Context::current();
    services.fileSystem = view;
    services.sharedInstances = std::make_shared<SharedInstances>();
    // The old scope is ended before a new one is made with the copied services. Those services
    // carry the faulting view and a fresh set of shared instances.
    scope.reset();
    scope.emplace(std::move(services));

    makeModel();
    ScanModeSession& session = model->safeCleanupSession();
    // The Logs row empties its folder, while the Holder Editor row removes the whole tree; the
    // message wording below follows that difference.
    const std::vector<CategoryItem> rows{makeRow(QStringLiteral("~/Library/Logs"), clean::DeleteDirectory{}),
                                         makeRow(holder, clean::DeleteDirectoryTree{})};
    session.setCategories(rows);
    for (const CategoryItem& row : rows)
        model->toggleSelection(row, &session);
    model->cleanSelected(&session);
    waitForCleaning(session);

    ASSERT_TRUE(model->cleaningError());
    EXPECT_EQ(model->cleaningError()->message,
              QStringLiteral("Could not empty “Logs” in ~/Library: permission denied.\n\n"
                             "Could not remove “Holder Editor” from ~/Library/Application Support: Another file system "
                             "is mounted at ")
                  + tree.logical(mountPoint) + QStringLiteral("; nothing on it was removed."));
    // The file on the mount survives, Holder Editor's own file is removed, and the unlistable logs
    // stay untouched.
    EXPECT_TRUE(view->fileExists(tree.logical(mountPoint + QStringLiteral("/kept"))));
    EXPECT_FALSE(view->fileExists(tree.logical(holder + QStringLiteral("/a"))));
    EXPECT_TRUE(view->fileExists(tree.logical(QStringLiteral("~/Library/Logs/Tide Player/today.log"))));
}

TEST_F(ModelCleaningTest, TheDetailsKeepEveryFailuresRecord)
{
    // This same record serves as the reason for each of the nine failures, each one wrapping a
    // POSIX EPERM from unlink.
    const QString unlink = QStringLiteral("/Users/tester/Library/Caches/x: unlink: Operation not permitted");
    // The details keep every failure's record, past the eight the message lists.
    const std::vector<CleanFailure> nine(
        9, cleanFailure(QStringLiteral("~/a/b"), CleanAction::remove,
                        PlatformError{ErrorDomain::cocoa, 513, unlink,
                                      std::make_shared<const PlatformError>(posixError(EPERM, QStringLiteral("unlink")))}));
    const QString details = ContentViewModel::composeCleaningErrorDetails(nine);
    // Each record is the path, a newline, the domain and code in parentheses, and the reason, and
    // all nine appear although the message lists only eight. Nine records need eight blank-line
    // separators.
    EXPECT_EQ(details.count(QStringLiteral("~/a/b\nNSCocoaErrorDomain (513): ") + unlink), 9);
    EXPECT_EQ(details.count(QStringLiteral("\n\n")), 8);
}

TEST_F(ModelCleaningTest, PruningAfterAClean)
{
    // Gives each row a size and the string that rowSizeString makes from it, so pruning can be
    // checked against both.
    auto leaf = [](const char* path, qint64 size, CleanType type = clean::DeleteDirectory{}) {
        CategoryItem row = makeRow(QString::fromUtf8(path), std::move(type));
        row.sizeBytes = size;
        row.sizeString = rowSizeString(size);
        return row;
    };
    const CategoryItem emptied = leaf("~/a", 0);
    const CategoryItem remaining = leaf("~/b", 4096);
    const CategoryItem failedFolder = leaf("~/c", 0);
    const CategoryItem sibling = leaf("~/cc", 0);
    const CategoryItem untouched = leaf("~/d", 0);
    const CategoryItem diagnostics = leaf("/private/var/db/diagnostics", 0, clean::EraseDiagnosticLogs{});
    const CategoryItem group = makeGroup(QStringLiteral("~"), {emptied, remaining, failedFolder, sibling});
    const CategoryItem allGone = makeGroup(QStringLiteral("~/g"), {leaf("~/g/1", 0), leaf("~/g/2", 0)});
    // Every row except d is marked cleaned, including both children of ~/g.
    QSet<QUuid> cleaned{emptied.id, remaining.id, failedFolder.id, sibling.id, diagnostics.id};
    for (const CategoryItem& child : *allGone.children)
        cleaned.insert(child.id);
    // The failure lies under ~/c, so c stays. The check for ~/cc does not match on the "~/c"
    // prefix alone, and cc goes as emptied.
    const std::vector<CleanFailure> failures{{tree.logical(QStringLiteral("~/c/inner")), ErrorDomain::cocoa, 513, QStringLiteral("x")}};

    const std::vector<CategoryItem> pruned =
        ContentViewModel::pruneCleanedItems({group, untouched, diagnostics, allGone}, cleaned, failures);
    // The zero-size cleaned rows a and cc go, b stays at 4096 bytes, and ~/g goes once all its
    // children have gone. The diagnostics row stays even though it was cleaned, and the input
    // order is kept.
    ASSERT_EQ(namesOf(pruned), (QStringList{"~", "d", "diagnostics"}));
    EXPECT_EQ(namesOf(*pruned[0].children), (QStringList{"b", "c"}));
    // The group's size is recomputed from what remains: b's 4096 plus c's 0 gives 4096, and the
    // group keeps its id.
    EXPECT_EQ(pruned[0].sizeBytes, 4096);
    EXPECT_EQ(pruned[0].sizeString, formatByteCount(4096));
    // The folder that failed measures nothing: its size is not known, not empty; the rows not
    // cleaned keep theirs.
    EXPECT_EQ((*pruned[0].children)[1].sizeString, QStringLiteral("Unknown"));
    EXPECT_EQ((*pruned[0].children)[0].sizeString, formatByteCount(4096));
    // d was not cleaned, so it keeps the empty string that its zero size gave.
    EXPECT_EQ(pruned[1].sizeString, QString());
    EXPECT_EQ(pruned[0].id, group.id);

    // Applications: a cleaned one goes only when its bundle is gone; others stay as they are.
    tree.makeBundle(QStringLiteral("/Applications/Kept.app"));
    tree.makeFile(QStringLiteral("~/Applications/Home.app/Contents/Info.plist"), 10);
    const CategoryItem kept = makeApplicationRow(QStringLiteral("/Applications/Kept.app"), {});
    const CategoryItem homeKept = makeApplicationRow(QStringLiteral("~/Applications/Home.app"), {});
    const CategoryItem removed = makeApplicationRow(QStringLiteral("/Applications/Removed.app"), {});
    const CategoryItem notCleaned = makeApplicationRow(QStringLiteral("/Applications/Other.app"), {});
    const std::vector<CategoryItem> applications = ContentViewModel::pruneRemovedApplications(
        {kept, homeKept, removed, notCleaned}, {kept.id, homeKept.id, removed.id});
    EXPECT_EQ(namesOf(applications), (QStringList{"Kept.app", "Home.app", "Other.app"}));
}

TEST_F(ModelCleaningTest, RevealShowsTheExistingPathsAsHostPaths)
{
    auto workspace = std::make_shared<RecordingWorkspace>();
    Services services = *Context::current();
    services.workspace = workspace;
    // Puts the recording workspace in effect for this test, so reveals and settings requests are
    // recorded rather than performed.
    ScopedContext withWorkspace(services);
    tree.makeFile(QStringLiteral("~/Documents/letter.txt"), 10);
    tree.makeBundle(QStringLiteral("/Applications/Real.app"));
    tree.makeSymlink(QStringLiteral("/opt/link.app"), QStringLiteral("/Applications/Real.app"));
    makeModel();

    // Missing paths are dropped, ~ is expanded to the test home, the symlink is shown as its
    // target Real.app, and each path is given as a host path under the tree's root.
    model->revealInFinder({QStringLiteral("~/Documents/letter.txt"), QStringLiteral("/Applications/Missing.app"),
                           QStringLiteral("/opt/link.app")});
    // A list with no existing paths, and an empty list, both lead to no reveal, so only one reveal
    // is recorded.
    model->revealInFinder({QStringLiteral("/Applications/Missing.app"), QStringLiteral("~/nothing")});
    model->revealInFinder({});
    ASSERT_EQ(workspace->reveals().size(), 1);
    EXPECT_EQ(workspace->reveals().front(),
              (QStringList{tree.rootFolder() + QStringLiteral("/Users/tester/Documents/letter.txt"),
                           tree.rootFolder() + QStringLiteral("/Applications/Real.app")}));

    // Full Disk Access settings are opened as a settings pane, not as a plain URL.
    model->openFullDiskAccessSettings();
    EXPECT_EQ(workspace->settingsPanes(),
              QList<QUrl>{QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"))});
    EXPECT_TRUE(workspace->urls().isEmpty());
}

} // namespace
} // namespace sw::test
