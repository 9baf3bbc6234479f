// The cleaner from ticked rows to the disk: a whole Safe Cleanup list, uninstalling applications
// whose programs are running, protected bundles, and permission errors carried out by the real
// helper daemon.

#include "CleanerFixture.h"

#include "platform/Paths.h"
#include "scan/BuiltInRules.h"
#include "scan/ByteCountText.h"
#include "scan/Sizes.h"
#include "support/ScopedFsUid.h"
#include "support/PrivilegedEndToEnd.h"

#include <QSet>

#include <thread>

namespace sw::test {
namespace {

using namespace std::chrono_literals;
using Kind = ElevationStatus;

// The rows a clean acts on, as the window picks them when every row is ticked: cleanable leaves
// and whole application rows; group rows never themselves.
std::vector<CategoryItem> everyTickedRow(const std::vector<CategoryItem>& rows)
{
    // Rows are walked depth first in list order. An atomic row, such as an application, is taken
    // whole even if it has children. Any other row with children contributes only its descendants.
    // A leaf counts only if it is not display-only and its rule has a clean type other than
    // clean::None.
    std::vector<CategoryItem> ticked;
    for (const CategoryItem& row : rows) {
        if (row.isAtomicSelection)
            ticked.push_back(row);
        else if (row.hasChildren())
            std::ranges::move(everyTickedRow(*row.children), std::back_inserter(ticked));
        else if (!row.isDisplayOnly && !std::holds_alternative<clean::None>(row.rule->cleanType))
            ticked.push_back(row);
    }
    return ticked;
}

// A real cleaner for real processes: a short first wait, so an application that ignores the
// request to quit costs little.
Cleaner cleanerForRealApplications()
{
    // The force-quit wait stays long, so the pass whose process ignores the quit request has time
    // to end once it is forced. Polling every 10 ms notices an ended process soon after it ends.
    Cleaner::Settings settings;
    settings.quitWait = 300ms;
    settings.forceQuitWait = 20s;
    settings.pollInterval = 10ms;
    return Cleaner(std::move(settings));
}

class CleanerEndToEnd : public CleanerFixture {
protected:
    // A plain row of a built-in rule, measured as the scan measures it.
    CategoryItem ruleRow(const QString& name) const
    {
        // The first built-in safe-cleanup rule with a matching name wins. Its path is measured the
        // way sizeNow does it, so a path that does not exist gives 0 bytes.
        for (const CleanRule& rule : builtInCleanRules(ScanMode::safeCleanup)) {
            if (rule.name != name)
                continue;
            CategoryItem row = makeRow(rule.pathDescription, rule.cleanType);
            row.name = rule.name;
            row.rule = rule;
            bool isDirectory = false;
            const QString path = expandTilde(rule.pathDescription);
            row.sizeBytes = Context::fileSystem().fileExists(path, &isDirectory) ? allocatedSize(path, isDirectory) : 0;
            row.sizeString = formatByteCount(row.sizeBytes);
            return row;
        }
        // ADD_FAILURE is used because gtest's ASSERT_* can only be used in functions returning
        // void. The default row lets the test go on and report further mismatches.
        ADD_FAILURE() << "no rule " << name.toStdString();
        return {};
    }

    // A file beside `path` that no row names.
    QString canaryBeside(const QString& path) const
    {
        // Appending " canary" makes a sibling whose name begins with the row's own, for example
        // "~/Library/Logs canary". A cleaner that matched paths by prefix, or touched a folder's
        // neighbours, would change it.
        const QString canary = path + QStringLiteral(" canary");
        tree.makeFileWithContents(canary, "canary");
        return canary;
    }

    // The allocated size now at a row's path, as the cleaner must have measured it.
    qint64 sizeNow(const QString& pathDescription) const
    {
        const QString path = expandTilde(pathDescription);
        bool isDirectory = false;
        return Context::fileSystem().fileExists(path, &isDirectory) ? allocatedSize(path, isDirectory) : 0;
    }

    // Checks the sizes of `measured` (the cleaner's list) against the disk and `before`.
    void expectMeasured(const std::vector<CategoryItem>& before, const std::vector<CategoryItem>& measured,
                        const QSet<QUuid>& cleaned) const
    {
        // `before` and `measured` are walked in parallel by index, so the cleaner must return its
        // list with the same order and count. A group must equal the sum of its children. A
        // cleaned leaf is measured afresh from disk. Any other row must be unchanged in every
        // field.
        ASSERT_EQ(before.size(), measured.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(before[i].pathDescription.toStdString());
            const CategoryItem& row = measured[i];
            if (before[i].hasChildren()) {
                expectMeasured(*before[i].children, *row.children, cleaned);
                qint64 sum = 0;
                for (const CategoryItem& child : *row.children)
                    sum += child.sizeBytes;
                EXPECT_EQ(row.sizeBytes, sum);
                EXPECT_EQ(row.sizeString, rowSizeString(sum));
            } else if (cleaned.contains(row.id)) {
                EXPECT_EQ(row.sizeBytes, sizeNow(row.pathDescription));
                EXPECT_EQ(row.sizeString, rowSizeString(row.sizeBytes));
            } else {
                // This covers rows never ticked, such as the display-only cache row, whose size
                // and text must not be recomputed.
                EXPECT_EQ(row, before[i]);
            }
        }
    }

    bool isEmptyFolder(const QString& path) const
    {
        // A listing that fails, as for a folder that no longer exists, counts as not empty.
        // Emptied folders therefore have to survive the clean.
        const Result<QStringList> names = tree.fileSystem()->listDirectory(tree.logical(path));
        return names && names->isEmpty();
    }
};

TEST_F(CleanerEndToEnd, ASafeCleanupListIsCleanedExactlyAsTicked)
{
    // What the rows name.
    const QStringList emptied{QStringLiteral("~/Library/Logs"), QStringLiteral("~/.Trash"),
                              QStringLiteral("~/Library/Developer/Xcode/DerivedData"),
                              QStringLiteral("~/Library/Developer/CoreSimulator/Caches"),
                              QStringLiteral("~/Library/Saved Application State"), QStringLiteral("~/.npm/_cacache"),
                              QStringLiteral("~/Library/Application Support/Google/Chrome/Default/Cache")};
    // These folders are deleted as whole trees, unlike `emptied`, whose folders must remain but
    // hold nothing.
    const QStringList removed{QStringLiteral("~/Library/Application Support/OldApp"),
                              QStringLiteral("~/Library/Containers/com.example.oldapp"),
                              QStringLiteral("~/Library/Group Containers/group.com.example.oldapp")};
    // Given as an absolute home path, unlike the other rows. It is trashed through a TrashPaths
    // row rather than deleted.
    const QString trashedLeftover = QStringLiteral("/Users/tester/Library/Application Support/Old Tool");
    const QString devices = QStringLiteral("~/Library/Developer/CoreSimulator/Devices");
    const QString unavailableDevice = QStringLiteral("6A2F3C1E-0000-4000-8000-000000000001");

    // Each emptied folder gets a visible file, a dot-file and a nested file, so emptying must
    // reach hidden and deep entries alike.
    QStringList canaries;
    for (const QString& folder : emptied) {
        tree.makeFile(folder + QStringLiteral("/entry"), 6000);
        tree.makeFile(folder + QStringLiteral("/.hidden"), 100);
        tree.makeFile(folder + QStringLiteral("/nested/deeper/file"), 3000);
        canaries << canaryBeside(folder);
    }
    for (const QString& folder : removed) {
        tree.makeFile(folder + QStringLiteral("/data/file"), 5000);
        canaries << canaryBeside(folder);
    }
    tree.makeFile(trashedLeftover + QStringLiteral("/settings.json"), 700);
    canaries << canaryBeside(trashedLeftover);
    tree.makeFile(devices + u'/' + unavailableDevice + QStringLiteral("/data/disk"), 9000);
    tree.makeFileWithContents(devices + QStringLiteral("/1111AAAA-0000-4000-8000-000000000002/device.plist"), "canary");
    canaries << devices + QStringLiteral("/1111AAAA-0000-4000-8000-000000000002/device.plist");
    // A 30000-byte log makes diagnosticsBefore non-zero, so the summary check below compares real
    // numbers.
    tree.makeFile(QStringLiteral("/private/var/db/diagnostics/Persist/0000.tracev3"), 30000);
    canaries << canaryBeside(QStringLiteral("/private/var/db/diagnostics"));
    // Applications that stay installed, and their data.
    for (const QString& kept : {QStringLiteral("/Applications/Installed.app/Contents/Resources/data"),
                                QStringLiteral("~/Library/Application Support/Installed/state"),
                                QStringLiteral("~/Library/Containers/com.example.installed/Data/prefs"),
                                QStringLiteral("~/Library/Caches/com.example.installed/cache")}) {
        tree.makeFileWithContents(kept, "canary");
        canaries << kept;
    }

    // The stand-ins for the system's tools: the simulator tool deletes the device it is given, the
    // log tool empties the diagnostic logs.
    const QString hostDevices = tree.hostPath(devices);
    // The script deletes a device only when its first two arguments are "simctl delete", removing
    // the folder named by the third under the host path of the devices folder. Any other call does
    // nothing.
    tree.makeFileWithContents(QStringLiteral("/usr/bin/xcrun"),
                              "#!/bin/sh\n[ \"$1 $2\" = \"simctl delete\" ] && rm -rf -- '" + hostDevices.toUtf8() + "/'\"$3\"\n");
    setMode(tree.hostPath(QStringLiteral("/usr/bin/xcrun")), 0755);
    writeExecutable(logTool(), "#!/bin/sh\nrm -rf -- '" + tree.hostPath(QStringLiteral("/private/var/db/diagnostics")).toUtf8()
                                   + "'/*\n");
    // Any elevation the clean asks for is scripted to succeed, so root-owned paths do not turn
    // into failures here.
    elevator->script({}, Kind::granted);

    const auto deleteTree = [](const QString& path) { return makeRow(path, clean::DeleteDirectoryTree{}); };
    CategoryItem device = makeRow(devices + u'/' + unavailableDevice,
                                  clean::RunCommand{QStringLiteral("/usr/bin/xcrun"),
                                                    {QStringLiteral("simctl"), QStringLiteral("delete"), unavailableDevice}});
    // The rule row's children are replaced with two leaves, one inside a further group, so ticking
    // has to descend two levels to find the Chrome cache.
    CategoryItem homeGroup = ruleRow(QStringLiteral("Home Directory Cleanup"));
    homeGroup.children = std::vector<CategoryItem>{
        makeRow(emptied[5], clean::DeleteDirectory{}),
        makeGroup(QStringLiteral("~/Library/Application Support/Google/Chrome"), {makeRow(emptied[6], clean::DeleteDirectory{})})};
    // The row points at a kept canary. Being display-only, everyTickedRow skips it, and
    // expectMeasured then demands it come back unchanged.
    CategoryItem readOnly = makeRow(QStringLiteral("~/Library/Caches/com.example.installed"), clean::DeleteDirectory{});
    readOnly.isDisplayOnly = true;
    // The order matters: indexes 0 and 2 are checked directly at the end.
    std::vector<CategoryItem> categories{
        ruleRow(QStringLiteral("System Logs")),
        ruleRow(QStringLiteral("System Diagnostic Logs")),
        ruleRow(QStringLiteral("System Trash")),
        ruleRow(QStringLiteral("Xcode DerivedData")),
        ruleRow(QStringLiteral("iOS Simulator Caches")),
        makeGroup(QStringLiteral("~/Library/Developer/CoreSimulator/Devices"), {device}),
        makeGroup(QStringLiteral("~/Library/Application Support"),
                  {deleteTree(removed[0]), makeRow(trashedLeftover, clean::TrashPaths{{trashedLeftover}})}),
        makeGroup(QStringLiteral("~/Library/Containers"), {deleteTree(removed[1])}),
        makeGroup(QStringLiteral("~/Library/Group Containers"), {deleteTree(removed[2])}),
        ruleRow(QStringLiteral("Saved App State")),
        homeGroup,
        readOnly,
    };
    const qint64 diagnosticsBefore = sizeNow(QStringLiteral("/private/var/db/diagnostics"));
    // Ticked here are, for example, the device row inside its group and the two leaves under
    // homeGroup, but not the groups, and not the display-only row.
    const std::vector<CategoryItem> ticked = everyTickedRow(categories);
    QSet<QUuid> tickedIDs;
    for (const CategoryItem& row : ticked)
        tickedIDs.insert(row.id);

    // The ticked rows are what gets acted on, while `categories` is the tree that comes back
    // re-measured in result.categories.
    const CleanResult result = cleaner().clean(ticked, categories);

    EXPECT_TRUE(result.failures.empty());
    for (const QString& folder : emptied) {
        // ~/.Trash is left out, because the leftover is trashed after the Trash is emptied and so
        // it ends up holding one entry.
        if (folder != QLatin1String("~/.Trash")) {
            EXPECT_TRUE(isEmptyFolder(folder)) << folder.toStdString();
        }
    }
    for (const QString& folder : removed)
        EXPECT_FALSE(exists(folder)) << folder.toStdString();
    // Trashed after the Trash was emptied: the leftover is all it holds.
    EXPECT_EQ(tree.fileSystem()->listDirectory(tree.logical(QStringLiteral("~/.Trash"))).valueOr(QStringList{}),
              QStringList{QStringLiteral("Old Tool")});
    // Only the named device is gone; its sibling's device.plist is among the canaries checked
    // next.
    EXPECT_FALSE(exists(devices + u'/' + unavailableDevice));
    EXPECT_TRUE(isEmptyFolder(QStringLiteral("/private/var/db/diagnostics")));
    for (const QString& canary : canaries)
        EXPECT_EQ(contents(canary), "canary") << canary.toStdString();

    ASSERT_TRUE(result.diagnosticLogCleanupSummary);
    EXPECT_EQ(*result.diagnosticLogCleanupSummary, (DiagnosticLogCleanupSummary{diagnosticsBefore, 0}));
    EXPECT_GT(diagnosticsBefore, 0);
    expectMeasured(categories, result.categories, tickedIDs);
    EXPECT_EQ(result.categories[0].sizeString, QString());
    // The third row still measures above zero, consistent with the Trash listing above: it holds
    // the trashed leftover.
    EXPECT_GT(result.categories[2].sizeBytes, 0);
}

TEST_F(CleanerEndToEnd, UninstallingARunningApplicationQuitsItAndTrashesItWithItsFiles)
{
    // Real application services are installed, so quitting and detecting processes acts on actual
    // processes.
    installCleanerServices(/*realApplications=*/true);
    tree.makeFileWithContents(QStringLiteral("/Applications/Other.app/Contents/Info.plist"), "canary");
    tree.makeFileWithContents(QStringLiteral("~/Library/Application Support/Other/state"), "canary");
    // One pass uses a process that quits when asked, the other one that ignores the request, so
    // the second pass needs the cleaner's forced quit.
    for (const auto answer : {ApplicationProcess::OnQuitRequest::quits, ApplicationProcess::OnQuitRequest::ignores}) {
        const QString name = answer == ApplicationProcess::OnQuitRequest::quits ? QStringLiteral("Runner")
                                                                                   : QStringLiteral("Stubborn");
        SCOPED_TRACE(name.toStdString());
        const QString bundle = QStringLiteral("/Applications/%1.app").arg(name);
        ApplicationProcess program(tree, bundle, QStringLiteral("com.example.") + name, answer);
        ASSERT_TRUE(program.started()) << program.error().toStdString();
        const QStringList related{QStringLiteral("/Users/tester/Library/Application Support/") + name,
                                  QStringLiteral("/Users/tester/Library/Preferences/com.example.%1.plist").arg(name)};
        tree.makeFile(related[0] + QStringLiteral("/state"), 2000);
        tree.makeFile(related[1], 300);
        // The bundle and its related paths form one atomic row, so they are quit and trashed
        // together.
        const CategoryItem application = makeApplicationRow(bundle, related);

        const CleanResult result = cleanerForRealApplications().clean({application}, {application});

        EXPECT_TRUE(result.failures.empty());
        EXPECT_TRUE(program.hasEnded());
        EXPECT_FALSE(exists(bundle));
        // Each item lands in the Trash under its last path component: the bundle, the support
        // folder and the preferences file.
        EXPECT_TRUE(exists(QStringLiteral("~/.Trash/%1.app/Contents/MacOS/Application").arg(name)));
        EXPECT_TRUE(exists(QStringLiteral("~/.Trash/%1/state").arg(name)));
        EXPECT_TRUE(exists(QStringLiteral("~/.Trash/com.example.%1.plist").arg(name)));
        for (const QString& path : related)
            EXPECT_FALSE(exists(path));
    }
    // These belong to a neighbouring application that was never named, so they must stay exactly
    // as written.
    EXPECT_EQ(contents(QStringLiteral("/Applications/Other.app/Contents/Info.plist")), "canary");
    EXPECT_EQ(contents(QStringLiteral("~/Library/Application Support/Other/state")), "canary");
}

// In all three cases the bundle is refused before anything happens. Its related cache stays, and
// the process, which would quit if asked, is still running. This shows the refusal comes before
// any quit request.
TEST_F(CleanerEndToEnd, AProtectedBundleIsRefusedWithNothingTouched)
{
    installCleanerServices(/*realApplications=*/true);
    struct Case {
        const char* name;
        QString bundle;
        bool immutable;
    };
    const std::vector<Case> cases{
        {"under /System", QStringLiteral("/System/Applications/Stocks.app"), false},
        {"immutable", QStringLiteral("/Applications/Locked.app"), true},
        {"the program's own", ownBundle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationProcess program(tree, c.bundle, QStringLiteral("com.example.protected"),
                                   ApplicationProcess::OnQuitRequest::quits);
        ASSERT_TRUE(program.started()) << program.error().toStdString();
        if (c.immutable)
            tree.fileSystem()->markImmutable(c.bundle);
        const QString related = QStringLiteral("/Users/tester/Library/Caches/com.example.protected");
        tree.makeFile(related + QStringLiteral("/cache"), 1000);
        const CategoryItem application = makeApplicationRow(c.bundle, {related});

        const CleanResult result = cleanerForRealApplications().clean({application}, {application});

        // There is exactly one failure, with the cleaner's refusal text and code 1, and none for
        // the related cache.
        EXPECT_EQ(result.failures, (std::vector<CleanFailure>{statedFailure(c.bundle, CleanAction::moveToTrash,
                                                                            QStringLiteral("Sweepwright"), 1, refusalText)}));
        EXPECT_TRUE(exists(c.bundle + QStringLiteral("/Contents/MacOS/Application")));
        EXPECT_TRUE(exists(related + QStringLiteral("/cache")));
        const std::vector<RunningApplication> running = Context::runningApplications().runningApplications();
        // If the cleaner had asked this process to quit, it would have ended, since it was started
        // with OnQuitRequest::quits.
        EXPECT_TRUE(std::ranges::any_of(running, [&](const RunningApplication& a) { return a.processIdentifier == program.pid(); }));
    }
}

// ---- Permission errors and the real helper daemon ------------------------------------------------

// Set in the signed child: the daemon program to start.
constexpr const char* signedCallerVariable = "SWEEPWRIGHT_TEST_CLEANER_SIGNED_CALLER_DAEMON";

class CleanerPrivilegedEndToEnd : public CleanerEndToEnd {};

// The outer run only launches a signed copy of this test binary, filtered to this suite, with the
// variable set. It passes if exactly one test passes there.
TEST_F(CleanerPrivilegedEndToEnd, PermissionErrorsGoThroughTheJailedDaemon)
{
    // The daemon serves only a signed application: this test runs again inside a signed copy.
    if (!qEnvironmentVariableIsSet(signedCallerVariable)) {
        expectOneTestPassesInSignedCopy(scratch.path(), QStringLiteral("CleanerPrivilegedEndToEnd.*"), signedCallerVariable);
        return;
    }

    // Inside the signed copy. Everything is root's; the cleaning thread acts as another user, who
    // may read and enter every folder but change nothing.
    const QString logs = QStringLiteral("~/Library/Logs");
    const QString cache = QStringLiteral("/Library/Caches/com.example/cache.db");
    const QString report = QStringLiteral("/Users/tester/Shared/report.txt");
    const QString kernel = QStringLiteral("/System/Library/Core/kernel");
    const QString linked = QStringLiteral("~/Library/Caches/Linked");
    tree.makeFile(logs + QStringLiteral("/system.log"), 2000);
    tree.makeFile(logs + QStringLiteral("/DiagnosticReports/crash.ips"), 2000);
    tree.makeFile(cache, 100);
    tree.makeFileWithContents(report, "report");
    tree.makeFile(kernel);
    tree.makeFile(QStringLiteral("/private/var/log/system.log"));
    // The link leads into root's /private/var/log. Its contents must come back as the user's own
    // failure, not be handed to the daemon.
    tree.makeSymlink(linked, QStringLiteral("/private/var/log"));
    tree.makeFile(QStringLiteral("/private/var/db/diagnostics/Persist/0000.tracev3"), 1000);
    // 0755 lets others read and enter but not write. The ordinary user's attempts therefore fail,
    // and the Trash is included, so trashing the report also needs the daemon.
    for (const QString& folder : {QStringLiteral("/"), QStringLiteral("/Users"), QStringLiteral("/Users/tester"),
                                  QStringLiteral("/Users/tester/.Trash"), QStringLiteral("/private"),
                                  QStringLiteral("/private/var"), QStringLiteral("/private/var/log")})
        setMode(tree.hostPath(folder), 0755);
    setLogToolOutcome(0, "erased");

    registry->current = ServiceStatus::enabled;
    elevator->script({}, Kind::failed); // the administrator route must not be taken
    Services services = *Context::current();
    // The daemon asks root nothing; a question would be answered with a cancel.
    services.ownerAuthentication = makeUnavailableOwnerAuthentication();
    // The old scope is ended before the new one is emplaced, so the modified services replace the
    // previous ones rather than nesting with them.
    scope.reset();
    scope.emplace(std::move(services));
    JailedHelperDaemon daemon(qEnvironmentVariable(signedCallerVariable), tree.rootFolder(), socketPath(), logTool());
    ASSERT_TRUE(daemon.isListening()) << daemon.errors().toStdString();

    const std::vector<CategoryItem> rows{
        makeRow(logs, clean::DeleteDirectory{}),
        makeRow(cache, clean::DeletePaths{{cache}}),
        makeRow(report, clean::TrashPaths{{report}}),
        makeRow(kernel, clean::DeletePaths{{kernel}}),
        makeRow(linked, clean::DeleteDirectory{}),
        makeRow(QStringLiteral("/private/var/db/diagnostics"), clean::EraseDiagnosticLogs{}),
    };
    CleanResult result;
    PlatformError kernelError;
    PlatformError linkedError;
    // The clean and the comparison attempts run on their own thread inside ScopedFsUid's scope, so
    // the changed identity ends with the lambda.
    std::thread cleaning([&] {
        ScopedFsUid ordinaryUser;
        result = Cleaner().clean(rows, rows);
        // The errors the user's own attempts met, for comparing.
        kernelError = Context::fileSystem().removeItem(kernel).error();
        linkedError = Context::fileSystem().removeItem(QStringLiteral("/Users/tester/Library/Caches/Linked/system.log")).error();
    });
    cleaning.join();

    // Refused by the daemon, which says so in its own words; never offered to it through the link,
    // which keeps the user's own first error.
    const QString notAllowed = QString::fromUtf8(helper::protocol::pathNotAllowedText);
    // The daemon's refusal uses its protocol text in the privileged-access domain, while the
    // linked file keeps exactly the failure cleanFailure builds from the user's own error.
    const std::vector<CleanFailure> expected{
        CleanFailure{kernel, privilegedAccessErrorDomain, PrivilegedAccessError::refusedAsRoot, notAllowed,
                     CleanAction::remove, notAllowed},
        cleanFailure(QStringLiteral("/Users/tester/Library/Caches/Linked/system.log"), CleanAction::remove, linkedError),
    };
    // Only these two fail, in row order. Every other row succeeded, through the daemon where
    // permissions blocked the user.
    EXPECT_EQ(result.failures, expected) << daemon.errors().toStdString();
    EXPECT_EQ(kernelError.code, CocoaError::fileWriteNoPermission);
    // The logs were emptied, the cache deleted and the report trashed by the daemon, while the
    // kernel and the link's target remain.
    EXPECT_TRUE(isEmptyFolder(logs));
    EXPECT_FALSE(exists(cache));
    EXPECT_EQ(contents(QStringLiteral("~/.Trash/report.txt")), "report");
    EXPECT_TRUE(exists(kernel));
    EXPECT_TRUE(exists(QStringLiteral("/private/var/log/system.log")));
    EXPECT_TRUE(result.diagnosticLogCleanupSummary);
    // No prompts confirm that the administrator route, scripted to fail, was never tried.
    EXPECT_TRUE(elevator->prompts().isEmpty());
}

} // namespace
} // namespace sw::test
