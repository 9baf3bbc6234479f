#include "PrivilegedFixture.h"

#include "cleaning/ElevatedRunnerProgram.h"
#include "support/PrivateMounts.h"
#include "support/SameUserReach.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace sw::test {
namespace {

using Command = std::vector<std::string>;

const elevated::Reply done{0, {}};
const elevated::Reply notAllowed{1, "Path is not allowed."};
const elevated::Reply commandNotAllowed{1, "Command is not allowed."};

// The runner's root side, acting as root inside the test's tree.
class ElevatedCommandsTest : public PrivilegedFixture {};

TEST_F(ElevatedCommandsTest, RemovesAndMovesAsTheDaemonDoes)
{
    tree.makeFile(QStringLiteral("/Library/Caches/com.example/a/b/c.db"), 100);
    tree.makeFile(QStringLiteral("/System/Library/Core/kernel"));
    tree.makeSymlink(QStringLiteral("/Library/Caches/system-link"), QStringLiteral("/System/Library/Core"));
    tree.makeFile(QStringLiteral("~/Documents/report.txt"));
    tree.makeFile(QStringLiteral("~/Documents/notes.txt"));

    EXPECT_EQ(run({"/bin/rm", "-rf", "--", "/Library/Caches/com.example"}), done);
    // A link is removed as the link; what it points to stays.
    EXPECT_EQ(run({"/bin/sh", "-c", "rm -rf -- '/Library/Caches/system-link'"}), done);
    EXPECT_EQ(run({"/bin/mv", "-n", "-T", "--", "/Users/tester/Documents/report.txt", "/Users/tester/.Trash/report.txt"}), done);
    EXPECT_EQ(run({"/bin/sh", "-c", "mv -n -T -- '/Users/tester/Documents/notes.txt' '/Users/tester/.Trash/notes.txt'"}), done);

    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/com.example")));
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/system-link")));
    EXPECT_TRUE(exists(QStringLiteral("/System/Library/Core/kernel")));
    EXPECT_TRUE(exists(QStringLiteral("~/.Trash/report.txt")));
    EXPECT_TRUE(exists(QStringLiteral("~/.Trash/notes.txt")));
}

TEST_F(ElevatedCommandsTest, RefusesWhatTheDaemonRefuses)
{
    tree.makeFile(QStringLiteral("/System/Library/Core/kernel"));
    tree.makeFile(QStringLiteral("~/Documents/report.txt"));
    tree.makeSymlink(QStringLiteral("/Library/Caches/system-link"), QStringLiteral("/System/Library"));
    const std::vector<Command> refused{
        {"/bin/rm", "-rf", "--", "/System/Library/Core"},
        {"/bin/rm", "-rf", "--", "/"},
        {"/bin/rm", "-rf", "--", "/Users"},
        {"/bin/rm", "-rf", "--", "Users/tester/Documents/report.txt"},
        {"/bin/rm", "-rf", "--", "/Users/tester/../../System/Library/Core"},
        // The parent resolves, through the link, to a protected place.
        {"/bin/rm", "-rf", "--", "/Library/Caches/system-link/Core"},
        {"/bin/sh", "-c", "rm -rf -- '/System/Library/Core'"},
        // A move only ever goes into a Trash folder.
        {"/bin/mv", "-n", "-T", "--", "/Users/tester/Documents/report.txt", "/Users/tester/report.txt"},
        {"/bin/mv", "-n", "-T", "--", "/System/Library/Core", "/Users/tester/.Trash/Core"},
    };
    for (const Command& command : refused) {
        SCOPED_TRACE(command.back());
        EXPECT_EQ(run(command), notAllowed);
    }
    EXPECT_TRUE(exists(QStringLiteral("/System/Library/Core/kernel")));
    EXPECT_TRUE(exists(QStringLiteral("~/Documents/report.txt")));
}

TEST_F(ElevatedCommandsTest, RefusesEveryOtherCommand)
{
    tree.makeFile(QStringLiteral("~/Documents/report.txt"));
    const std::string file = "/Users/tester/Documents/report.txt";
    const std::vector<Command> others{
        {},
        {"/bin/rm", "-rf", file},
        {"/bin/rm", "-r", "--", file},
        {"/bin/rm", "-rf", "--", file, file},
        {"/usr/bin/rm", "-rf", "--", file},
        {"rm", "-rf", "--", file},
        {"/bin/mv", "-f", "--", file, "/Users/tester/.Trash/report.txt"},
        {"/bin/mv", "-n", "--", file, "/Users/tester/.Trash/report.txt"},
        {"/bin/sh", "-c", "rm -rf -- '" + file + "'; id"},
        {"/bin/sh", "-c", "rm -rf -- " + file},
        {"/bin/sh", "-c", "rm -rf -- '" + file + "'", "extra"},
        {"/bin/sh", "-e", "rm -rf -- '" + file + "'"},
        {"/bin/bash", "-c", "rm -rf -- '" + file + "'"},
        {"/usr/bin/log", "erase", "--ttl"},
        {"register-helper-service", "--unit-folder=/tmp"},
    };
    for (const Command& command : others) {
        SCOPED_TRACE(command.empty() ? std::string("(empty)") : command.front());
        EXPECT_EQ(run(command), commandNotAllowed);
    }
    EXPECT_TRUE(exists(QStringLiteral("~/Documents/report.txt")));
}

TEST_F(ElevatedCommandsTest, NeverReplacesAnythingInTheTrash)
{
    tree.makeFileWithContents(QStringLiteral("~/.Trash/a.txt"), "earlier");
    tree.makeDirectory(QStringLiteral("~/.Trash/folder"));
    tree.makeFileWithContents(QStringLiteral("~/Documents/a.txt"), "later");
    const elevated::Reply exists{1, "File exists"};
    EXPECT_EQ(run({"/bin/mv", "-n", "-T", "--", "/Users/tester/Documents/a.txt", "/Users/tester/.Trash/a.txt"}), exists);
    EXPECT_EQ(run({"/bin/mv", "-n", "-T", "--", "/Users/tester/Documents/a.txt", "/Users/tester/.Trash/folder"}), exists);
    EXPECT_EQ(contents(QStringLiteral("~/.Trash/a.txt")), "earlier");
    EXPECT_EQ(contents(QStringLiteral("~/Documents/a.txt")), "later");
    EXPECT_FALSE(this->exists(QStringLiteral("~/.Trash/folder/a.txt")));
}

// The runner's removal never leaves its file system: a folder with another file system mounted
// below it fails naming the mount point, and what is mounted there stays. So does a move to
// another file system, which would have to copy and remove. The mounts live in a mount namespace
// of the test's own, which the tree's layer and the fixture's runner, opened before, do not see:
// this test opens a runner of its own and reads host paths.
TEST_F(ElevatedCommandsTest, RemovalStopsAtAMountPointAndLeavesWhatIsMountedThere)
{
    tree.makeDirectory(QStringLiteral("/Library/Caches/com.example/volume"));
    tree.makeFile(QStringLiteral("/Library/Caches/com.example/cache.db"));
    tree.makeDirectory(QStringLiteral("/Volumes/Other"));
    const std::string volume = tree.hostPath(QStringLiteral("/Library/Caches/com.example/volume")).toStdString();
    const std::string otherVolume = tree.hostPath(QStringLiteral("/Volumes/Other")).toStdString();
    std::string why;
    const std::unique_ptr<PrivateMounts> mounts = PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    if (!mounts->mountTmpfs(volume, why) || !mounts->mountTmpfs(otherVolume, why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(otherVolume + "/.Trash")));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(volume + "/inner")));
    writeFile(QString::fromStdString(volume + "/inner/precious"), "mounted");

    ElevatedRunnerSettings settings;
    settings.root = tree.rootFolder().toStdString();
    std::string error;
    const std::optional<ElevatedCommands> inNamespace = ElevatedCommands::open(settings, error);
    ASSERT_TRUE(inNamespace) << error;
    const std::string mounted = "Another file system is mounted at /Library/Caches/com.example/volume; ";
    const elevated::Reply removalStopped{1, mounted + "nothing on it was removed."};
    const elevated::Reply moveRefused{1, mounted + "nothing was moved to the Trash."};
    for (const auto& [command, stopped] : std::vector<std::pair<Command, elevated::Reply>>{
             {{"/bin/rm", "-rf", "--", "/Library/Caches/com.example"}, removalStopped},
             {{"/bin/sh", "-c", "rm -rf -- '/Library/Caches/com.example'"}, removalStopped},
             {{"/bin/mv", "-n", "-T", "--", "/Library/Caches/com.example", "/Volumes/Other/.Trash/com.example"},
              moveRefused}}) {
        SCOPED_TRACE(command.back());
        const elevated::Reply reply = inNamespace->run(command);
        EXPECT_EQ(reply, stopped) << reply.message;
    }
    QFile precious(QString::fromStdString(volume + "/inner/precious"));
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), "mounted");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(otherVolume + "/.Trash/com.example")));
}

// A FUSE file system with allow_other that never answers, mounted on a home in a mount namespace
// of the test's own: the runner serves root's request elsewhere at once, and refuses what concerns
// the home without waiting on it. Three seconds is a correctness check (no wait on the silent file
// system, nor longer than the two seconds a lookup of a place is given), not a measure of speed.
TEST_F(ElevatedCommandsTest, ASilentFileSystemOnAHomeHoldsUpNothingElse)
{
    tree.makeFile(QStringLiteral("/Library/Caches/com.example/cache.db"));
    tree.makeFile(QStringLiteral("/Library/Caches/com.other/cache.db"));
    tree.makeDirectory(QStringLiteral("/home/ann"));
    std::string why;
    std::unique_ptr<PrivateMounts> mounts = PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    if (!mounts->mountSilentFuse(tree.hostPath(QStringLiteral("/home/ann")).toStdString(), 65534, why))
        GTEST_SKIP() << why;

    ElevatedRunnerSettings settings;
    settings.root = tree.rootFolder().toStdString();
    std::string error;
    const std::optional<ElevatedCommands> inNamespace = ElevatedCommands::open(settings, error);
    ASSERT_TRUE(inNamespace) << error;
    struct Case {
        Command command;
        elevated::Reply expected;
    };
    const std::vector<Case> cases{
        {{"/bin/rm", "-rf", "--", "/Library/Caches/com.example"}, done},
        {{"/bin/rm", "-rf", "--", "/home/ann"}, notAllowed},
        {{"/bin/rm", "-rf", "--", "/home/ann/Documents"}, notAllowed},
        {{"/bin/sh", "-c", "rm -rf -- '/home/ann/Library/Caches/x'"}, notAllowed},
        {{"/bin/mv", "-n", "-T", "--", "/home/ann/notes", "/Users/tester/.Trash/notes"}, notAllowed},
        {{"/bin/rm", "-rf", "--", "/Library/Caches/com.other"}, done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.back());
        // On a thread of its own (in the test's mount namespace), so that a runner that waits on
        // the silent file system fails the test instead of holding it.
        std::future<elevated::Reply> reply =
            std::async(std::launch::async, [&inNamespace, &c] { return inNamespace->run(c.command); });
        if (reply.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            ADD_FAILURE() << "no reply within 3 s";
            mounts.reset(); // ends the wait
            reply.wait();
            break;
        }
        const elevated::Reply got = reply.get();
        EXPECT_EQ(got, c.expected) << got.message;
    }
    mounts.reset();
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/com.example")));
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/com.other")));
}

// A move never copies: an item on another volume than the Trash it is sent to goes to the Trash
// of its own volume, "<mount point>/.Trashes/<uid>" for the owner of that Trash, made and
// checked there; where that folder cannot be used the item stays and the reply says why. Each
// volume is a tmpfs in a mount namespace of the test's own (see the removal test above).
TEST_F(ElevatedCommandsTest, MovesAnItemOnAnotherVolumeToTheTrashOfThatVolume)
{
    struct Case {
        std::string volume;                              // a tmpfs, holding "<folder>/item.db"
        std::function<void(const std::string&)> prepare; // given the volume's host path
        std::string reason;                              // empty: moved
        std::string folder = "Caches";
    };
    const auto makeTrashes = [](uid_t owner, mode_t mode) {
        return [owner, mode](const std::string& volume) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(volume + "/.Trashes")));
            ASSERT_EQ(::chown((volume + "/.Trashes").c_str(), owner, 0), 0);
            ASSERT_EQ(::chmod((volume + "/.Trashes").c_str(), mode), 0);
        };
    };
    const auto makeTrash = [makeTrashes](uid_t owner, mode_t mode) {
        return [makeTrashes, owner, mode](const std::string& volume) {
            makeTrashes(0, 01333)(volume);
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(volume + "/.Trashes/1234")));
            ASSERT_EQ(::chown((volume + "/.Trashes/1234").c_str(), owner, 0), 0);
            ASSERT_EQ(::chmod((volume + "/.Trashes/1234").c_str(), mode), 0);
        };
    };
    const std::vector<Case> cases{
        {"/Volumes/Fresh", [](const std::string&) {}, ""},
        {"/Volumes/Used", makeTrash(1234, 0700), ""},
        {"/Volumes/Foreign", makeTrash(0, 0700), "the folder belongs to someone else or others may write in it"},
        {"/Volumes/Open", makeTrash(1234, 0733), "the folder belongs to someone else or others may write in it"},
        // A ".Trashes" another user owns or may rename things in (as "/tmp/.Trashes" on a tmpfs
        // could be): nothing is made or given away there.
        {"/Volumes/Theirs", makeTrashes(4321, 01333), "/Volumes/Theirs/.Trashes does not belong to root"},
        {"/Volumes/Unsticky", makeTrashes(0, 0333), "/Volumes/Unsticky/.Trashes does not have the sticky bit"},
        {"/Volumes/Linked",
         [](const std::string& volume) { ASSERT_EQ(::symlink("/Users/tester", (volume + "/.Trashes").c_str()), 0); },
         "/Volumes/Linked/.Trashes is not a folder"},
        {"/Volumes/Plain",
         [makeTrashes](const std::string& volume) {
             makeTrashes(0, 01333)(volume);
             writeFile(QString::fromStdString(volume + "/.Trashes/1234"), "a file");
         },
         "/Volumes/Plain/.Trashes/1234 is not a folder"},
        // "/usr/local/" may be cleaned, "/usr" may not be written to.
        {"/usr", [](const std::string&) {}, "the folder lies in a protected place", "local/Caches"},
    };
    tree.makeDirectory(QStringLiteral("~/.Trash"));
    ASSERT_EQ(::chown(tree.hostPath(QStringLiteral("~/.Trash")).toUtf8().constData(), 1234, 1234), 0);
    for (const Case& c : cases)
        tree.makeDirectory(QString::fromStdString(c.volume));
    std::string why;
    const std::unique_ptr<PrivateMounts> mounts = PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    for (const Case& c : cases) {
        const std::string host = tree.hostPath(QString::fromStdString(c.volume)).toStdString();
        if (!mounts->mountTmpfs(host, why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(host + "/" + c.folder)));
        writeFile(QString::fromStdString(host + "/" + c.folder + "/item.db"), "item");
        c.prepare(host);
    }
    ElevatedRunnerSettings settings;
    settings.root = tree.rootFolder().toStdString();
    std::string error;
    const std::optional<ElevatedCommands> inNamespace = ElevatedCommands::open(settings, error);
    ASSERT_TRUE(inNamespace) << error;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        const std::string host = tree.hostPath(QString::fromStdString(c.volume)).toStdString();
        const std::string item = c.volume + "/" + c.folder + "/item.db";
        const bool hadTrash = QFileInfo::exists(QString::fromStdString(host + "/.Trashes/1234"));
        const elevated::Reply reply = inNamespace->run({"/bin/mv", "-n", "-T", "--", item, "/Users/tester/.Trash/item.db"});
        if (!c.reason.empty()) {
            EXPECT_EQ(reply, (elevated::Reply{1, item + ": cannot be moved to the Trash of its volume (" + c.volume
                                                     + "/.Trashes/1234): " + c.reason}))
                << reply.message;
            EXPECT_TRUE(QFile::exists(QString::fromStdString(host + "/" + c.folder + "/item.db")));
            EXPECT_FALSE(QFile::exists(QString::fromStdString(host + "/.Trashes/1234/item.db")));
            if (!hadTrash) {
                EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(host + "/.Trashes/1234"))) << "a folder was made";
            }
            continue;
        }
        EXPECT_EQ(reply, done) << reply.message;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(host + "/Caches/item.db")));
        QFile moved(QString::fromStdString(host + "/.Trashes/1234/item.db"));
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll(), "item");
        struct stat trash {};
        ASSERT_EQ(::lstat((host + "/.Trashes/1234").c_str(), &trash), 0);
        EXPECT_EQ(trash.st_uid, 1234u);
        EXPECT_EQ(trash.st_mode & 07777, 0700u);
        // A second item of that name is moved next to it, nothing replaced.
        writeFile(QString::fromStdString(host + "/Caches/item.db"), "second");
        EXPECT_EQ(inNamespace->run({"/bin/sh", "-c", "mv -n -T -- '" + item + "' '/Users/tester/.Trash/item.db'"}), done);
        QFile second(QString::fromStdString(host + "/.Trashes/1234/item 2.db"));
        ASSERT_TRUE(second.open(QIODevice::ReadOnly));
        EXPECT_EQ(second.readAll(), "second");
    }
    EXPECT_FALSE(exists(QStringLiteral("~/.Trash/item.db")));
}

TEST_F(ElevatedCommandsTest, ErasesWithItsOwnLogTool)
{
    const Command erase{"/bin/sh", "-c", "/usr/bin/log erase --ttl"};
    EXPECT_EQ(run(erase), done);
    QFile arguments(logTool() + QStringLiteral(".arguments"));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll(), "erase --ttl\n");

    setLogToolOutcome(4, "log: store is busy\n");
    EXPECT_EQ(run(erase), (elevated::Reply{4, "log: store is busy"}));
}

TEST_F(ElevatedCommandsTest, TheRunnerProgramRefusesABadCommandLine)
{
    const std::vector<QStringList> bad{
        {QStringLiteral("--root"), QStringLiteral("relative/folder")},
        {QStringLiteral("--unknown"), QStringLiteral("/x")},
        {QStringLiteral("stray")},
    };
    for (const QStringList& arguments : bad) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ProcessResult result =
            runProgram(testProgramPath(), arguments, {QStringLiteral("SWEEPWRIGHT_TEST_ELEVATED_RUNNER=1")});
        EXPECT_EQ(result.exitStatus, 64);
    }
    QString error;
    const std::optional<ElevatedRunnerSettings> parsed = parseElevatedRunnerOptions(
        {QStringLiteral("--root=/srv/mac"), QStringLiteral("--log-tool"), QStringLiteral("/opt/log"),
         QStringLiteral("--unit-folder"), QStringLiteral("/run/units"), QStringLiteral("--systemctl"),
         QStringLiteral("/bin/true"), QStringLiteral("--service-units"), QStringLiteral("/b/units")},
        error);
    ASSERT_TRUE(parsed) << error.toStdString();
    EXPECT_EQ(parsed->root, "/srv/mac");
    EXPECT_EQ(parsed->logTool, "/opt/log");
    EXPECT_EQ(parsed->service.unitFolder, QStringLiteral("/run/units"));
    EXPECT_EQ(parsed->service.systemctl, QStringLiteral("/bin/true"));
    EXPECT_EQ(parsed->service.bundleUnitFolder, QStringLiteral("/b/units"));
}

// ---- The desktop elevator, with a stand-in for pkexec that starts this program as the runner ----

class PkexecElevatorTest : public ElevatedCommandsTest {
protected:
    QString pkexec() const { return scratch / QStringLiteral("pkexec"); }

    std::shared_ptr<const Elevator> elevatorWith(const QByteArray& pkexecScript) const
    {
        writeExecutable(pkexec(), pkexecScript);
        PkexecElevatorSettings settings;
        settings.pkexecProgram = pkexec();
        settings.runnerProgram = testProgramPath();
        settings.runnerArguments = {QStringLiteral("--root"), tree.rootFolder(), QStringLiteral("--log-tool"), logTool()};
        return makePkexecElevator(settings);
    }
};

TEST_F(PkexecElevatorTest, AGrantStartsTheRunnerAndFreeingItEndsTheRunner)
{
    tree.makeFile(QStringLiteral("/Library/Caches/com.example/cache.db"));
    const auto elevator = elevatorWith("#!/bin/sh\nSWEEPWRIGHT_TEST_ELEVATED_RUNNER=1 exec \"$@\"\n");
    Elevation elevation = elevator->authorize(QStringLiteral("prompt"));
    ASSERT_EQ(elevation.status, ElevationStatus::granted);
    const ElevatedCommandOutcome removed =
        elevation.session->run({QStringLiteral("/bin/rm"), QStringLiteral("-rf"), QStringLiteral("--"),
                                QStringLiteral("/Library/Caches/com.example")});
    EXPECT_TRUE(removed.succeeded());
    const ElevatedCommandOutcome refused =
        elevation.session->run({QStringLiteral("/bin/rm"), QStringLiteral("-rf"), QStringLiteral("--"), QStringLiteral("/")});
    EXPECT_TRUE(refused.delivered);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.message, QStringLiteral("Path is not allowed."));
    elevation.session.reset(); // waits for the runner to end
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/com.example")));
}

// A home that root cannot look up (its owner's FUSE file system mounted without allow_other; here
// a home behind a folder of another user's closed to others, with the runner started without
// root's way past permission bits) refuses what lies in it, and the runner serves the rest.
TEST_F(PkexecElevatorTest, AHomeThatCannotBeLookedUpStopsOnlyWhatConcernsIt)
{
    tree.makeFile(QStringLiteral("/Library/Caches/com.example/cache.db"));
    tree.makeFile(QStringLiteral("/locked/ann/Documents/notes"));
    tree.makeSymlink(QStringLiteral("/home/ann"), QStringLiteral("/locked/ann"));
    const QByteArray locked = tree.hostPath(QStringLiteral("/locked")).toUtf8();
    ASSERT_EQ(::chown(locked.constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(locked.constData(), 0700), 0);
    const auto elevator = elevatorWith("#!/bin/sh\nSWEEPWRIGHT_TEST_ELEVATED_RUNNER=1 exec /usr/bin/setpriv "
                                       "--bounding-set -dac_override,-dac_read_search \"$@\"\n");
    Elevation elevation = elevator->authorize(QString());
    ASSERT_EQ(elevation.status, ElevationStatus::granted);
    const auto remove = [&](const char* path) {
        return elevation.session->run({QStringLiteral("/bin/rm"), QStringLiteral("-rf"), QStringLiteral("--"),
                                       QString::fromUtf8(path)});
    };

    const ElevatedCommandOutcome served = remove("/Library/Caches/com.example");
    EXPECT_TRUE(served.succeeded()) << served.message.toStdString();
    for (const char* inside : {"/home/ann", "/home/ann/Documents"}) {
        SCOPED_TRACE(inside);
        const ElevatedCommandOutcome refused = remove(inside);
        EXPECT_TRUE(refused.delivered);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.message, QStringLiteral("Path is not allowed."));
    }
    elevation.session.reset();
    EXPECT_FALSE(exists(QStringLiteral("/Library/Caches/com.example")));
    ASSERT_EQ(::chmod(locked.constData(), 0755), 0);
    EXPECT_TRUE(exists(QStringLiteral("/locked/ann/Documents/notes")));
}

// The runner keeps other processes of its user (root) out, as the application keeps out the
// user's: one without CAP_SYS_PTRACE can take a descriptor of a plain process of root's with the
// same capabilities, but not one of the runner's, nor read its memory.
TEST_F(PkexecElevatorTest, OtherProcessesOfItsUserCannotReachIntoTheRunner)
{
    const QString pidFile = scratch / QStringLiteral("runner.pid");
    const auto elevator = elevatorWith("#!/bin/sh\necho $$ > '" + pidFile.toUtf8()
                                       + "'\nSWEEPWRIGHT_TEST_ELEVATED_RUNNER=1 exec /usr/bin/setpriv "
                                         "--bounding-set -sys_ptrace \"$@\"\n");

    const pid_t plain = startPlainProcess(0);
    ASSERT_GT(plain, 0);
    const SameUserReach intoPlain = reachAs(0, plain, 0);
    stopPlainProcess(plain);
    EXPECT_EQ(intoPlain.descriptorError, 0);
    EXPECT_EQ(intoPlain.memoryError, 0);

    Elevation elevation = elevator->authorize(QString());
    ASSERT_EQ(elevation.status, ElevationStatus::granted);
    QFile written(pidFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const pid_t runner = pid_t(written.readAll().trimmed().toInt());
    ASSERT_GT(runner, 0);
    const SameUserReach intoRunner = reachAs(0, runner, 0);
    EXPECT_EQ(intoRunner.descriptorError, EPERM);
    EXPECT_EQ(intoRunner.memoryError, EACCES);
}

TEST_F(PkexecElevatorTest, ADismissedDialogIsACancelAndOtherEndsAreFailures)
{
    const std::vector<std::pair<QByteArray, ElevationStatus>> cases{
        {"#!/bin/sh\nexit 126\n", ElevationStatus::cancelled},
        {"#!/bin/sh\nexit 127\n", ElevationStatus::failed},
        {"#!/bin/sh\nkill -9 $$\n", ElevationStatus::failed},
        // The runner starts but refuses its command line: it never announces itself.
        {"#!/bin/sh\nSWEEPWRIGHT_TEST_ELEVATED_RUNNER=1 exec \"$@\" --bad-option\n", ElevationStatus::failed},
    };
    for (const auto& [script, expected] : cases) {
        SCOPED_TRACE(script.toStdString());
        const Elevation elevation = elevatorWith(script)->authorize(QString());
        EXPECT_EQ(elevation.status, expected);
        EXPECT_EQ(elevation.session, nullptr);
    }
}

// A system without polkit's pkexec has no way to ask: that is neither a cancel nor a refusal.
TEST_F(PkexecElevatorTest, APkexecThatIsNotInstalledIsMissing)
{
    PkexecElevatorSettings settings;
    settings.pkexecProgram = scratch / QStringLiteral("no-such-pkexec");
    settings.runnerProgram = testProgramPath();
    const Elevation elevation = makePkexecElevator(settings)->authorize(QString());
    EXPECT_EQ(elevation.status, ElevationStatus::missing);
    EXPECT_EQ(elevation.session, nullptr);
}

TEST_F(PkexecElevatorTest, MovesToTheTrashOfTheItemsOwnVolumeWithoutCopyingOrReplacingAnything)
{
    // The runner gets a Trash of its own on a tmpfs (in a mount namespace nobody else sees), so a
    // rename into it crosses file systems: the items go to the Trash of the tree's own volume
    // instead, where an item named "taken" is there already.
    const QString probe = scratch / QStringLiteral("probe");
    QDir().mkpath(probe);
    const ProcessResult canMount =
        runProgram(QStringLiteral("/usr/bin/unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                        QStringLiteral("private"), QStringLiteral("/bin/mount"),
                                                        QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), probe});
    if (!canMount.succeeded())
        GTEST_SKIP() << "no permission to mount a tmpfs in a private mount namespace here";

    tree.makeFileWithContents(QStringLiteral("~/Documents/report.txt"), "report");
    tree.makeFileWithContents(QStringLiteral("~/Documents/taken"), "mine");
    tree.makeFileWithContents(QStringLiteral("/.Trashes/0/taken"), "earlier");
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("/.Trashes")).toUtf8().constData(), 01333), 0);
    const QByteArray trash = tree.hostPath(QStringLiteral("~/.Trash")).toUtf8();
    const auto elevator = elevatorWith(
        "#!/bin/sh\n"
        "exec /usr/bin/unshare --mount --propagation private /bin/sh -c '"
        "mount -t tmpfs -o size=4m tmpfs \"$1\" && shift && "
        "SWEEPWRIGHT_TEST_ELEVATED_RUNNER=1 exec \"$@\"' sh '" + trash + "' \"$@\"\n");
    Elevation elevation = elevator->authorize(QString());
    ASSERT_EQ(elevation.status, ElevationStatus::granted);
    const auto move = [&](const QString& from, const QString& to) {
        return elevation.session->run({QStringLiteral("/bin/mv"), QStringLiteral("-n"), QStringLiteral("-T"),
                                       QStringLiteral("--"), tree.logical(from), tree.logical(to)});
    };

    const ElevatedCommandOutcome moved = move(QStringLiteral("~/Documents/report.txt"), QStringLiteral("~/.Trash/report.txt"));
    EXPECT_TRUE(moved.succeeded()) << moved.message.toStdString();
    EXPECT_FALSE(exists(QStringLiteral("~/Documents/report.txt")));
    EXPECT_EQ(contents(QStringLiteral("/.Trashes/0/report.txt")), "report");

    const ElevatedCommandOutcome collided = move(QStringLiteral("~/Documents/taken"), QStringLiteral("~/.Trash/taken"));
    EXPECT_TRUE(collided.succeeded()) << collided.message.toStdString();
    EXPECT_EQ(contents(QStringLiteral("/.Trashes/0/taken")), "earlier");
    EXPECT_EQ(contents(QStringLiteral("/.Trashes/0/taken 2")), "mine");
    EXPECT_FALSE(exists(QStringLiteral("~/Documents/taken")));
}

} // namespace
} // namespace sw::test
