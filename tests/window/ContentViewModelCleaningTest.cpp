// Cleaning from the main window with the real scanner and cleaner, the failure text, the pruning
// after a clean, and revealing rows in the file manager.

#include "ModelTestSupport.h"

#include "cleaning/CleanerFixture.h"
#include "platform/Paths.h"
#include "scan/ByteCountText.h"
#include "scan/Sizes.h"
#include "support/RecordingWorkspace.h"

#include <cerrno>
#include <stdexcept>

namespace sw::test {
namespace {

using Fault = FaultInjectingFileSystem::Operation;

// A scanner whose second streamed scan waits at a gate before it runs.
class HeldStreamScanner final : public ScannerPort {
public:
    const std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    void streamCategoryScan(ScanMode mode, bool deferSizes,
                            const FileSystemScanner::CategoryScanCallback& onUpdate) const override
    {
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
        if (++runs == 1)
            throw std::runtime_error("the disk went away");
        return {categories, {}, std::nullopt};
    }
};

class ModelCleaningTest : public CleanerFixture {
protected:
    std::shared_ptr<HeldCleaner> heldCleaner;
    std::optional<ContentViewModel> model;

    void SetUp() override
    {
        CleanerFixture::SetUp();
        elevator->script({}, ElevationStatus::granted);
        heldCleaner = std::make_shared<HeldCleaner>(cleaner());
    }
    void TearDown() override
    {
        model.reset();
        drainWork();
    }

    ContentViewModel& makeModel(std::shared_ptr<const ScannerPort> scanner = nullptr)
    {
        model.emplace(std::move(scanner), heldCleaner);
        return *model;
    }
    void loadSettled(ScanMode mode)
    {
        model->scan(mode);
        ASSERT_TRUE(waitUntil([&] { return isSettled(model->session(mode)); }));
    }
    void waitForCleaning(const ScanModeSession& session)
    {
        ASSERT_TRUE(waitUntil([&] { return !session.isCleaning(); }));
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
    EXPECT_TRUE(session.isCleaning());
    EXPECT_TRUE(session.isBusy());
    waitForCleaning(session);
    EXPECT_FALSE(rowNamed(session.categories(), QStringLiteral("Home Directory Cleanup")));
    EXPECT_FALSE(tree.fileSystem()->fileExists(tree.logical(QStringLiteral("~/.npm/_cacache/index"))));
    EXPECT_EQ(session.selectedIDs(), ticks);
    EXPECT_FALSE(model->cleaningErrorMessage());
    EXPECT_TRUE(tree.fileSystem()->fileExists(tree.logical(QStringLiteral("~/Library/Logs/app.log"))));

    // The ticked rows: the logs go, the diagnostic-logs row stays with the erase's summary.
    const CategoryItem* diagnostics = rowNamed(session.categories(), QStringLiteral("System Diagnostic Logs"));
    ASSERT_TRUE(diagnostics);
    model->toggleSelection(*diagnostics, &session);
    model->cleanSelected(&session);
    waitForCleaning(session);
    EXPECT_FALSE(model->cleaningErrorMessage()) << model->cleaningErrorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(session.selectedIDs().isEmpty());
    const QStringList left = namesOf(session.categories());
    EXPECT_TRUE(left.contains(QStringLiteral("System Diagnostic Logs")));
    EXPECT_FALSE(left.contains(QStringLiteral("System Logs")));
    const qint64 logSize = tree.allocatedBytes(QStringLiteral("/private/var/db/diagnostics/Persist/0001.tracev3"));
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
    tree.fileSystem()->failOperation(Fault::removeItem, stuck, EIO, true);
    tree.fileSystem()->failOperation(Fault::allocatedSize, tree.logical(QStringLiteral("~/.gradle")), EIO, true);
    model->clean(*home, &session);
    waitForCleaning(session);

    ASSERT_TRUE(model->cleaningErrorMessage());
    EXPECT_EQ(*model->cleaningErrorMessage(),
              QStringLiteral("Could not remove “modules” from ~/.gradle/caches: the disk could not be read or written."));
    EXPECT_TRUE(model->cleaningErrorDetails().startsWith(stuck + QStringLiteral("\nNSCocoaErrorDomain (")))
        << model->cleaningErrorDetails().toStdString();
    const CategoryItem* left = rowNamed(session.categories(), QStringLiteral("Home Directory Cleanup"));
    ASSERT_TRUE(left);
    std::vector<CategoryItem> leaves;
    leafItems(*left, leaves);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(expandTilde(leaves.front().pathDescription, tree.home()), tree.logical(QStringLiteral("~/.gradle/caches")));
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
    tree.fileSystem()->failOperation(Fault::trashItem, QStringLiteral("/Applications/Stuck.app"), EIO);
    tree.fileSystem()->failOperation(Fault::trashItem, tree.logical(QStringLiteral("~/Library/Caches/com.example.gone")), EIO);
    makeModel();
    ScanModeSession& session = model->uninstallSession();
    loadSettled(ScanMode::uninstallApps);
    ASSERT_EQ(namesOf(session.categories()), (QStringList{"Gone", "Stuck"}));
    for (const CategoryItem& application : session.categories()) {
        ASSERT_EQ(application.children->size(), 2u) << application.name.toStdString();
        model->toggleSelection(application, &session);
    }
    ASSERT_EQ(session.selectedIDs().size(), 4);
    EXPECT_EQ(session.selectedItemNames(), (QStringList{"Gone", "Stuck"}));
    EXPECT_GT(session.selectedSize(), 8000);

    model->cleanSelected();
    waitForCleaning(session);

    EXPECT_EQ(namesOf(session.categories()), QStringList{"Stuck"});
    EXPECT_TRUE(session.selectedIDs().isEmpty());
    ASSERT_TRUE(model->cleaningErrorMessage());
    EXPECT_EQ(model->cleaningErrorMessage()->count(QStringLiteral("Could not remove ")), 2);
    EXPECT_FALSE(model->cleaningErrorMessage()->contains(QStringLiteral("NSCocoaErrorDomain")));
    EXPECT_EQ(model->cleaningErrorDetails().count(QStringLiteral("NSCocoaErrorDomain (")), 2);
    EXPECT_FALSE(model->cleaningErrorNeedsFullDiskAccess());
    EXPECT_FALSE(tree.fileSystem()->fileExists(QStringLiteral("/Applications/Gone.app")));
}

TEST_F(ModelCleaningTest, NoRunStartsDuringARunOrAScan)
{
    tree.makeFile(QStringLiteral("~/Library/Logs/app.log"), 3000);
    tree.makeFile(QStringLiteral("~/.Trash/old.dmg"), 2000);
    auto scanner = std::make_shared<HeldStreamScanner>();
    heldCleaner->gate = std::make_shared<Gate>();
    makeModel(scanner);
    ScanModeSession& session = model->safeCleanupSession();
    loadSettled(ScanMode::safeCleanup);
    const CategoryItem logs = *rowNamed(session.categories(), QStringLiteral("System Logs"));
    const CategoryItem trash = *rowNamed(session.categories(), QStringLiteral("System Trash"));

    model->toggleSelection(logs, &session);
    model->cleanSelected(&session);
    ASSERT_TRUE(waitUntil([&] { return heldCleaner->gate->waiting() == 1; }));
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
    planted->failures = {{QStringLiteral("~/Library/Containers/com.other/Data/x"), ErrorDomain::cocoa,
                          CocoaError::fileWriteNoPermission, QStringLiteral("denied")}};
    model.emplace(nullptr, planted);
    ScanModeSession& session = model->safeCleanupSession();
    CategoryItem item = makeRow(QStringLiteral("~/Library/Containers/com.other"), clean::DeleteDirectory{});
    session.setCategories({item});
    model->clean(item, &session);
    waitForCleaning(session);
    EXPECT_TRUE(model->cleaningErrorNeedsFullDiskAccess());
    ASSERT_TRUE(model->cleaningErrorMessage());
    EXPECT_TRUE(model->cleaningErrorMessage()->startsWith(
        QStringLiteral("The user Sweepwright runs as may not change another application's container.")));
    // The refused container is named for the Full Disk Access explanation.
    EXPECT_EQ(model->cleaningErrorProtectedPaths(), QStringList{tree.logical(QStringLiteral("~/Library/Containers/com.other/Data/x"))});

    // The next run without failures clears the flag; the message went at its start.
    planted->failures.clear();
    model->clean(item, &session);
    EXPECT_FALSE(model->cleaningErrorMessage());
    waitForCleaning(session);
    EXPECT_FALSE(model->cleaningErrorNeedsFullDiskAccess());
    EXPECT_FALSE(model->cleaningErrorMessage());
    EXPECT_TRUE(model->cleaningErrorProtectedPaths().isEmpty());
}

// A run that throws ends: the session no longer cleans, its rows and ticks stay, the failure shows
// in the "Deletion Failed" alert, and the next run starts.
TEST_F(ModelCleaningTest, ARunThatThrowsEndsAndTellsInTheAlert)
{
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isCleaning(); }, 20000));
        drainWork();
        EXPECT_EQ(namesOf(session.categories()), namesOf({item, other}));
        EXPECT_EQ(session.selectedIDs(), QSet<QUuid>{item.id});
        ASSERT_TRUE(model->cleaningErrorMessage());
        EXPECT_TRUE(model->cleaningErrorMessage()->contains(QStringLiteral("the disk went away")));
        EXPECT_FALSE(model->cleaningErrorNeedsFullDiskAccess());

        model->cleanSelected(&session);
        waitForCleaning(session);
        EXPECT_EQ(throwing->runs, 2);
        EXPECT_FALSE(model->cleaningErrorMessage());
        model.reset();
        drainWork();
    }
}

TEST_F(ModelCleaningTest, FailureTexts)
{
    const QString hint = QStringLiteral("The user Sweepwright runs as may not change another application's container. "
                                        "Try again and give administrator rights when asked, or have an administrator "
                                        "change its permissions.");
    auto failure = [](const char* path, const QString& domain = ErrorDomain::cocoa, qint64 code = 513) {
        return CleanFailure{QString::fromUtf8(path), domain, code, QStringLiteral("reason")};
    };
    std::vector<CleanFailure> nine;
    for (int i = 1; i <= 9; ++i)
        nine.push_back({QStringLiteral("/f/p%1").arg(i), QStringLiteral("D"), i, QStringLiteral("r%1").arg(i)});
    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight.append(QStringLiteral("Could not remove “p%1” from /f.").arg(i));
    std::vector<CleanFailure> nineWithContainer = nine;
    nineWithContainer.back() = failure("~/Library/Containers/com.x/Data/f");

    struct Case {
        const char* title;
        std::vector<CleanFailure> failures;
        QString expected;
    };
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

TEST_F(ModelCleaningTest, AFailureReadsAsASentenceWithItsCauseInWords)
{
    struct Case {
        const char* what;
        CleanFailure failure;
        QString sentence;
    };
    const QString cocoa = ErrorDomain::cocoa;
    const QString unlink = QStringLiteral("/Users/tester/Library/Caches/x: unlink: Operation not permitted");
    for (const Case& c : std::vector<Case>{
             {"permission", {"~/Library/Application Support/Vector Forge", cocoa, 513, unlink, EACCES},
              "Could not remove “Vector Forge” from ~/Library/Application Support: permission denied."},
             {"an operation not permitted", {"~/Library/Caches/x", cocoa, 513, unlink, EPERM},
              "Could not remove “x” from ~/Library/Caches: permission denied."},
             {"read-only", {"/Volumes/Mac/Library/Caches/x", cocoa, 642, "r", EROFS},
              "Could not remove “x” from /Volumes/Mac/Library/Caches: read-only file system."},
             {"a mount point", {"~/Library/Caches/mnt", cocoa, 512, "~/Library/Caches/mnt: another file system is mounted here", EBUSY},
              "Could not remove “mnt” from ~/Library/Caches: another file system is mounted here."},
             {"a full disk", {"~/a/b", cocoa, 640, "r", ENOSPC}, "Could not remove “b” from ~/a: the disk is full."},
             {"gone", {"~/a/b", cocoa, 4, "r", ENOENT}, "Could not remove “b” from ~/a: it is no longer there."},
             {"another errno in the system's words", {"~/a/b", cocoa, 512, "r", ELOOP},
              "Could not remove “b” from ~/a: too many levels of symbolic links."},
             {"a path in the home folder", {"/Users/tester/Library/Caches/x", cocoa, 513, unlink, EACCES},
              "Could not remove “x” from ~/Library/Caches: permission denied."},
             {"a POSIX error itself", {"~/a/b", ErrorDomain::posix, EACCES, "r"}, "Could not remove “b” from ~/a: permission denied."},
             // Without an errno the Foundation code says it; an unknown one says nothing more.
             {"a code alone", {"~/a/b", cocoa, 642, "r"}, "Could not remove “b” from ~/a: read-only file system."},
             {"an unknown code", {"~/a/b", cocoa, 512, "r"}, "Could not remove “b” from ~/a."},
             {"the cleaner's own refusal", {"~", cleanerErrorDomain, CleanerError::refused, "Sweepwright refuses to empty it."},
              "“~”: Sweepwright refuses to empty it."},
             {"an application that would not quit", {"/Applications/Tide.app", cleanerErrorDomain, CleanerError::applicationStillRunning, "Quit it."},
              "“Tide.app” in /Applications: Quit it."},
             {"a command", {"~/Library/Caches/Homebrew", "Process", 1, "/usr/bin/brew exited with status 1"},
              "Could not clean “Homebrew” in ~/Library/Caches: /usr/bin/brew exited with status 1."},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ContentViewModel::failureSentence(c.failure), c.sentence);
    }
    // The details keep every failure's record, past the eight the message lists.
    std::vector<CleanFailure> nine(9, CleanFailure{"~/a/b", ErrorDomain::cocoa, 513, unlink, EPERM});
    const QString details = ContentViewModel::composeCleaningErrorDetails(nine);
    EXPECT_EQ(details.count(QStringLiteral("~/a/b\nNSCocoaErrorDomain (513): ") + unlink), 9);
    EXPECT_EQ(details.count(QStringLiteral("\n\n")), 8);
}

TEST_F(ModelCleaningTest, PruningAfterAClean)
{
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
    QSet<QUuid> cleaned{emptied.id, remaining.id, failedFolder.id, sibling.id, diagnostics.id};
    for (const CategoryItem& child : *allGone.children)
        cleaned.insert(child.id);
    const std::vector<CleanFailure> failures{{tree.logical(QStringLiteral("~/c/inner")), ErrorDomain::cocoa, 513, QStringLiteral("x")}};

    const std::vector<CategoryItem> pruned =
        ContentViewModel::pruneCleanedItems({group, untouched, diagnostics, allGone}, cleaned, failures);
    ASSERT_EQ(namesOf(pruned), (QStringList{"~", "d", "diagnostics"}));
    EXPECT_EQ(namesOf(*pruned[0].children), (QStringList{"b", "c"}));
    EXPECT_EQ(pruned[0].sizeBytes, 4096);
    EXPECT_EQ(pruned[0].sizeString, formatByteCount(4096));
    // The folder that failed measures nothing: its size is not known, not empty; the rows not
    // cleaned keep theirs.
    EXPECT_EQ((*pruned[0].children)[1].sizeString, QStringLiteral("Unknown"));
    EXPECT_EQ((*pruned[0].children)[0].sizeString, formatByteCount(4096));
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
    ScopedContext withWorkspace(services);
    tree.makeFile(QStringLiteral("~/Documents/letter.txt"), 10);
    tree.makeBundle(QStringLiteral("/Applications/Real.app"));
    tree.makeSymlink(QStringLiteral("/opt/link.app"), QStringLiteral("/Applications/Real.app"));
    makeModel();

    model->revealInFinder({QStringLiteral("~/Documents/letter.txt"), QStringLiteral("/Applications/Missing.app"),
                           QStringLiteral("/opt/link.app")});
    model->revealInFinder({QStringLiteral("/Applications/Missing.app"), QStringLiteral("~/nothing")});
    model->revealInFinder({});
    ASSERT_EQ(workspace->reveals().size(), 1);
    EXPECT_EQ(workspace->reveals().front(),
              (QStringList{tree.rootFolder() + QStringLiteral("/Users/tester/Documents/letter.txt"),
                           tree.rootFolder() + QStringLiteral("/Applications/Real.app")}));

    model->openFullDiskAccessSettings();
    EXPECT_EQ(workspace->settingsPanes(),
              QList<QUrl>{QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"))});
    EXPECT_TRUE(workspace->urls().isEmpty());
}

} // namespace
} // namespace sw::test
