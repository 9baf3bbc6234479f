// The cleaner, clean type by clean type: paths, folders, commands, the diagnostic logs, the
// privileged retry, the Chrome step and the measuring afterwards.

#include "CleanerFixture.h"

#include "scan/ByteCountText.h"
#include "scan/Sizes.h"
#include "support/FakeHelperDaemon.h"
#include "support/FakeSystemd.h"

#include <QFile>

#include <cerrno>
#include <csignal>

namespace sw::test {
namespace {

using namespace std::chrono_literals;
using Kind = ElevationStatus;
using Answer = FakeRunningApplications::Answer;
using Fault = FaultInjectingFileSystem::Operation;
namespace protocol = helper::protocol;

// Runs the cleaner over rows built with the fixture's helpers and builds the failures a test
// expects. Each expected error is produced by the same fault-injecting file-system view the
// cleaner used, so comparisons hold the exact domain, code and text rather than hand-written
// values.
class CleanerTest : public CleanerFixture {
protected:
    // The same list serves as both the rows to clean and the categories to measure afterwards, so
    // result.categories mirrors the input. Each call builds a new Cleaner whose waits advance the
    // manual clock.
    CleanResult cleanRows(const std::vector<CategoryItem>& items) const { return cleaner().clean(items, items); }

    // The error the file-system view gives for an operation a test made fail.
    PlatformError removeError(const QString& path) const { return tree.fileSystem()->removeItem(tree.logical(path)).error(); }
    // This and removeError reproduce an injected error by running the same operation again on the
    // same logical path, with ~/.Trash as the destination for a trash. They only give that error
    // while the fault set by failOperation is still in place, so call them before clearFaults or
    // the next case's setup.
    PlatformError trashError(const QString& path) const
    {
        return tree.fileSystem()->trashItem(tree.logical(path), tree.logical(QStringLiteral("~/.Trash"))).error();
    }

    // The failure the cleaner reports when a path's own operation failed with `error`: the path,
    // the action it attempted and that error.
    static CleanFailure failureOf(const PlatformError& error, const QString& path, CleanAction action)
    {
        return cleanFailure(path, action, error);
    }
    // One of the cleaner's own refusals.
    static CleanFailure refusal(const QString& path, CleanAction action, qint64 code, const QString& text)
    {
        // Refusals come from the cleaner itself, not the file system, so they carry the
        // "Sweepwright" domain. The tests here use code 1 with refusalText or protectedFolderText,
        // and code 2 with couldNotQuitText.
        return statedFailure(path, action, QStringLiteral("Sweepwright"), code, text);
    }
};

// ---- Path lists ---------------------------------------------------------------------------------

TEST_F(CleanerTest, PathListsActOnEachExistingPathAndOnDanglingLinks)
{
    // The same scenario runs twice, first deleting and then trashing. Nothing is reset between
    // passes, so every item is made again. The Trash is still empty when the trash pass starts,
    // because the delete pass put nothing there.
    for (const bool toTrash : {false, true}) {
        SCOPED_TRACE(toTrash ? "trash" : "delete");
        // The list mixes a folder, a plain file, a dangling link and a bundle, plus
        // ~/Library/Missing, which is never made. A missing entry must not produce a failure.
        tree.makeFile(QStringLiteral("~/Library/Caches/com.example.foo/cache.db"), 5000);
        tree.makeFileWithContents(QStringLiteral("~/Library/Preferences/com.example.foo.plist"), "prefs");
        // The link's target does not exist. The cleaner must still act on the link itself rather
        // than skip it as missing because what it points to is absent.
        tree.makeSymlink(QStringLiteral("~/Library/LaunchAgents/com.example.foo.agent.plist"), QStringLiteral("/nowhere"));
        tree.makeBundle(QStringLiteral("/Applications/Foo.app"));
        const QStringList paths{QStringLiteral("/Users/tester/Library/Caches/com.example.foo"),
                                QStringLiteral("/Users/tester/Library/Preferences/com.example.foo.plist"),
                                QStringLiteral("/Users/tester/Library/Missing"),
                                QStringLiteral("/Users/tester/Library/LaunchAgents/com.example.foo.agent.plist"),
                                QStringLiteral("/Applications/Foo.app")};
        // Both clean types take the same path list, so only the destination differs between the
        // passes.
        const CleanType type = toTrash ? CleanType(clean::TrashPaths{paths}) : CleanType(clean::DeletePaths{paths});

        // The row's own path is only its label. The cleaner acts on the paths listed in the clean
        // type.
        EXPECT_TRUE(cleanRows({makeRow(QStringLiteral("/Applications/Foo.app"), type)}).failures.empty());

        for (const QString& path : paths)
            EXPECT_FALSE(exists(path)) << path.toStdString();
        // When trashing, each item lands in ~/.Trash under its last path component, folders and
        // bundles with their contents. When deleting, nothing appears there.
        EXPECT_EQ(exists(QStringLiteral("~/.Trash/com.example.foo")), toTrash);
        EXPECT_EQ(contents(QStringLiteral("~/.Trash/com.example.foo.plist")), toTrash ? "prefs" : "<missing>");
        EXPECT_EQ(exists(QStringLiteral("~/.Trash/Foo.app/Contents/Info.plist")), toTrash);
        EXPECT_EQ(exists(QStringLiteral("~/.Trash/com.example.foo.agent.plist")), toTrash);
    }
    // A taken name in the Trash is never replaced.
    EXPECT_EQ(contents(QStringLiteral("~/.Trash/com.example.foo 2.plist")), "<missing>");
    // A second file with a name already taken in the Trash. It must arrive as "com.example.foo
    // 2.plist", and the earlier copy must keep its "prefs" contents.
    tree.makeFileWithContents(QStringLiteral("~/Desktop/com.example.foo.plist"), "second");
    // The row is labelled ~/Desktop, but only the single file in its list is trashed.
    EXPECT_TRUE(cleanRows({makeRow(QStringLiteral("~/Desktop"), clean::TrashPaths{{QStringLiteral("/Users/tester/Desktop/com.example.foo.plist")}})})
                    .failures.empty());
    EXPECT_EQ(contents(QStringLiteral("~/.Trash/com.example.foo.plist")), "prefs");
    EXPECT_EQ(contents(QStringLiteral("~/.Trash/com.example.foo 2.plist")), "second");
}

TEST_F(CleanerTest, AnApplicationThatCannotBeRemovedStopsItsRowBeforeItsRelatedFiles)
{
    // Each case sets the errno injected into the bundle's trash and the status the scripted
    // elevator reports when asked for rights.
    struct Case {
        const char* name;
        int errnoValue;
        ElevationStatus privileged;
    };
    // These are two routes by which the bundle stays. With EIO, which is not a permission error,
    // no privileged retry happens even though the elevator would grant one. With EACCES, the retry
    // is tried and fails. Both end with only the bundle's failure recorded.
    const std::vector<Case> cases{
        {"not a permission error", EIO, Kind::granted},
        {"permission error and the privileged route fails", EACCES, Kind::failed},
    };
    const QString bundle = QStringLiteral("/Applications/Foo.app");
    const QString support = QStringLiteral("/Users/tester/Library/Application Support/Foo");
    const QString preferences = QStringLiteral("/Users/tester/Library/Preferences/com.example.foo.plist");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults from the previous case are dropped before new ones are set. Items the previous
        // case left in place are simply made again.
        tree.fileSystem()->clearFaults();
        tree.makeBundle(bundle);
        tree.makeFile(support + QStringLiteral("/data"));
        tree.makeFile(preferences);
        // Only the bundle's trash fails. The related files would succeed if the cleaner attempted
        // them.
        tree.fileSystem()->failOperation(Fault::trashItem, bundle, c.errnoValue);
        elevator->script({c.privileged}, c.privileged);

        // The related file listed before the bundle is not attempted either: bundles go first.
        const CleanResult result = cleanRows({makeRow(bundle, clean::TrashPaths{{support, bundle, preferences}})});

        // The only failure is the bundle's. The support folder and the preferences file are
        // neither attempted nor reported, even though the support folder comes first in the list.
        EXPECT_EQ(result.failures, std::vector<CleanFailure>{failureOf(trashError(bundle), bundle, CleanAction::moveToTrash)});
        EXPECT_TRUE(exists(bundle));
        EXPECT_TRUE(exists(support + QStringLiteral("/data")));
        EXPECT_TRUE(exists(preferences));
    }
}

// Unlike a bundle, a related file that fails does not stop its row. The items after it, including
// the bundle, are still cleaned.
TEST_F(CleanerTest, ARelatedFileThatFailsIsRecordedAndTheRowGoesOn)
{
    const QString bundle = QStringLiteral("/Applications/Foo.app");
    const QString first = QStringLiteral("/Users/tester/Library/Caches/com.example.foo");
    const QString second = QStringLiteral("/Users/tester/Library/Logs/Foo");
    tree.makeBundle(bundle);
    tree.makeFile(first + QStringLiteral("/a"));
    tree.makeFile(second + QStringLiteral("/b"));
    // EIO is not a write-permission error, so this failure is recorded as it stands with no
    // privileged retry.
    tree.fileSystem()->failOperation(Fault::removeItem, first, EIO);

    const CleanResult result = cleanRows({makeRow(bundle, clean::DeletePaths{{first, bundle, second}})});

    EXPECT_EQ(result.failures, std::vector<CleanFailure>{failureOf(removeError(first), first, CleanAction::remove)});
    EXPECT_FALSE(exists(bundle));
    EXPECT_TRUE(exists(first + QStringLiteral("/a")));
    // The folder `second` itself is gone, while `first` keeps the file whose removal failed.
    EXPECT_FALSE(exists(second));
}

TEST_F(CleanerTest, ABundleRefusedByTheGuardLeavesTheWholeRowUntouched)
{
    // A bundle under /System/Applications is stopped by the guard before any file operation. The
    // failure is a refusal (code 1, refusalText) for a move to the Trash.
    const QString bundle = QStringLiteral("/System/Applications/Chess.app");
    const QString related = QStringLiteral("/Users/tester/Library/Containers/com.apple.Chess");
    tree.makeBundle(bundle);
    tree.makeFile(related + QStringLiteral("/Data/state"));

    // An application row with atomic selection: because the bundle is refused, its related
    // container is not touched either.
    const CleanResult result = cleanRows({makeApplicationRow(bundle, {related})});

    EXPECT_EQ(result.failures, (std::vector<CleanFailure>{refusal(bundle, CleanAction::moveToTrash, 1, refusalText)}));
    EXPECT_TRUE(exists(bundle));
    EXPECT_TRUE(exists(related + QStringLiteral("/Data/state")));
}

// ---- Privileged retries -------------------------------------------------------------------------

TEST_F(CleanerTest, PermissionErrorsAreRetriedThroughOneSessionPerRun)
{
    // Each of the four paths is reached through a different clean type: a path list to delete, one
    // to trash, an entry of a folder being emptied and a folder tree to remove.
    const QString deleted = QStringLiteral("/Users/tester/Library/Caches/com.example.a");
    const QString trashed = QStringLiteral("/Users/tester/Library/Caches/com.example.b");
    const QString logEntry = QStringLiteral("/Users/tester/Library/Logs/system.log");
    const QString oldFolder = QStringLiteral("/Users/tester/Library/Application Support/Old");
    // The run is repeated once with the administrator prompt granted and once with it cancelled.
    for (const ElevationStatus answer : {Kind::granted, Kind::cancelled}) {
        SCOPED_TRACE(answer == Kind::granted ? "granted" : "cancelled");
        // A new elevator for each pass, so prompts() counts only this pass's prompts. Its runner
        // executes commands through the fixture's run.
        elevator = std::make_shared<ScriptedElevator>([this](const std::vector<std::string>& command) { return run(command); });
        installCleanerServices();
        tree.fileSystem()->clearFaults();
        for (const QString& path : {deleted, trashed, logEntry, oldFolder})
            tree.makeFile(path + QStringLiteral("/x"));
        tree.fileSystem()->failOperation(Fault::removeItem, deleted, EACCES);
        tree.fileSystem()->failOperation(Fault::trashItem, trashed, EACCES);
        // The log entry fails with EPERM instead of EACCES. Both count as write-permission errors,
        // as the last test in this file checks.
        tree.fileSystem()->failOperation(Fault::removeItem, logEntry, EPERM);
        tree.fileSystem()->failOperation(Fault::removeItem, oldFolder, EACCES);
        elevator->script({answer}, answer);

        // The log entry is not listed anywhere. The cleaner meets it while emptying
        // ~/Library/Logs.
        const CleanResult result = cleanRows({makeRow(deleted, clean::DeletePaths{{deleted}}),
                                        makeRow(trashed, clean::TrashPaths{{trashed}}),
                                        makeRow(QStringLiteral("~/Library/Logs"), clean::DeleteDirectory{}),
                                        makeRow(oldFolder, clean::DeleteDirectoryTree{})});

        // One prompt serves the run; after a cancel nothing asks again and every path keeps the
        // error of its own first attempt.
        EXPECT_EQ(elevator->prompts().size(), 1);
        // When granted, every path is gone. The trashed folder arrives in the Trash with its
        // contents, and the Logs folder itself remains because DeleteDirectory only empties it.
        if (answer == Kind::granted) {
            EXPECT_TRUE(result.failures.empty());
            for (const QString& path : {deleted, trashed, logEntry, oldFolder})
                EXPECT_FALSE(exists(path)) << path.toStdString();
            EXPECT_TRUE(exists(QStringLiteral("~/.Trash/com.example.b/x")));
            EXPECT_TRUE(exists(QStringLiteral("~/Library/Logs")));
        } else {
            // When cancelled, each failure carries the file-system error of that path's first
            // attempt, in row order.
            const std::vector<CleanFailure> expected{
                failureOf(removeError(deleted), deleted, CleanAction::remove), failureOf(trashError(trashed), trashed, CleanAction::moveToTrash),
                failureOf(removeError(logEntry), logEntry, CleanAction::remove), failureOf(removeError(oldFolder), oldFolder, CleanAction::remove)};
            EXPECT_EQ(result.failures, expected);
            for (const QString& path : {deleted, trashed, logEntry, oldFolder})
                EXPECT_TRUE(exists(path + QStringLiteral("/x"))) << path.toStdString();
        }
    }
}

// The helper's status (systemctl, the user's groups) is read once per run, however many
// protected paths the run retries.
TEST_F(CleanerTest, TheHelpersStatusIsReadOncePerRun)
{
    FakeSystemd systemd;
    systemd.setUp();
    const std::shared_ptr<const ServiceRegistry> systemdRegistry = systemd.registry();
    ASSERT_EQ(systemdRegistry->registerService(), std::nullopt);
    ASSERT_EQ(systemdRegistry->status(), ServiceStatus::enabled);
    // The record of calls made during setup is discarded, so the count below sees only the
    // cleaner's run.
    QFile::remove(systemd.calls());
    Services services = *Context::current();
    services.serviceRegistry = systemdRegistry;
    scope.reset();
    scope.emplace(std::move(services));
    // The daemon accepts every request and demands the password check before acting.
    FakeHelperDaemon daemon(socketPath(), [](const protocol::Request&) { return protocol::Reply{true, std::nullopt}; },
                            FakeHelperDaemon::passwordCheck());

    std::vector<CategoryItem> rows;
    // Five rows alternate between delete and trash, and every one of them fails with EACCES on the
    // first attempt.
    for (int i = 0; i < 5; ++i) {
        const QString path = QStringLiteral("/Users/tester/Library/Caches/com.example.%1").arg(i);
        tree.makeFile(path + QStringLiteral("/x"));
        tree.fileSystem()->failOperation(i % 2 == 0 ? Fault::removeItem : Fault::trashItem, path, EACCES);
        rows.push_back(makeRow(path, i % 2 == 0 ? CleanType{clean::DeletePaths{{path}}} : CleanType{clean::TrashPaths{{path}}}));
    }
    const CleanResult result = cleanRows(rows);
    EXPECT_TRUE(result.failures.empty());
    // Seven requests: one per path, one password check, and the first path's request sent again
    // after that check.
    EXPECT_EQ(daemon.requests().size(), 7u); // five paths, the first again after the one check

    QFile calls(systemd.calls());
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    // trimmed() drops the final newline, so split() does not add an empty line to the count.
    const QList<QByteArray> lines = calls.readAll().trimmed().split('\n');
    EXPECT_EQ(lines.size(), 1);
    // The single call asks systemctl whether the helper's socket unit is enabled.
    EXPECT_EQ(lines.front(), QByteArray("is-enabled ") + FakeSystemd::unitName.toUtf8() + ".socket");
}

// A protected path that fails because the password check was not passed, or because nothing here
// can ask for administrator rights, says so instead of repeating its own permission error.
TEST_F(CleanerTest, ProtectedPathsSayWhyThePrivilegedRouteCouldNotServe)
{
    // Both paths are under /Library, outside the home folder, so a permission error there goes to
    // the privileged route.
    const QString deleted = QStringLiteral("/Library/Caches/com.example.a");
    const QString trashed = QStringLiteral("/Library/Caches/com.example.b");
    struct Case {
        const char* name;
        bool helperEnabled;
        ElevationStatus elevation;
        long code;
        QString text;
    };
    // Two cases. In the first, the helper is enabled but the password check gets a wrong answer,
    // giving notAccepted. In the second, the helper is not registered and the elevator reports
    // missing, giving elevationMissing.
    const std::vector<Case> cases{
        {"password not accepted", true, Kind::failed, PrivilegedAccessError::notAccepted,
         QStringLiteral("The password was not accepted.")},
        {"no pkexec", false, Kind::missing, PrivilegedAccessError::elevationMissing,
         QStringLiteral("Administrator rights need polkit's pkexec, which is not installed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.fileSystem()->clearFaults();
        for (const QString& path : {deleted, trashed})
            tree.makeFile(path + QStringLiteral("/x"));
        tree.fileSystem()->failOperation(Fault::removeItem, deleted, EACCES);
        tree.fileSystem()->failOperation(Fault::trashItem, trashed, EACCES);
        // The registry status decides per case whether the helper counts as enabled. The elevator
        // is scripted with no answers and only the case's status.
        registry->current = c.helperEnabled ? ServiceStatus::enabled : ServiceStatus::notRegistered;
        elevator->script({}, c.elevation);
        // The owner answers the password check with text the daemon's check does not accept.
        owner->setAnswer(QStringLiteral("wrong horse"));
        FakeHelperDaemon daemon(socketPath(), [](const protocol::Request&) { return protocol::Reply{true, std::nullopt}; },
                                FakeHelperDaemon::passwordCheck());

        const CleanResult result = cleanRows({makeRow(deleted, clean::DeletePaths{{deleted}}),
                                              makeRow(trashed, clean::TrashPaths{{trashed}})});
        // Reason and cause both hold the explanation text, in the privileged-access domain, with
        // the action each row attempted.
        const std::vector<CleanFailure> expected{
            CleanFailure{deleted, privilegedAccessErrorDomain, c.code, c.text, CleanAction::remove, c.text},
            CleanFailure{trashed, privilegedAccessErrorDomain, c.code, c.text, CleanAction::moveToTrash, c.text}};
        EXPECT_EQ(result.failures, expected);
        for (const QString& path : {deleted, trashed})
            EXPECT_TRUE(exists(path + QStringLiteral("/x"))) << path.toStdString();
    }
}

// A protected path that the daemon or the runner tried as root and failed says why in the root
// side's own words; one it failed without a word keeps its own first error.
TEST_F(CleanerTest, AFailureAsRootSaysWhyInTheRootSidesWords)
{
    const QString deleted = QStringLiteral("/Library/Caches/com.example.a");
    const QString trashed = QStringLiteral("/Library/Caches/com.example.b");
    // The daemon's failure message for the first case. It already ends with a full stop, which
    // matters for the sentence check below.
    const QString mounted = QStringLiteral("Another file system is mounted at /Library/Caches/com.example.a/mnt; "
                                           "nothing on it was removed.");
    struct Case {
        const char* name;
        bool helperEnabled;
        std::optional<std::string> daemonReply; // the daemon's failure message
        QString cause;                          // empty: the path's own first error
    };
    // An empty reply string from the daemon counts as no words, so the path keeps its own first
    // error. The runner case disables the helper, so the refusal comes from the root runner
    // instead of the daemon.
    const std::vector<Case> cases{
        {"the daemon's words", true, mounted.toStdString(), mounted},
        {"the daemon without words", true, std::string(), QString()},
        {"the runner's words", false, std::nullopt, QStringLiteral("refused by the test")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.fileSystem()->clearFaults();
        for (const QString& path : {deleted, trashed})
            tree.makeFile(path + QStringLiteral("/x"));
        tree.fileSystem()->failOperation(Fault::removeItem, deleted, EACCES);
        tree.fileSystem()->failOperation(Fault::trashItem, trashed, EACCES);
        // The helper's status selects the route: the daemon when enabled, the runner otherwise.
        registry->current = c.helperEnabled ? ServiceStatus::enabled : ServiceStatus::notRegistered;
        elevator->script({}, Kind::granted);
        // Every command the root runner gets is refused, which yields the "refused by the test"
        // cause.
        refuseCommand = [](const std::vector<std::string>&) { return true; };
        // The daemon answers every request with failure, carrying the case's message (nullopt,
        // empty or the mount text).
        FakeHelperDaemon daemon(socketPath(), [&c](const protocol::Request&) {
            return protocol::Reply{false, c.daemonReply};
        });

        const CleanResult result = cleanRows({makeRow(deleted, clean::DeletePaths{{deleted}}),
                                              makeRow(trashed, clean::TrashPaths{{trashed}})});

        std::vector<CleanFailure> expected;
        // With no cause, the expected failures are the original permission errors. Otherwise each
        // path gets refusedAsRoot with the root side's text as both reason and cause.
        if (c.cause.isEmpty()) {
            expected = {failureOf(removeError(deleted), deleted, CleanAction::remove),
                        failureOf(trashError(trashed), trashed, CleanAction::moveToTrash)};
        } else {
            for (const auto& [path, action] : {std::pair{deleted, CleanAction::remove}, std::pair{trashed, CleanAction::moveToTrash}})
                expected.push_back(CleanFailure{path, privilegedAccessErrorDomain, PrivilegedAccessError::refusedAsRoot,
                                                c.cause, action, c.cause});
        }
        EXPECT_EQ(result.failures, expected);
        // sentence() reads "Could not remove “name” from parent: why" and adds a full stop only
        // when `why` lacks one. The mount message keeps its own, while "permission denied", the
        // wording for the first error, gets one.
        const QString why = c.cause.isEmpty() ? QStringLiteral("permission denied") : c.cause;
        EXPECT_EQ(result.failures.front().sentence().toStdString(),
                  ("Could not remove “com.example.a” from /Library/Caches: " + why + (why.endsWith(u'.') ? "" : "."))
                      .toStdString());
        for (const QString& path : {deleted, trashed})
            EXPECT_TRUE(exists(path + QStringLiteral("/x"))) << path.toStdString();
    }
}

// A path reached through a symbolic link never goes to the privileged route, even when the final
// target sits in a protected place.
TEST_F(CleanerTest, NothingBehindALinkedFolderIsRetriedWithRootRights)
{
    // "~/Library/Logs" leads into the system's logs; "/var" is the system's own link.
    tree.makeFile(QStringLiteral("/private/var/log/system.log"));
    tree.makeFile(QStringLiteral("/private/var/tmp/install.log"));
    tree.makeSymlink(QStringLiteral("~/Library/Logs"), QStringLiteral("/private/var/log"));
    // The target is relative, so "/var" resolves to /private/var from the root.
    tree.makeSymlink(QStringLiteral("/var"), QStringLiteral("private/var"));
    const QString throughHome = QStringLiteral("/Users/tester/Library/Logs/system.log");
    const QString throughVar = QStringLiteral("/var/tmp/install.log");
    // Faults are set on the paths as written through the links, since those are the paths the
    // cleaner uses.
    tree.fileSystem()->failOperation(Fault::removeItem, throughHome, EACCES);
    tree.fileSystem()->failOperation(Fault::removeItem, throughVar, EACCES);
    // The elevator would grant rights, so the absence of prompts below comes from the cleaner, not
    // from a refusal.
    elevator->script({}, Kind::granted);

    // The first row empties ~/Library/Logs through its link. The second lists a file by a path
    // that runs through /var.
    const CleanResult result = cleanRows({makeRow(QStringLiteral("~/Library/Logs"), clean::DeleteDirectory{}),
                                    makeRow(throughVar, clean::DeletePaths{{throughVar}})});

    // The emptying itself follows the link with the user's own rights.
    const std::vector<CleanFailure> expected{failureOf(removeError(throughHome), throughHome, CleanAction::remove),
                                             failureOf(removeError(throughVar), throughVar, CleanAction::remove)};
    EXPECT_EQ(result.failures, expected);
    // Not even one prompt: both permission errors are reported as they stand.
    EXPECT_TRUE(elevator->prompts().isEmpty());
    EXPECT_TRUE(exists(QStringLiteral("/private/var/log/system.log")));
    EXPECT_TRUE(exists(QStringLiteral("/private/var/tmp/install.log")));
}

// ---- Folders that hold the home folder ----------------------------------------------------------

TEST_F(CleanerTest, FoldersThatHoldTheHomeFolderAreNeverEmptiedOrRemoved)
{
    // Three links: .cache points to the home folder by absolute path. .config's relative "../.."
    // resolves from /Users/tester to the root. RootLink points to the root directly.
    tree.makeSymlink(QStringLiteral("~/.cache"), QStringLiteral("/Users/tester"));
    tree.makeSymlink(QStringLiteral("~/.config"), QStringLiteral("../.."));
    tree.makeSymlink(QStringLiteral("~/RootLink"), QStringLiteral("/"));
    struct Case {
        const char* name;
        CategoryItem row;
        QString refused;
    };
    // The refused path is reported as the row or list wrote it, unresolved. For example,
    // "~/Library/.." is reported as /Users/tester/Library/.., and "~" as /Users/tester.
    const std::vector<Case> cases{
        {"the home folder's group rule", makeRow(QStringLiteral("~"), clean::DeleteDirectory{}), QStringLiteral("/Users/tester")},
        {"the root", makeRow(QStringLiteral("/"), clean::DeleteDirectory{}), QStringLiteral("/")},
        {"the home folder written another way", makeRow(QStringLiteral("~/Library/.."), clean::DeleteDirectory{}),
         QStringLiteral("/Users/tester/Library/..")},
        {"a folder above the home folder", makeRow(QStringLiteral("/Users"), clean::DeleteDirectoryTree{}), QStringLiteral("/Users")},
        {"a cache folder linked to the home folder", makeRow(QStringLiteral("~/.cache"), clean::DeleteDirectory{}),
         QStringLiteral("/Users/tester/.cache")},
        {"a folder linked to the root", makeRow(QStringLiteral("~/.config"), clean::DeleteDirectory{}),
         QStringLiteral("/Users/tester/.config")},
        {"a path list naming the home folder",
         makeRow(QStringLiteral("~/Documents"), clean::DeletePaths{{QStringLiteral("/Users/tester/Documents"), QStringLiteral("/Users/tester/")}}),
         QStringLiteral("/Users/tester/")},
        {"a path reaching above the home folder through a link",
         makeRow(QStringLiteral("~/RootLink/Users"), clean::TrashPaths{{QStringLiteral("/Users/tester/RootLink/Users")}}),
         QStringLiteral("/Users/tester/RootLink/Users")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kept file is made again on every pass, so a case that emptied the home folder would
        // show up as its contents missing.
        tree.makeFileWithContents(QStringLiteral("~/Documents/keep.txt"), "keep");
        // Each refusal says what it would not do: empty, remove or move to the Trash.
        const CleanAction action = std::visit(
            [](const auto& type) {
                using Type = std::decay_t<decltype(type)>;
                // Emptying a folder reports empty, trashing reports moveToTrash, and DeletePaths
                // and DeleteDirectoryTree report remove.
                if constexpr (std::is_same_v<Type, clean::DeleteDirectory>)
                    return CleanAction::empty;
                else if constexpr (std::is_same_v<Type, clean::TrashPaths>)
                    return CleanAction::moveToTrash;
                else
                    return CleanAction::remove;
            },
            c.row.rule->cleanType);

        // Each row is cleaned on its own, so one case's refusal cannot hide another's.
        const CleanResult result = cleanRows({c.row});

        // A single refusal with code 1 and the protected-folder text.
        EXPECT_EQ(result.failures, (std::vector<CleanFailure>{refusal(c.refused, action, 1, protectedFolderText)}));
        EXPECT_EQ(contents(QStringLiteral("~/Documents/keep.txt")), "keep");
        // The link itself survives too, because the refusal stops the whole row.
        EXPECT_TRUE(exists(QStringLiteral("~/.cache")));
    }

    // A link to the home folder is an item of its own: removing it leaves the home folder alone.
    EXPECT_TRUE(cleanRows({makeRow(QStringLiteral("~/.cache"), clean::DeletePaths{{QStringLiteral("/Users/tester/.cache")}})})
                    .failures.empty());
    // Removing the link as a listed item deletes only the link, and the home folder's contents
    // stay.
    EXPECT_FALSE(exists(QStringLiteral("~/.cache")));
    EXPECT_EQ(contents(QStringLiteral("~/Documents/keep.txt")), "keep");
}

// ---- Folders ------------------------------------------------------------------------------------

TEST_F(CleanerTest, EmptyingAFolderRemovesEveryEntryAndKeepsTheFolder)
{
    // The folder holds a hidden file, a nested subfolder and a link into Documents. stuck.log
    // fails with EIO, which is not a permission error.
    tree.makeFile(QStringLiteral("~/Library/Logs/a.log"), 3000);
    tree.makeFile(QStringLiteral("~/Library/Logs/.hidden"));
    tree.makeFile(QStringLiteral("~/Library/Logs/stuck.log"));
    tree.makeFile(QStringLiteral("~/Library/Logs/Reports/deep/z.crash"));
    tree.makeFileWithContents(QStringLiteral("~/Documents/keep.txt"), "keep");
    tree.makeSymlink(QStringLiteral("~/Library/Logs/documents"), QStringLiteral("/Users/tester/Documents"));
    const QString stuck = QStringLiteral("/Users/tester/Library/Logs/stuck.log");
    tree.fileSystem()->failOperation(Fault::removeItem, stuck, EIO);

    // The second row names a folder that does not exist. Emptying a missing folder produces no
    // failure.
    const CleanResult result = cleanRows({makeRow(QStringLiteral("~/Library/Logs"), clean::DeleteDirectory{}),
                                    makeRow(QStringLiteral("~/Library/Missing"), clean::DeleteDirectory{})});

    EXPECT_EQ(result.failures, std::vector<CleanFailure>{failureOf(removeError(stuck), stuck, CleanAction::remove)});
    // Only the file that failed remains: the hidden file and the nested folder are gone, and the
    // link was removed without following it, which the Documents check confirms.
    EXPECT_EQ(tree.fileSystem()->listDirectory(tree.logical(QStringLiteral("~/Library/Logs"))).valueOr(QStringList{}),
              QStringList{QStringLiteral("stuck.log")});
    EXPECT_EQ(contents(QStringLiteral("~/Documents/keep.txt")), "keep");
}

TEST_F(CleanerTest, AFolderThatExistsButCannotBeListedIsAFailure)
{
    // The folder exists but cannot be listed. The expected error is captured by listing it again
    // while the fault is set.
    tree.makeFile(QStringLiteral("~/Library/Saved Application State/com.example.savedState/window.data"));
    const QString folder = QStringLiteral("/Users/tester/Library/Saved Application State");
    tree.fileSystem()->failOperation(Fault::listDirectory, folder, EACCES);
    const PlatformError listingError = tree.fileSystem()->listDirectory(folder).error();

    const CleanResult result = cleanRows({makeRow(QStringLiteral("~/Library/Saved Application State"), clean::DeleteDirectory{})});

    // The folder itself was to be emptied, not removed.
    EXPECT_EQ(result.failures, std::vector<CleanFailure>{failureOf(listingError, folder, CleanAction::empty)});
    // Nothing inside was touched, because the entries could not be found without a listing.
    EXPECT_TRUE(exists(folder + QStringLiteral("/com.example.savedState/window.data")));
}

TEST_F(CleanerTest, RemovingAFolderTreeReportsAFolderThatIsGone)
{
    // The second folder is never made. Unlike emptying, removing a folder tree that is missing
    // counts as a failure.
    tree.makeFile(QStringLiteral("~/Library/Containers/com.old.app/Data/x"), 100);
    const QString gone = QStringLiteral("/Users/tester/Library/Containers/com.gone.app");

    const CleanResult result = cleanRows({makeRow(QStringLiteral("~/Library/Containers/com.old.app"), clean::DeleteDirectoryTree{}),
                                    makeRow(QStringLiteral("~/Library/Containers/com.gone.app"), clean::DeleteDirectoryTree{})});

    // Only the missing tree fails, with Cocoa's no-such-file code. The existing tree is removed
    // while its parent stays.
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].path, gone);
    EXPECT_EQ(result.failures[0].domain, ErrorDomain::cocoa);
    EXPECT_EQ(result.failures[0].code, CocoaError::fileNoSuchFile);
    EXPECT_FALSE(exists(QStringLiteral("~/Library/Containers/com.old.app")));
    EXPECT_TRUE(exists(QStringLiteral("~/Library/Containers")));
}

// ---- Commands -----------------------------------------------------------------------------------

TEST_F(CleanerTest, CommandsReportTheirStatusSignalOrLaunchError)
{
    // Each case supplies the body of a shell script that stands in for the tool. An empty body
    // means the tool is not installed at all.
    struct Case {
        const char* name;
        QByteArray body; // empty: no program at all
        std::optional<CleanFailure> expected;
    };
    const QString row = QStringLiteral("~/Library/Developer/CoreSimulator/Devices/ABC");
    const QString tool = QStringLiteral("/usr/bin/xcrun");
    // Exit 0 is success. Exit 3 gives a Process failure with code 3. A kill by SIGKILL gives code
    // SIGKILL with "status 9" in its text. The missing tool is checked separately below.
    const std::vector<Case> cases{
        {"success", "exit 0", std::nullopt},
        {"status 3", "exit 3", statedFailure(row, CleanAction::clean, QStringLiteral("Process"), 3, QStringLiteral("/usr/bin/xcrun exited with status 3"))},
        {"killed", "kill -9 $$", statedFailure(row, CleanAction::clean, QStringLiteral("Process"), SIGKILL, QStringLiteral("/usr/bin/xcrun exited with status 9"))},
        {"missing", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's tool and its argument record are deleted. Removing files that are
        // already gone does no harm here.
        tree.fileSystem()->removeItem(tool);
        tree.fileSystem()->removeItem(tool + QStringLiteral(".arguments"));
        if (!c.body.isEmpty()) {
            // The script writes each argument on its own line to "<tool>.arguments" and then runs
            // the case's body.
            tree.makeFileWithContents(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arguments\"\n" + c.body + "\n");
            setMode(tree.hostPath(tool), 0755);
        }

        // The third argument contains a space, a semicolon and "$(x)". It must reach the tool as
        // one unexpanded argument.
        const CleanResult result = cleanRows({makeRow(row, clean::RunCommand{tool, {QStringLiteral("simctl"), QStringLiteral("delete"), QStringLiteral("A B;$(x)")}})});

        // With no program to launch, the row fails with Cocoa's no-such-file code under the row's
        // own path.
        if (c.body.isEmpty()) {
            ASSERT_EQ(result.failures.size(), 1u);
            EXPECT_EQ(result.failures[0].path, row);
            EXPECT_EQ(result.failures[0].domain, ErrorDomain::cocoa);
            EXPECT_EQ(result.failures[0].code, CocoaError::fileNoSuchFile);
            continue;
        }
        EXPECT_EQ(result.failures, c.expected ? std::vector<CleanFailure>{*c.expected} : std::vector<CleanFailure>{});
        // Exactly the three arguments, one per line, as they were given.
        EXPECT_EQ(contents(tool + QStringLiteral(".arguments")), "simctl\ndelete\nA B;$(x)\n");
    }
}

// ---- Diagnostic logs ----------------------------------------------------------------------------

TEST_F(CleanerTest, TheSummaryHoldsTheLastSuccessfulErase)
{
    // An enabled helper sends the erase through the daemon and its password check.
    registry->current = ServiceStatus::enabled;
    const QString first = QStringLiteral("/private/var/db/diagnostics/Persist/0001.tracev3");
    const QString second = QStringLiteral("/private/var/db/diagnostics/Special/0002.tracev3");
    tree.makeFile(first, 40000);
    tree.makeFile(second, 20000);
    // Sizes are allocated bytes, the figure the summary is compared against.
    const qint64 secondSize = tree.allocatedBytes(second);
    const qint64 bothSizes = tree.allocatedBytes(first) + secondSize;
    // Each erase removes one more file.
    FakeHelperDaemon daemon(socketPath(), [&](const protocol::Request&) {
        // The daemon's erase stands in for the real one: each request removes the next remaining
        // file, first then second.
        const QString next = exists(first) ? first : second;
        tree.fileSystem()->removeItem(next);
        return protocol::Reply{true, std::nullopt};
    }, FakeHelperDaemon::passwordCheck());
    const CategoryItem erase = makeRow(QStringLiteral("/private/var/db/diagnostics"), clean::EraseDiagnosticLogs{});
    // A copy with a new id, so the cleaner treats it as a second, separate erase row.
    CategoryItem eraseAgain = erase;
    eraseAgain.id = QUuid::createUuid();

    const CleanResult twice = cleanRows({erase, eraseAgain});
    EXPECT_TRUE(twice.failures.empty());
    // The summary is the second erase's figure alone, not the total across both erases, which the
    // next check shows would be larger.
    EXPECT_EQ(twice.diagnosticLogCleanupSummary, (DiagnosticLogCleanupSummary{secondSize, 0}));
    EXPECT_GT(bothSizes, secondSize);

    // A cancelled password check fails the erase and leaves no summary.
    owner->setAnswer(std::nullopt);
    const CleanResult cancelled = cleanRows({erase});
    ASSERT_EQ(cancelled.failures.size(), 1u);
    EXPECT_EQ(cancelled.failures[0].path, QStringLiteral("/private/var/db/diagnostics"));
    EXPECT_EQ(cancelled.failures[0].domain, ErrorDomain::cocoa);
    EXPECT_EQ(cancelled.failures[0].code, userCancelledErrorCode);
    EXPECT_EQ(cancelled.diagnosticLogCleanupSummary, std::nullopt);
}

// ---- Measuring again ----------------------------------------------------------------------------

TEST_F(CleanerTest, MeasuringAgainSumsGroupsAndMeasuresOnlyCleanedLeaves)
{
    // The stuck file cannot be removed, so its allocated size is all that should remain of the npm
    // folder.
    tree.makeFile(QStringLiteral("~/.npm/_cacache/index"), 8000);
    tree.makeFile(QStringLiteral("~/.npm/_cacache/stuck"), 4000);
    tree.makeFile(QStringLiteral("~/.gradle/caches/x"), 8000);
    tree.makeFile(QStringLiteral("~/Library/Caches/y"), 8000);
    tree.fileSystem()->failOperation(Fault::removeItem, QStringLiteral("/Users/tester/.npm/_cacache/stuck"), EIO);
    const qint64 stuckSize = tree.allocatedBytes(QStringLiteral("~/.npm/_cacache/stuck"));

    CategoryItem npm = makeRow(QStringLiteral("~/.npm/_cacache"), clean::DeleteDirectory{});
    CategoryItem gradle = makeRow(QStringLiteral("~/.gradle/caches"), clean::DeleteDirectoryTree{});
    CategoryItem untouched = makeRow(QStringLiteral("~/Library/Caches"), clean::DeleteDirectory{});
    // This row is never cleaned, so its stale size and text must come back exactly as they were
    // given.
    untouched.sizeBytes = 123456;
    untouched.sizeString = QStringLiteral("stale");
    // This row names the same folder as `untouched` but has an empty children list, so it is
    // treated as a leaf and is cleaned.
    CategoryItem emptyGroup = makeRow(QStringLiteral("~/Library/Caches"), clean::DeleteDirectory{});
    emptyGroup.children = std::vector<CategoryItem>{};
    // Stale figures (99, "old") make any missing re-measure visible.
    for (CategoryItem* row : {&npm, &gradle, &emptyGroup}) {
        row->sizeBytes = 99;
        row->sizeString = QStringLiteral("old");
    }
    // The group holds the two stale children, with their sum of 198 as its own size.
    CategoryItem group = makeGroup(QStringLiteral("~"), {npm, gradle});
    group.sizeBytes = 198;
    group.sizeString = formatByteCount(198);
    const std::vector<CategoryItem> categories{group, untouched, emptyGroup};

    // With nothing to clean, the categories come back unchanged and there are no failures.
    const CleanResult nothing = cleaner().clean({}, categories);
    EXPECT_EQ(nothing.categories, categories);
    EXPECT_TRUE(nothing.failures.empty());

    // The group itself is not listed, only its children. It is re-summed from them.
    const CleanResult result = cleaner().clean({npm, gradle, emptyGroup}, categories);

    ASSERT_EQ(result.categories.size(), 3u);
    const CategoryItem& measured = result.categories[0];
    ASSERT_TRUE(measured.children && measured.children->size() == 2);
    // npm keeps only the stuck file, so its size is stuckSize. gradle's tree is gone, so its size
    // is 0 with an empty size string, not a formatted zero.
    EXPECT_EQ((*measured.children)[0].sizeBytes, stuckSize);
    EXPECT_EQ((*measured.children)[0].sizeString, formatByteCount(stuckSize));
    EXPECT_EQ((*measured.children)[1].sizeBytes, 0);
    EXPECT_EQ((*measured.children)[1].sizeString, QString());
    // The group's size is the sum of its children: stuckSize + 0.
    EXPECT_EQ(measured.sizeBytes, stuckSize);
    EXPECT_EQ(measured.sizeString, formatByteCount(stuckSize));
    // untouched shares a folder with emptyGroup, yet it keeps its stale 123456, because only rows
    // that were cleaned are measured again.
    EXPECT_EQ(result.categories[1], untouched);
    // An empty list of children is a leaf: measured from its own (now empty) folder.
    EXPECT_EQ(result.categories[2].sizeBytes, 0);
    // emptyGroup's own cleaning emptied ~/Library/Caches, y included, so it measures 0.
    EXPECT_EQ(result.categories[2].sizeString, QString());
}

// After an uninstall that failed, an application row is measured as the scan measures it: the
// union of its details, so a bundle inside the application's own folder, or a cask's link into
// its version folder, counts once. An application row nothing was cleaned of keeps its sizes.
TEST_F(CleanerTest, AnApplicationRowMeasuredAgainIsTheUnionOfItsDetails)
{
    struct Case {
        const char* name;
        QString bundle;
        // For the cask, the link at /Applications/Bar.app resolves into the bar folder of the
        // Caskroom. That folder therefore holds the bundle just as /Applications/Foo holds
        // Foo.app.
        QString holdingFolder; // the related folder that holds the bundle, as the link resolves
    };
    const std::vector<Case> cases{
        {"in its own folder", QStringLiteral("/Applications/Foo/Foo.app"), QStringLiteral("/Applications/Foo")},
        {"a cask", QStringLiteral("/Applications/Bar.app"), QStringLiteral("/opt/homebrew/Caskroom/bar")},
    };
    tree.makeBundle(QStringLiteral("/Applications/Foo/Foo.app"), {}, 20000);
    tree.makeFile(QStringLiteral("/Applications/Foo/Resources/extra"), 8000);
    tree.makeBundle(QStringLiteral("/opt/homebrew/Caskroom/bar/1.0/Bar.app"), {}, 30000);
    tree.makeSymlink(QStringLiteral("/Applications/Bar.app"), QStringLiteral("/opt/homebrew/Caskroom/bar/1.0/Bar.app"));
    std::vector<CategoryItem> scanned;
    for (const Case& c : cases) {
        // The scan's measure of each application row must equal its holding folder counted once,
        // and be less than the plain sum of its details, which counts the bundle twice.
        scanned.push_back(FileSystemScanner::remeasureApplicationItem(makeApplicationRow(c.bundle, {c.holdingFolder})));
        ASSERT_EQ(scanned.back().sizeBytes, allocatedSize(c.holdingFolder, true)) << c.name;
        ASSERT_LT(scanned.back().sizeBytes, totalSize(*scanned.back().children)) << c.name;
    }

    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        tree.fileSystem()->clearFaults();
        // The bundle's trash fails, so nothing of the row is removed, yet the row is still
        // measured again.
        tree.fileSystem()->failOperation(Fault::trashItem, c.bundle, EIO);

        // Only one row is cleaned, but both rows are passed as categories.
        const CleanResult result = cleaner().clean({scanned[index]}, scanned);

        EXPECT_EQ(result.failures, std::vector<CleanFailure>{failureOf(trashError(c.bundle), c.bundle, CleanAction::moveToTrash)});
        ASSERT_EQ(result.categories.size(), cases.size());
        // The measured size matches the scan's union figure rather than the sum of the details.
        EXPECT_EQ(result.categories[index].sizeBytes, scanned[index].sizeBytes);
        EXPECT_EQ(result.categories[index].sizeString, scanned[index].sizeString);
        // The row that was not cleaned is returned unchanged. 1 - index picks it because there are
        // exactly two cases.
        EXPECT_EQ(result.categories[1 - index], scanned[1 - index]);
    }
}

// ---- Chrome -------------------------------------------------------------------------------------

TEST_F(CleanerTest, ChromeIsQuitBeforeItsDataFolderIsCleaned)
{
    using Application = FakeRunningApplications::Application;
    struct Case {
        const char* name;
        bool installed;
        std::optional<Application> running;
        bool cleansChrome;
    };
    // A default Application quits when asked. The last one ignores both the request and a forced
    // quit, so Chrome's data folder is left as it is.
    const std::vector<Case> cases{
        {"not installed", false, std::nullopt, true},
        {"installed, not running", true, std::nullopt, true},
        {"running, quits", true, Application{}, true},
        {"running, will not quit", true, Application{.whenAsked = Answer::ignores, .whenForced = Answer::ignores}, false},
    };
    const QString chrome = QStringLiteral("/Applications/Google Chrome.app");
    const QString cache = QStringLiteral("~/Library/Application Support/Google/Chrome/Default/Cache");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Chrome's bundle from the previous case is removed and the fake applications are
        // replaced, so no process or request record carries over.
        tree.fileSystem()->removeItem(chrome);
        applications = std::make_shared<FakeRunningApplications>();
        installCleanerServices();
        if (c.installed)
            tree.makeBundle(chrome, {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.google.Chrome")}});
        std::optional<qint32> pid;
        if (c.running)
            pid = launch(chrome, *c.running);
        tree.makeFile(cache + QStringLiteral("/data_1"), 5000);
        tree.makeFile(QStringLiteral("~/Library/Caches/com.example/x"), 5000);
        CategoryItem chromeCache = makeRow(cache, clean::DeleteDirectory{});
        // A stale size that the refused case must return unchanged.
        chromeCache.sizeBytes = 77;
        CategoryItem otherCache = makeRow(QStringLiteral("~/Library/Caches"), clean::DeleteDirectory{});
        // The other cache comes first and is cleaned in every case, whatever happens with Chrome.
        const std::vector<CategoryItem> rows{otherCache, chromeCache};

        const CleanResult result = cleaner().clean(rows, rows);

        EXPECT_FALSE(exists(QStringLiteral("~/Library/Caches/com.example")));
        // The other cache is measured again to 0 in every case.
        EXPECT_EQ(result.categories[0].sizeBytes, 0);
        EXPECT_EQ(exists(cache + QStringLiteral("/data_1")), !c.cleansChrome);
        if (c.cleansChrome) {
            EXPECT_TRUE(result.failures.empty());
            EXPECT_EQ(result.categories[1].sizeBytes, 0);
        } else {
            // The refusal is reported on Chrome's bundle with the clean action, code 2 and the
            // could-not-quit text.
            EXPECT_EQ(result.failures, (std::vector<CleanFailure>{refusal(chrome, CleanAction::clean, 2, couldNotQuitText)}));
            // Without a quit, Chrome's row is neither cleaned nor measured again, and it keeps its
            // size of 77.
            EXPECT_EQ(result.categories[1], chromeCache);
        }
        // Quit requests are sent only when an instance was running.
        EXPECT_EQ(applications->requests().empty(), !pid);
    }
}

// ---- The write-permission test ------------------------------------------------------------------

TEST(CleanerWritePermission, OnlyTheWritePermissionCodesQualify)
{
    // A POSIX EACCES attached beneath another error. The last case shows that only the outer error
    // is judged.
    const auto posixUnderneath = std::make_shared<const PlatformError>(PlatformError{ErrorDomain::posix, EACCES, {}, nullptr});
    struct Case {
        PlatformError error;
        bool expected;
    };
    // Cocoa's write-no-permission code, POSIX EACCES and POSIX EPERM qualify. A read-permission
    // error, ENOENT, the write code under another domain and a wrapped permission error do not.
    const std::vector<Case> cases{
        {{ErrorDomain::cocoa, CocoaError::fileWriteNoPermission, {}, nullptr}, true},
        {{ErrorDomain::posix, EACCES, {}, nullptr}, true},
        {{ErrorDomain::posix, EPERM, {}, nullptr}, true},
        {{ErrorDomain::cocoa, CocoaError::fileReadNoPermission, {}, nullptr}, false},
        {{ErrorDomain::posix, ENOENT, {}, nullptr}, false},
        {{QStringLiteral("Process"), CocoaError::fileWriteNoPermission, {}, nullptr}, false},
        {{ErrorDomain::cocoa, CocoaError::fileNoSuchFile, {}, posixUnderneath}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.domain.toStdString() + " " + std::to_string(c.error.code));
        // Called on the class without a Cleaner instance.
        EXPECT_EQ(Cleaner::isWritePermissionError(c.error), c.expected);
    }
}

} // namespace
} // namespace sw::test
