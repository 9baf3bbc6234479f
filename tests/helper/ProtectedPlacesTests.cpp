// The protected places the daemon keeps: a file system that never answers on a home, a mount that
// shows part of a protected place elsewhere, a homes folder root may not list, and the table of
// places following the mount table and the account database while the daemon runs. Every mount
// is made in a mount namespace of the test's own, in which the daemon is started.

#include "HelperTestSupport.h"

#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace sw::helper::test {
namespace {

using namespace std::chrono_literals;
using protocol::removePathRequest;

// How long a request about something else than a silent file system may take to be answered: a
// correctness check (no request waits on the silent file system, nor longer than the daemon's
// two seconds for a lookup that does not answer), not a measure of speed.
constexpr auto servedWithin = 3s;

struct Expectation {
    std::string path;
    protocol::Reply expected;
};

// Sends each removal on `client` and checks that its reply came within servedWithin and is the
// expected one.
void expectRepliesInTime(ClientProcess& client, const std::vector<Expectation>& expectations, const DaemonProcess& daemon)
{
    for (const Expectation& each : expectations) {
        SCOPED_TRACE(each.path);
        const auto started = std::chrono::steady_clock::now();
        const std::optional<protocol::Reply> reply = client.callWithin(removePathRequest(each.path), servedWithin);
        ASSERT_TRUE(reply) << "no reply within " << servedWithin.count() << " s (after "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
                           << " ms); daemon said: " << daemon.errors();
        EXPECT_EQ(*reply, each.expected) << describe(reply);
    }
}

// Sends a removal of `path` on `client` and checks that the reply is the expected one.
void expectReply(ClientProcess& client, const std::string& path, const protocol::Reply& expected,
                 const DaemonProcess& daemon)
{
    SCOPED_TRACE(path);
    const std::optional<protocol::Reply> reply = client.call(removePathRequest(path));
    ASSERT_TRUE(reply) << "connection closed; daemon said: " << daemon.errors();
    EXPECT_EQ(*reply, expected) << describe(reply);
}

// A FUSE file system with allow_other that never answers, on a home or where a home leads: root's
// requests elsewhere are served at once, every time, by a daemon that started before or after the
// mount; what concerns the home is refused; and a request whose own path runs into the silent file
// system holds only its own connection.
TEST(HelperSilentHome, RootIsServedElsewhereAndTheHomeIsRefused)
{
    struct Layout {
        std::string name;
        std::string silentFolder; // where the silent file system is mounted
        std::string annLink;      // the target of "/home/ann"; empty: "/home/ann" is a folder
    };
    const std::vector<Layout> layouts{
        {"mounted on the home", "/home/ann", ""},
        // Looking the home up waits on the silent file system: the daemon's deadline ends the wait.
        {"the home leads into it", "/data/silent", "/data/silent/ann"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TempFolder temp;
        JailTree jail(temp / "root");
        for (const char* path : {"/data/keep1/x", "/data/keep2/x", "/data/keep3/x", "/usr/local/x/y", "/home/bob/.cache/x"})
            jail.file(path);
        jail.folder(layout.silentFolder);
        if (!layout.annLink.empty())
            jail.link("/home/ann", layout.annLink);
        jail.link("/data/to-silent", layout.silentFolder);

        std::string why;
        std::unique_ptr<sw::test::PrivateMounts> mounts = sw::test::PrivateMounts::enter(why);
        if (!mounts)
            GTEST_SKIP() << why;
        if (!mounts->mountSilentFuse(jail.host(layout.silentFolder), nobody, why))
            GTEST_SKIP() << why;
        {
            DaemonProcess daemon(DaemonProcess::jailedIn(jail, temp));
            ClientProcess first(BuildArtifacts::client(), daemon.socketPath());
            ASSERT_TRUE(first.connected());
            expectRepliesInTime(first,
                                {
                                    {"/data/keep1", success()},
                                    {"/usr/local/x", success()},
                                    {"/home/ann", notAllowed()},
                                    {"/home/ann/Documents", notAllowed()},
                                    {"/home/ann/Documents/deeper/notes", notAllowed()},
                                    {"/home/bob/.cache", success()},
                                },
                                daemon);

            // A request whose own path leads into the silent file system waits there, on its own
            // connection; another connection is served meanwhile.
            ClientProcess stuck(BuildArtifacts::client(), daemon.socketPath());
            ASSERT_TRUE(stuck.connected());
            ASSERT_TRUE(stuck.send(*protocol::encodeRequest(removePathRequest("/data/to-silent/sub/x"))));
            ClientProcess second(BuildArtifacts::client(), daemon.socketPath());
            ASSERT_TRUE(second.connected());
            expectRepliesInTime(second, {{"/data/keep2", success()}}, daemon);
            EXPECT_FALSE(jail.exists("/data/keep1"));
            EXPECT_FALSE(jail.exists("/data/keep2"));
            EXPECT_FALSE(jail.exists("/usr/local/x"));
            mounts.reset(); // ends the stuck request's wait before the daemon is stopped
        }
    }
}

// A mount that shows part of a protected place elsewhere ("/etc/ssh" bound on "/data/ssh") is
// protected as that part of the place: what lies in it, it itself, and what holds it are refused
// - also when the mount is made after the daemon started. A part of what the rules allow (below
// "/usr/local/", inside a home) stays allowed wherever it is mounted, and a mount that shows more
// of the file system than the root (the whole disk below "/mnt", as backup tools mount it) makes
// nothing else refused.
TEST(HelperBoundPart, APartOfAProtectedPlaceMountedElsewhereIsProtectedAsThePlace)
{
    TempFolder temp;
    JailTree jail(temp / "root");
    const std::vector<std::string> planted{"/etc/ssh/sshd_config", "/etc/ssh/keys/host_key", "/etc/hosts",
                                           "/var/lib/dpkg/status", "/usr/local/share/tool/x", "/home/ann/Documents/notes"};
    for (const std::string& path : planted)
        jail.file(path);
    for (const char* folder : {"/data/ssh", "/data/dpkg", "/data/later", "/data/share", "/data/docs", "/other/keep",
                               "/mnt/whole", "/etc/efi", "/data/efi"})
        jail.folder(folder);
    jail.file("/other/keep/x");

    std::string why;
    const std::unique_ptr<sw::test::PrivateMounts> mounts = sw::test::PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    for (const auto& [part, where] : std::vector<std::pair<std::string, std::string>>{
             {"/etc/ssh", "/data/ssh"},
             {"/var/lib", "/data/dpkg"},
             {"/usr/local/share", "/data/share"},
             {"/home/ann/Documents", "/data/docs"}}) {
        if (!mounts->bindMount(jail.host(part), jail.host(where), why))
            GTEST_SKIP() << why;
    }
    ASSERT_TRUE(mounts->bindMount(temp.path(), jail.host("/mnt/whole"), why)) << why;
    // A file system of its own inside a place (as /boot/efi in /boot) is part of the place, and so
    // is a mount that shows it elsewhere.
    ASSERT_TRUE(mounts->mountTmpfs(jail.host("/etc/efi"), why)) << why;
    jail.file("/etc/efi/EFI/BOOT/x");
    ASSERT_TRUE(mounts->bindMount(jail.host("/etc/efi/EFI"), jail.host("/data/efi"), why)) << why;
    DaemonProcess daemon(DaemonProcess::jailedIn(jail, temp));
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath());
    ASSERT_TRUE(client.connected());
    const auto expect = [&](const std::string& path, const protocol::Reply& expected) {
        expectReply(client, path, expected, daemon);
    };
    for (const char* path : {"/etc/ssh/sshd_config", "/data/ssh/sshd_config", "/data/ssh/keys", "/data/ssh",
                             "/data/dpkg/dpkg/status", "/data/dpkg", "/data", "/mnt/whole/root/etc/hosts",
                             "/etc/efi/EFI", "/data/efi/BOOT", "/data/efi"})
        expect(path, notAllowed());
    for (const std::string& path : planted)
        EXPECT_TRUE(jail.exists(path)) << path << " is gone";
    EXPECT_TRUE(jail.exists("/etc/efi/EFI/BOOT/x"));

    expect("/data/share/tool", success());
    EXPECT_FALSE(jail.exists("/usr/local/share/tool"));
    expect("/data/docs/notes", success());
    EXPECT_FALSE(jail.exists("/home/ann/Documents/notes"));

    // Mounted while the daemon runs.
    ASSERT_TRUE(mounts->bindMount(jail.host("/etc"), jail.host("/data/later"), why)) << why;
    expect("/data/later/hosts", notAllowed());
    expect("/data/later", notAllowed());
    EXPECT_TRUE(jail.exists("/etc/hosts"));
    expect("/other/keep", success());
}

// A homes folder root can look up but not list (a root-squashed network "/home" of mode 0711;
// here a folder of nobody's, with the daemon denied root's way past permission bits) hides where
// its homes really are ("/home/ann" a link to "/data/ann"): every request is refused, with a
// message that says so, and nothing is done.
TEST(HelperUnlistableHomes, EveryRequestIsRefusedWithTheReason)
{
    TempFolder temp;
    JailTree host(temp / "root");
    const std::vector<std::string> planted{"/data/ann/notes", "/data/keep/x", "/usr/local/x"};
    for (const std::string& path : planted)
        host.file(path);
    host.link("/home/ann", "/data/ann");
    ASSERT_EQ(::chown(host.host("/home").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(host.host("/home").c_str(), 0711), 0);

    DaemonProcess::Options options = DaemonProcess::jailedIn(host, temp);
    options.withoutPermissionOverride = true;
    const DaemonProcess daemon(options);
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath());
    ASSERT_TRUE(client.connected());
    const protocol::Reply refused = failure(
        "The homes folder /home can be looked up but not listed (Permission denied): the system is set up so that "
        "root cannot see which homes it holds, so none of them can be protected; nothing was done.");
    for (const char* path : {"/data/ann/notes", "/data/keep", "/usr/local/x"}) {
        SCOPED_TRACE(path);
        const std::optional<protocol::Reply> reply = client.call(removePathRequest(path));
        ASSERT_TRUE(reply) << "connection closed; daemon said: " << daemon.errors();
        EXPECT_EQ(*reply, refused) << describe(reply);
    }
    for (const std::string& path : planted)
        EXPECT_TRUE(host.exists(path)) << path << " is gone";
}

// An account added while the daemon runs has its home protected from the next request on: the
// account database (a file of the test's own bound on /etc/passwd) is read again when it changed.
TEST(HelperAccountTable, AnAccountAddedWhileTheDaemonRunsIsProtected)
{
    TempFolder temp;
    JailTree jail(temp / "root");
    for (const char* path : {"/people/newcomer/.cache/x", "/people/newcomer/notes", "/data/keep/x"})
        jail.file(path);
    const std::string accounts = temp / "passwd";
    copyFile("/etc/passwd", accounts, 0644);

    std::string why;
    const std::unique_ptr<sw::test::PrivateMounts> mounts = sw::test::PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    if (!mounts->bindMount(accounts, "/etc/passwd", why))
        GTEST_SKIP() << why;
    DaemonProcess daemon(DaemonProcess::jailedIn(jail, temp));
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath());
    ASSERT_TRUE(client.connected());
    const auto expect = [&](const std::string& path, const protocol::Reply& expected) {
        expectReply(client, path, expected, daemon);
    };
    expect("/data/keep", success());
    {
        // Written in place: the file bound on /etc/passwd stays the same file.
        std::ofstream file(accounts, std::ios::app);
        file << "swnewcomer:x:64999:64999::/people/newcomer:/usr/sbin/nologin\n";
    }
    expect("/people/newcomer", notAllowed());
    expect("/people", notAllowed());
    expect("/people/newcomer/.cache", success());
    EXPECT_TRUE(jail.exists("/people/newcomer/notes"));
}

} // namespace
} // namespace sw::helper::test
