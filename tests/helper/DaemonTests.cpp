// The daemon as a program: its sockets, its command line, its connections and what it does with
// input it cannot read.

#include "HelperTestSupport.h"
#include "helper/PathText.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <climits>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace sw::helper::test {
namespace {

using protocol::eraseDiagnosticLogsRequest;
using protocol::removePathRequest;

std::string field(std::string_view text)
{
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char(std::uint8_t(text.size() >> shift));
    return bytes + std::string(text);
}

int listeningSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int on = 1; // as the socket unit's PassCredentials=yes has systemd make it
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
        throw std::runtime_error("cannot listen on " + path);
    return fd;
}

// Waits (bounded) until `condition` holds; false when it never does.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int attempt = 0; attempt < 6000; ++attempt) {
        if (condition())
            return true;
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return condition();
}

// Waits (bounded) until `path` exists; false when it never appears.
bool waitForFile(const std::string& path)
{
    for (int attempt = 0; attempt < 20000 && !entryExists(path); ++attempt) {
        const timespec pause{0, 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return entryExists(path);
}

class HelperDaemon : public ::testing::Test {
protected:
    void SetUp() override { jail.buildSystemSkeleton(); }

    DaemonProcess::Options options() { return DaemonProcess::jailedIn(jail, temp); }

    TempFolder temp;
    JailTree jail{temp / "root"};
};

TEST_F(HelperDaemon, MalformedInputClosesTheConnectionWithoutAReply)
{
    DaemonProcess daemon(options());
    const std::string remove = "\x51" + field("removePath:withReply:") + "\x01";
    const std::vector<std::pair<const char*, std::string>> cases{
        {"unknown message", "\x51" + field("removeEverything:") + "\x01" + field("/Users/tester/victim")},
        {"wrong argument count", "\x51" + field("movePath:to:withReply:") + "\x01" + field("/Users/tester/victim")},
        {"bytes after the request", remove + field("/Users/tester/victim") + "x"},
        {"length past the end", remove + field("/Users/tester/victim").substr(0, 10)},
        {"a reply instead of a request", std::string("\x52\x01\x00", 3)},
        {"empty record", ""},
        {"record over the size cap", remove + field(std::string(protocol::maxRecordSize, '/'))},
    };
    for (const auto& [what, record] : cases) {
        SCOPED_TRACE(what);
        jail.file("/Users/tester/victim");
        ClientProcess client(BuildArtifacts::client(), daemon.socketPath());
        // The connection works before the bad record...
        EXPECT_EQ(client.call(removePathRequest("/Users/tester/missing")), failure("No such file or directory"));
        // ...and the bad record ends it, with no reply and nothing done.
        EXPECT_EQ(client.exchange(record).kind, ClientProcess::Outcome::closed);
        EXPECT_TRUE(jail.exists("/Users/tester/victim"));
    }
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath());
    EXPECT_EQ(client.call(removePathRequest("/Users/tester/victim")), success());
}

// Every well-formed request gets exactly one reply, however long the path it names: the refusal
// of a name too long to examine quotes the path shortened, so that it fits its record, and the
// connection goes on.
TEST_F(HelperDaemon, ARequestOfAnyLengthGetsOneReply)
{
    DaemonProcess daemon(options());
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath());
    const std::string folder = "/Users/tester/";
    const std::size_t overhead = 1 + 4 + std::string_view("removePath:withReply:").size() + 1 + 4;
    for (const std::size_t size : {std::size_t(65519), std::size_t(65520), std::size_t(65536)}) {
        SCOPED_TRACE(size);
        const std::string path = folder + std::string(size - overhead - folder.size(), 'a');
        const std::optional<std::string> record = protocol::encodeRequest(removePathRequest(path));
        ASSERT_TRUE(record);
        ASSERT_EQ(record->size(), size);
        const ClientProcess::Outcome outcome = client.exchange(*record);
        ASSERT_EQ(outcome.kind, ClientProcess::Outcome::reply) << daemon.errors();
        const std::optional<protocol::Reply> reply = protocol::decodeReply(outcome.record);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, failure(quotedPath(path) + " cannot be examined (File name too long)."));
        // The next request's reply is its own: nothing more came for this one.
        EXPECT_EQ(client.call(removePathRequest("/Users/tester/missing")), failure("No such file or directory"));
    }
}

TEST_F(HelperDaemon, ServesConnectionsSideBySide)
{
    const std::string started = temp / "started";
    const std::string gate = temp / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    const std::string logTool = temp / "log";
    writeFile(logTool, "#!/bin/sh\n: > " + started + "\nread line < " + gate + "\nexit 0\n", 0755);
    DaemonProcess::Options settings = options();
    settings.logTool = logTool;
    DaemonProcess daemon(settings);
    jail.file("/Users/tester/victim");

    ClientProcess waiting(BuildArtifacts::client(), daemon.socketPath());
    ClientProcess other(BuildArtifacts::client(), daemon.socketPath());
    ASSERT_TRUE(waiting.send(*protocol::encodeRequest(eraseDiagnosticLogsRequest())));
    ASSERT_TRUE(waitForFile(started));
    // The erase blocks its own connection only.
    EXPECT_EQ(other.call(removePathRequest("/Users/tester/victim")), success());
    const int writer = ::open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "go\n", 3), 3);
    ::close(writer);
    const ClientProcess::Outcome outcome = waiting.receive();
    ASSERT_EQ(outcome.kind, ClientProcess::Outcome::reply);
    EXPECT_EQ(protocol::decodeReply(outcome.record), success());
}

// One administrator (nobody, in this fixture's administrator group) holds 70 connections that
// send nothing; the daemon keeps 8 of them and closes the rest at once, and root is served
// beside them.
TEST_F(HelperDaemon, OneUserHoardingConnectionsNeverLocksOutAnotherAdministrator)
{
    // The 8 kept connections must still be open when they are counted, however slow the machine.
    DaemonProcess::Options settings = options();
    settings.firstRecordTimeoutMilliseconds = 10 * 60 * 1000;
    DaemonProcess daemon(settings);
    jail.file("/Users/tester/victim");
    ClientProcess hoarder(BuildArtifacts::client(), daemon.socketPath(), ClientProcess::Launch{nobody, false, 70, {}});
    ASSERT_TRUE(hoarder.connected());
    ClientProcess other(BuildArtifacts::client(), daemon.socketPath());
    EXPECT_EQ(other.call(removePathRequest("/Users/tester/victim")), success()) << daemon.errors();
    EXPECT_EQ(hoarder.closedConnections(), 70 - 8);
}

// A connection without a whole record in time after it was made, or silent in time after a
// reply, is closed (the timeouts are shortened here; the daemon's own are 10 s and 120 s).
TEST_F(HelperDaemon, ClosesConnectionsThatKeepSilent)
{
    {
        DaemonProcess::Options settings = options();
        settings.firstRecordTimeoutMilliseconds = 200;
        DaemonProcess daemon(settings);
        ClientProcess silent(BuildArtifacts::client(), daemon.socketPath());
        ASSERT_TRUE(silent.connected());
        EXPECT_TRUE(eventually([&] { return silent.closedConnections() == 1; })) << "never closed before a record";
    }
    {
        DaemonProcess::Options settings = options();
        settings.socketPath = temp / "idle.sock";
        settings.idleTimeoutMilliseconds = 200;
        DaemonProcess daemon(settings);
        ClientProcess idle(BuildArtifacts::client(), daemon.socketPath());
        EXPECT_EQ(idle.call(removePathRequest("/Users/tester/missing")), failure("No such file or directory"));
        EXPECT_TRUE(eventually([&] { return idle.closedConnections() == 1; })) << "never closed after a reply";
    }
}

TEST_F(HelperDaemon, TakesTheSocketFromSystemdWhenGiven)
{
    const std::string path = temp / "activated.sock";
    const int listening = listeningSocket(path);
    DaemonProcess::Options settings = options();
    settings.socketPath = path;
    settings.activationFd = listening;
    DaemonProcess daemon(settings);
    ::close(listening);
    jail.file("/Users/tester/victim");
    ClientProcess client(BuildArtifacts::client(), path);
    EXPECT_EQ(client.call(removePathRequest("/Users/tester/victim")), success());
    EXPECT_FALSE(entryExists(temp / "helper.sock"));
}

TEST_F(HelperDaemon, BindsItsSocketForEveryUserAndReplacesAStaleOne)
{
    {
        DaemonProcess first(options());
    } // ended by SIGTERM: its socket file stays behind
    ASSERT_TRUE(entryExists(temp / "helper.sock"));
    DaemonProcess second(options());
    struct stat status {};
    ASSERT_EQ(::stat((temp / "helper.sock").c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0666u);
    ClientProcess client(BuildArtifacts::client(), second.socketPath(), nobody);
    EXPECT_EQ(client.callWithProof(removePathRequest("/Users/tester/missing")), failure("No such file or directory"));
}

TEST_F(HelperDaemon, RefusesABadCommandLineOrSocketPath)
{
    writeFile(temp / "not-a-socket", "keep");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases{
        {"unknown option", {"--verbose"}, 64},
        {"relative root", {"--root", "root", "--socket", temp / "a.sock"}, 64},
        {"option without value", {"--socket"}, 64},
        {"no socket at all", {"--root", jail.root()}, 64},
        {"a timeout of zero", {"--first-record-timeout", "0", "--socket", temp / "c.sock"}, 64},
        {"a timeout that is no number", {"--idle-timeout", "soon", "--socket", temp / "d.sock"}, 64},
        {"a timeout over a day", {"--idle-timeout=86400001", "--socket", temp / "e.sock"}, 64},
        {"groups without a value", {"--socket", temp / "f.sock", "--admin-groups"}, 64},
        {"a relative PAM folder", {"--socket", temp / "g.sock", "--pam-dir", "pam.d"}, 64},
        {"a proof lifetime of zero", {"--socket", temp / "h.sock", "--proof-lifetime=0"}, 64},
        {"a conversation time that is no number", {"--socket", temp / "i.sock", "--conversation-timeout", "long"}, 64},
        {"missing root", {"--root", temp / "missing", "--socket", temp / "b.sock"}, 1},
        {"a file where the socket goes", {"--root", jail.root(), "--socket", temp / "not-a-socket"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpawnOptions spawn;
        spawn.argv = {BuildArtifacts::daemon()};
        spawn.argv.insert(spawn.argv.end(), c.arguments.begin(), c.arguments.end());
        const int errors = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        spawn.stderrFd = errors;
        const int status = waitForProcess(spawnProcess(spawn));
        ::close(errors);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
    EXPECT_EQ(readFile(temp / "not-a-socket"), "keep");
}

// Every path a reply names follows the rule for quoted paths: one over 1,024 bytes is given by its
// beginning and end around "…", as in a refused move into the Trash of the item's volume.
TEST_F(HelperDaemon, ARefusedMoveToTheTrashOfTheItemsVolumeQuotesALongPathShortened)
{
    if (!canMountPrivately(temp / "probe"))
        GTEST_SKIP() << "no permission to mount a tmpfs in a private mount namespace here";
    std::string item = "/Users/tester";
    while (item.size() < 2900)
        item += "/" + std::string(200, 'd');
    item += "/item";
    jail.file(item, "stays");
    jail.folder("/Volumes/Other");
    // A Trash others may write in is not used.
    jail.folder("/.Trashes/0");
    ASSERT_EQ(::chmod(jail.host("/.Trashes").c_str(), 01333), 0);
    ASSERT_EQ(::chmod(jail.host("/.Trashes/0").c_str(), 0777), 0);
    DaemonProcess::Options settings = options();
    settings.privateTmpfs = jail.host("/Volumes/Other");
    DaemonProcess daemon(settings);
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath());

    const std::optional<protocol::Reply> reply = client.call(protocol::movePathRequest(item, "/Volumes/Other/.Trash/item"));
    EXPECT_EQ(reply, failure(quotedPath(item) + ": cannot be moved to the Trash of its volume (/.Trashes/0): "
                                                "the folder belongs to someone else or others may write in it"));
    ASSERT_TRUE(reply && reply->message);
    EXPECT_LT(reply->message->size(), maxQuotedPathSize + 200);
    EXPECT_EQ(readFile(jail.host(item)), "stays");
}

// A move never copies as root: an item on another file system than the Trash it is sent to goes
// to the Trash of its own volume, "<mount point>/.Trashes/<uid>" for the user whose Trash it was
// sent to, made and checked there; where that folder cannot be used the item stays and the reply
// says why. The daemon runs in a mount namespace of its own, where "/Volumes/Other" is a separate
// tmpfs holding the Trash, so the item's volume is the jail's.
TEST_F(HelperDaemon, AMoveToAnotherFileSystemGoesToTheTrashOfTheItemsOwnVolume)
{
    if (!canMountPrivately(temp / "probe"))
        GTEST_SKIP() << "no permission to mount a tmpfs in a private mount namespace here";
    jail.folder("/Volumes/Other");
    jail.file("/Users/tester/item", "moved");
    jail.file("/Users/tester/second", "stays");
    DaemonProcess::Options settings = options();
    settings.privateTmpfs = jail.host("/Volumes/Other");
    DaemonProcess daemon(settings);
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath());

    EXPECT_EQ(client.call(protocol::movePathRequest("/Users/tester/item", "/Volumes/Other/.Trash/item")), success());
    EXPECT_FALSE(jail.exists("/Users/tester/item"));
    EXPECT_EQ(readFile(jail.host("/.Trashes/0/item")), "moved");
    struct stat trashes {};
    struct stat trash {};
    ASSERT_EQ(::lstat(jail.host("/.Trashes").c_str(), &trashes), 0);
    ASSERT_EQ(::lstat(jail.host("/.Trashes/0").c_str(), &trash), 0);
    EXPECT_EQ(trashes.st_mode & 07777, 01333u);
    EXPECT_EQ(trash.st_mode & 07777, 0700u);

    // Folders another user could swap or own are not used: a Trash others may write in, a
    // ".Trashes" of someone else's or one without the sticky bit (where the owner of a folder
    // could rename it away and put another in its place).
    struct Case {
        uid_t trashesOwner;
        mode_t trashesMode;
        mode_t trashMode;
        std::string reason;
    };
    const std::vector<Case> cases{
        {0, 01333, 0777, "the folder belongs to someone else or others may write in it"},
        {1234, 01333, 0700, "/.Trashes does not belong to root"},
        {0, 0333, 0700, "/.Trashes does not have the sticky bit"},
        {0, 0777, 0700, "/.Trashes does not have the sticky bit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ASSERT_EQ(::chown(jail.host("/.Trashes").c_str(), c.trashesOwner, 0), 0);
        ASSERT_EQ(::chmod(jail.host("/.Trashes").c_str(), c.trashesMode), 0);
        ASSERT_EQ(::chmod(jail.host("/.Trashes/0").c_str(), c.trashMode), 0);
        EXPECT_EQ(client.call(protocol::movePathRequest("/Users/tester/second", "/Volumes/Other/.Trash/second")),
                  failure("/Users/tester/second: cannot be moved to the Trash of its volume (/.Trashes/0): " + c.reason));
        EXPECT_EQ(readFile(jail.host("/Users/tester/second")), "stays");
        EXPECT_FALSE(jail.exists("/.Trashes/0/second"));
        struct stat after {};
        ASSERT_EQ(::lstat(jail.host("/.Trashes/0").c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_mode & 07777, c.trashMode);
    }
}

// A move to the Trash would take a file system mounted on or below the item along: the item stays
// where it is, whichever Trash it was sent to, and the reply names each mount.
TEST_F(HelperDaemon, AnItemWithAFileSystemMountedOnOrBelowItIsMovedToNoTrash)
{
    jail.folder("/Users/tester/.Trash");
    const std::vector<std::string> mountPoints{"/Users/tester/One.app/Contents/Resources/mnt",
                                               "/Users/tester/Two/a/mnt", "/Users/tester/Two/z/mnt",
                                               "/Users/tester/Three"};
    for (const std::string& mountPoint : mountPoints)
        jail.folder(mountPoint);
    jail.file("/Users/tester/One.app/Contents/Info.plist", "stays");
    jail.file("/Users/tester/Two/top", "stays");

    std::string why;
    const std::unique_ptr<sw::test::PrivateMounts> mounts = sw::test::PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    for (const std::string& mountPoint : mountPoints) {
        ASSERT_TRUE(mounts->mountTmpfs(jail.host(mountPoint), why)) << why;
        writeFile(jail.host(mountPoint + "/precious"), "on tmpfs");
    }
    DaemonProcess daemon(options()); // in the test's mount namespace
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath());

    struct Case {
        std::string item;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"/Users/tester/One.app",
         "Another file system is mounted at /Users/tester/One.app/Contents/Resources/mnt; nothing was moved to the Trash."},
        {"/Users/tester/Two", "Other file systems are mounted at /Users/tester/Two/a/mnt, /Users/tester/Two/z/mnt; "
                              "nothing was moved to the Trash."},
        {"/Users/tester/Three", "Another file system is mounted at /Users/tester/Three; nothing was moved to the Trash."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const std::string name = c.item.substr(c.item.rfind('/') + 1);
        const std::optional<protocol::Reply> reply =
            client.call(protocol::movePathRequest(c.item, "/Users/tester/.Trash/" + name));
        EXPECT_EQ(reply, failure(c.reason)) << describe(reply);
        EXPECT_FALSE(jail.exists("/Users/tester/.Trash/" + name));
    }
    EXPECT_EQ(readFile(jail.host("/Users/tester/One.app/Contents/Info.plist")), "stays");
    EXPECT_EQ(readFile(jail.host("/Users/tester/Two/top")), "stays");
    for (const std::string& mountPoint : mountPoints)
        EXPECT_EQ(readFile(jail.host(mountPoint + "/precious")), "on tmpfs");
}

// A removal never leaves the file system it started on: a folder with another file system
// mounted on it (a tmpfs, or a bind mount of the same file system) is not entered, and nothing on
// the mounted file system is touched. The removal goes on past it: everything else goes, the
// mount points and the folders holding them stay, and the failure names each mount.
TEST_F(HelperDaemon, RemovalGoesOnPastMountPointsAndLeavesWhatIsMountedThere)
{
    const std::vector<std::string> mountPoints{"/Users/tester/tmpfs-below/sub/mounted", "/Users/tester/both/a/mnt",
                                               "/Users/tester/both/z/deep/mnt"};
    for (const std::string& mountPoint : mountPoints)
        jail.folder(mountPoint);
    jail.folder("/Users/tester/bind-below/bound");
    // Entries on both sides of each mount point, whatever order the folders list them in.
    const std::vector<std::string> removable{
        "/Users/tester/tmpfs-below/sub/before", "/Users/tester/tmpfs-below/sub/zz-after",
        "/Users/tester/tmpfs-below/top",        "/Users/tester/bind-below/after",
        "/Users/tester/bind-below/0-before",    "/Users/tester/both/a/0-before",
        "/Users/tester/both/a/zz-after",        "/Users/tester/both/m/middle",
        "/Users/tester/both/z/deep/zz-after",   "/Users/tester/both/zz-last",
    };
    for (const std::string& path : removable)
        jail.file(path, "x");
    const std::string bindSource = temp / "bind-source";
    makeFolders(bindSource + "/deep");
    writeFile(bindSource + "/deep/precious", "bound");

    std::string why;
    const std::unique_ptr<sw::test::PrivateMounts> mounts = sw::test::PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    for (const std::string& mountPoint : mountPoints) {
        if (!mounts->mountTmpfs(jail.host(mountPoint), why))
            GTEST_SKIP() << why;
        makeFolders(jail.host(mountPoint + "/folder"));
        writeFile(jail.host(mountPoint + "/folder/precious"), "on tmpfs");
    }
    ASSERT_TRUE(mounts->bindMount(bindSource, jail.host("/Users/tester/bind-below/bound"), why)) << why;

    DaemonProcess daemon(options()); // in the test's mount namespace
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath());
    const auto mountedAt = [](const std::string& path) {
        return failure("Another file system is mounted at " + path + "; nothing on it was removed.");
    };
    struct Case {
        std::string path;
        protocol::Reply expected;
    };
    const std::vector<Case> cases{
        {"/Users/tester/tmpfs-below/sub/mounted", mountedAt("/Users/tester/tmpfs-below/sub/mounted")},
        {"/Users/tester/tmpfs-below", mountedAt("/Users/tester/tmpfs-below/sub/mounted")},
        {"/Users/tester/bind-below", mountedAt("/Users/tester/bind-below/bound")},
        {"/Users/tester/both", failure("Other file systems are mounted at /Users/tester/both/a/mnt, "
                                       "/Users/tester/both/z/deep/mnt; nothing on them was removed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<protocol::Reply> reply = client.call(removePathRequest(c.path));
        EXPECT_EQ(reply, c.expected) << describe(reply);
    }
    for (const std::string& path : removable)
        EXPECT_FALSE(jail.exists(path)) << path;
    EXPECT_FALSE(jail.exists("/Users/tester/both/m"));
    for (const std::string& mountPoint : mountPoints)
        EXPECT_EQ(readFile(jail.host(mountPoint + "/folder/precious")), "on tmpfs");
    EXPECT_EQ(readFile(bindSource + "/deep/precious"), "bound");
    EXPECT_TRUE(jail.exists("/Users/tester/bind-below/bound/deep"));
}

// The test's own mounts end with it: the thread is back in the system's mount namespace, in the
// working folder it had, and what was mounted is seen nowhere.
TEST(HelperTestMounts, TheThreadEndsWhereItWasAndTheMountsAreGone)
{
    TempFolder temp;
    const std::string folder = temp / "mounted";
    makeFolders(folder);
    const auto namespaceOfThread = [] {
        struct stat status {};
        return ::stat("/proc/thread-self/ns/mnt", &status) == 0 ? status.st_ino : 0;
    };
    const ino_t systemNamespace = namespaceOfThread();
    const int previous = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(previous, 0);
    struct Restore {
        int fd;
        ~Restore()
        {
            (void)!::fchdir(fd);
            ::close(fd);
        }
    } restore{previous};
    ASSERT_EQ(::chdir(temp.path().c_str()), 0);
    {
        std::string why;
        const std::unique_ptr<sw::test::PrivateMounts> mounts = sw::test::PrivateMounts::enter(why);
        if (!mounts)
            GTEST_SKIP() << why;
        ASSERT_TRUE(mounts->mountTmpfs(folder, why)) << why;
        writeFile(folder + "/on-tmpfs", "x");
        ASSERT_NE(namespaceOfThread(), systemNamespace);
    }
    EXPECT_EQ(namespaceOfThread(), systemNamespace);
    char workingFolder[PATH_MAX] = {};
    ASSERT_NE(::getcwd(workingFolder, sizeof workingFolder), nullptr);
    EXPECT_EQ(std::string(workingFolder), temp.path());
    EXPECT_FALSE(entryExists(folder + "/on-tmpfs"));
}

// A failure inside a folder does not stop the removal: what can go goes, what cannot stays with
// the folders that hold it, and the reply is the first failure's text. The daemon runs as an
// ordinary user here, so that permission bits deny it something.
TEST_F(HelperDaemon, RemovalGoesOnPastAFailureAndRepliesWithItsText)
{
    const std::string socketFolder = temp / "sockets";
    makeFolders(socketFolder);
    ASSERT_EQ(::chown(socketFolder.c_str(), nobody, nobody), 0);
    jail.file("/Users/tester/mixed/locked/inner");
    jail.file("/Users/tester/mixed/loose");
    ASSERT_EQ(::chown(jail.host("/Users/tester/mixed").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(jail.host("/Users/tester/mixed/loose").c_str(), nobody, nobody), 0);
    // "locked" stays root's and mode 0755: the user may read it but not remove what is in it.

    DaemonProcess::Options settings = options();
    settings.socketPath = socketFolder + "/helper.sock";
    settings.uid = nobody;
    DaemonProcess daemon(settings);
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath(), nobody);
    EXPECT_EQ(client.callWithProof(removePathRequest("/Users/tester/mixed")), failure("Permission denied"));
    EXPECT_TRUE(jail.exists("/Users/tester/mixed/locked/inner"));
    EXPECT_TRUE(jail.exists("/Users/tester/mixed/locked"));
    EXPECT_FALSE(jail.exists("/Users/tester/mixed/loose"));
}

} // namespace
} // namespace sw::helper::test
