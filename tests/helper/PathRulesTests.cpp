// Which paths the daemon acts on: the canonical form and the allow test, run against the real
// daemon over its socket, as root, jailed in a macOS-shaped tree with links in it.

#include "HelperTestSupport.h"

#include "helper/OwnBundle.h"
#include "helper/PathText.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace sw::helper::test {
namespace {

using protocol::movePathRequest;
using protocol::removePathRequest;

constexpr const char* bundle = "/Users/tester/Applications/Sweepwright.app";

TEST(HelperPathText, StandardizesLexically)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/", "/"},
        {"//", "/"},
        {"/a/b/", "/a/b"},
        {"/a//b///c", "/a/b/c"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/..", "/"},
        {"/../../a", "/a"},
        {"/a/../../b", "/b"},
        {"/a/..b/...", "/a/..b/..."},
    };
    for (const auto& [path, standardized] : cases)
        EXPECT_EQ(standardizePath(path), standardized) << path;
}

TEST(HelperOwnBundle, SearchesTheExecutableAndSevenFoldersAboveIt)
{
    EXPECT_EQ(findAppBundle("/Applications/Sweepwright.app/Contents/MacOS/SweepwrightHelper"),
              "/Applications/Sweepwright.app");
    EXPECT_EQ(findAppBundle("/x/Edge.app/a/b/c/d/e/f/SweepwrightHelper"), "/x/Edge.app"); // 8th path
    EXPECT_EQ(findAppBundle("/x/Deep.app/a/b/c/d/e/f/g/SweepwrightHelper"), std::nullopt); // 9th path
    EXPECT_EQ(findAppBundle("/usr/libexec/SweepwrightHelper"), std::nullopt);
    EXPECT_EQ(findAppBundle("/x/.app/SweepwrightHelper"), std::nullopt);
    EXPECT_EQ(findAppBundle("/x/Thing.apps/SweepwrightHelper"), std::nullopt);
}

// A path a message quotes keeps its beginning and its end; a longer one loses its middle to "…",
// never half a character.
TEST(HelperPathText, QuotesALongPathByItsEnds)
{
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string eAcute = "\xC3\xA9";
    const std::size_t half = (maxQuotedPathSize - ellipsis.size()) / 2;
    const std::string longest = "/" + std::string(maxQuotedPathSize - 1, 'a');
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/Users/tester/file", "/Users/tester/file"},
        {longest, longest},
        {longest + "z", longest.substr(0, half) + ellipsis + (longest + "z").substr(longest.size() + 1 - half)},
        // "é" across either cut goes whole from the side it would be split on.
        {"/" + std::string(half - 2, 'h') + eAcute + std::string(2000, 'm') + eAcute + std::string(half - 1, 't'),
         "/" + std::string(half - 2, 'h') + ellipsis + std::string(half - 1, 't')},
    };
    for (const auto& [path, quoted] : cases) {
        SCOPED_TRACE(path.size());
        EXPECT_EQ(quotedPath(path), quoted);
        EXPECT_LE(quotedPath(path).size(), maxQuotedPathSize);
    }
}

// One request and what it must do to the jail.
struct PathCase {
    std::string request; // "remove" or "move"
    std::string path;
    std::string destination;
    protocol::Reply expected;
    std::vector<std::string> gone; // logical paths that no longer exist afterwards
    std::vector<std::string> kept; // logical paths that are still there afterwards
};

PathCase removal(std::string path, protocol::Reply expected, std::vector<std::string> gone = {},
                 std::vector<std::string> kept = {})
{
    return PathCase{"remove", std::move(path), {}, std::move(expected), std::move(gone), std::move(kept)};
}

PathCase refusedRemoval(std::string path, std::vector<std::string> kept)
{
    return removal(std::move(path), notAllowed(), {}, std::move(kept));
}

PathCase allowedRemoval(const std::string& path, std::vector<std::string> kept = {})
{
    return removal(path, success(), {path}, std::move(kept));
}

PathCase move(std::string from, std::string to, protocol::Reply expected, std::vector<std::string> gone,
              std::vector<std::string> kept)
{
    return PathCase{"move", std::move(from), std::move(to), std::move(expected), std::move(gone), std::move(kept)};
}

// Sends each case's request to `daemon`, one after the other on one connection, and checks its
// reply and what is gone from and left in `jail` after it.
void runCases(const std::vector<PathCase>& cases, const JailTree& jail, const DaemonProcess& daemon)
{
    ClientProcess client(BuildArtifacts::client(), daemon.socketPath());
    ASSERT_TRUE(client.connected());
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.request + " \"" + c.path + "\"" + (c.destination.empty() ? "" : " to \"" + c.destination + "\""));
        const auto request = c.request == "remove" ? removePathRequest(c.path) : movePathRequest(c.path, c.destination);
        const std::optional<protocol::Reply> reply = client.call(request);
        ASSERT_TRUE(reply) << "connection closed; daemon said: " << daemon.errors();
        EXPECT_EQ(*reply, c.expected) << describe(reply);
        for (const std::string& path : c.gone)
            EXPECT_FALSE(jail.exists(path)) << path << " is still there";
        for (const std::string& path : c.kept)
            EXPECT_TRUE(jail.exists(path)) << path << " is gone";
    }
}

class HelperPathRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        jail.buildSystemSkeleton();
        // The daemon runs from inside its bundle in the jail, started with a bare argv[0].
        jail.folder(std::string(bundle) + "/Contents/MacOS");
        jail.file(std::string(bundle) + "/Contents/Info.plist");
        copyFile(BuildArtifacts::daemon(), jail.host(std::string(bundle) + "/Contents/MacOS/SweepwrightHelper"), 0755);

        for (const char* path : {
                 "/Applications/Some.app/Contents/Info.plist", "/usr/local/bin/tool", "/usr/localstuff/x",
                 "/usr/share/x", "/opt/homebrew/Cellar/x/bin", "/Library/AppleX/x", "/Library/OSAnalytics/x",
                 "/Library/Caches/x", "/private/var/db/x", "/private/var/folders/x", "/private/var/folders/y",
                 "/private/var/tmp/x", "/private/tmp/x", "/boot/x", "/dev/x", "/lib/x", "/run/x", "/sys/x",
                 "/home/ann/Documents/notes", "/home/ann/.cache/x", "/home/bob/keep", "/root/.bashrc",
                 "/srv/www/index", "/mnt/disk/keep", "/media/usb/keep", "/snap/core/keep", "/lost+found/keep",
                 "/homes/x", "/rooted/x", "/mntx/x",
                 "/Users/tester/docs/file", "/Users/tester/double/file2", "/Users/tester/rel",
                 "/Users/tester/nul", "/Users/tester/plain", "/Users/tester/Applications/Other.app/x",
                 "/Users/tester/m1", "/Users/tester/m2", "/Users/tester/m3", "/Users/tester/m4",
                 "/Users/tester/m5", "/Users/tester/m6", "/Users/tester/m7", "/Users/tester/m8",
                 "/Users/tester/.Trash/existing", "/Users/tester/Documents/keep", "/Users/other/.Trash/keep",
                 "/outside-victim"})
            jail.file(path);
        jail.folder("/private/var/db/.Trash");
        jail.link("/Users/tester/to-system", "/System");
        jail.link("/Users/tester/to-system-2", "/System");
        jail.link("/Users/tester/via-link", "/System/Library");
        jail.link("/Users/tester/bundle-link", bundle);
        jail.link("/Users/tester/trash-link", "/Users/tester/.Trash");
        jail.link("/Users/tester/fake/.Trash", "/System/Library");
        jail.link("/Users/tester/escape", "../../../..");
        jail.link("/Users/tester/host-escape", temp.path());
        writeFile(temp / "outside-victim", "outside the jail");

        DaemonProcess::Options options = DaemonProcess::jailedIn(jail, temp);
        options.executable = jail.host(std::string(bundle) + "/Contents/MacOS/SweepwrightHelper");
        options.argv0 = "SweepwrightHelper";
        daemon.emplace(options);
    }

    TempFolder temp;
    JailTree jail{temp / "root"};
    std::optional<DaemonProcess> daemon;
};

TEST_F(HelperPathRules, TableOfRequestsAgainstTheJailedDaemon)
{
    const std::string nulPath("/Users/tester/nul\0/x", 20);
    const std::vector<PathCase> cases{
        // Request paths refused before they are resolved.
        refusedRemoval("", {}),
        refusedRemoval("Users/tester/rel", {"/Users/tester/rel"}),
        refusedRemoval(nulPath, {"/Users/tester/nul"}),
        // The exact list: refused as themselves, items inside allowed.
        refusedRemoval("/", {"/Users"}),
        refusedRemoval("/Applications", {"/Applications"}),
        refusedRemoval("/Library", {"/Library"}),
        refusedRemoval("/Users", {"/Users"}),
        refusedRemoval("/private", {"/private"}),
        refusedRemoval("/opt", {"/opt"}),
        refusedRemoval("/usr/local", {"/usr/local"}),
        refusedRemoval("/opt/homebrew", {"/opt/homebrew"}),
        allowedRemoval("/Applications/Some.app"),
        allowedRemoval("/opt/homebrew/Cellar/x"),
        // "/usr" and below, except below "/usr/local/".
        refusedRemoval("/usr", {"/usr"}),
        refusedRemoval("/usr/bin/tool", {"/usr/bin/tool"}),
        refusedRemoval("/usr/share/x", {"/usr/share/x"}),
        refusedRemoval("/usr/localstuff/x", {"/usr/localstuff/x"}),
        allowedRemoval("/usr/local/bin/tool"),
        // Protected roots and everything below them; names that merely begin alike are not.
        refusedRemoval("/System", {"/System"}),
        refusedRemoval("/System/Library/CoreServices/SystemVersion.plist", {"/System/Library/CoreServices/SystemVersion.plist"}),
        refusedRemoval("/bin/ls", {"/bin/ls"}),
        refusedRemoval("/sbin", {"/sbin"}),
        refusedRemoval("/private/etc/hosts", {"/private/etc/hosts"}),
        refusedRemoval("/private/var/db/x", {"/private/var/db/x"}),
        refusedRemoval("/Library/Apple", {"/Library/Apple"}),
        refusedRemoval("/Library/Apple/usr/lib/libsystem", {"/Library/Apple/usr/lib/libsystem"}),
        refusedRemoval("/Library/OSAnalytics/x", {"/Library/OSAnalytics/x"}),
        allowedRemoval("/Library/AppleX"),
        allowedRemoval("/Library/Caches/x"),
        // The canonical form resolves the parent through "/var" -> "/private/var" and the others.
        refusedRemoval("/var/db/x", {"/private/var/db/x"}),
        refusedRemoval("/etc/hosts", {"/private/etc/hosts"}),
        removal("/var/folders/y", success(), {"/private/var/folders/y"}, {"/var", "/private/var/folders"}),
        allowedRemoval("/private/var/folders/x"),
        removal("/tmp/x", success(), {"/private/tmp/x"}, {"/tmp", "/private/tmp"}),
        removal("/var/tmp/x", success(), {"/private/var/tmp/x"}, {"/private/var/tmp"}),
        // A folder that holds a protected place is refused with it.
        refusedRemoval("/private/var", {"/private/var/db/x"}),
        allowedRemoval("/private/var/folders"),
        // The links at the top of the tree and the Linux system folders.
        refusedRemoval("/var", {"/var"}),
        refusedRemoval("/etc", {"/etc"}),
        refusedRemoval("/tmp", {"/tmp"}),
        refusedRemoval("/boot/x", {"/boot/x"}),
        refusedRemoval("/dev/x", {"/dev/x"}),
        refusedRemoval("/lib/x", {"/lib/x"}),
        refusedRemoval("/run/x", {"/run/x"}),
        refusedRemoval("/sys/x", {"/sys/x"}),
        // On a Linux host: the homes as themselves (what they hold may go), and the places of
        // root, services, mounts and the file-system check with everything below them.
        refusedRemoval("/home", {"/home/bob/keep"}),
        refusedRemoval("/home/ann", {"/home/ann/Documents/notes"}),
        refusedRemoval("/home/bob/", {"/home/bob/keep"}),
        removal("/home/ann/.cache/x", success(), {"/home/ann/.cache/x"}, {"/home/ann/.cache"}),
        allowedRemoval("/home/ann/Documents"),
        refusedRemoval("/root", {"/root/.bashrc"}),
        refusedRemoval("/root/.bashrc", {"/root/.bashrc"}),
        refusedRemoval("/srv/www", {"/srv/www/index"}),
        refusedRemoval("/mnt", {"/mnt/disk/keep"}),
        refusedRemoval("/mnt/disk/keep", {"/mnt/disk/keep"}),
        refusedRemoval("/media/usb", {"/media/usb/keep"}),
        refusedRemoval("/snap/core/keep", {"/snap/core/keep"}),
        refusedRemoval("/lost+found/keep", {"/lost+found/keep"}),
        move("/root/.bashrc", "/Users/tester/.Trash/bashrc", notAllowed(), {"/Users/tester/.Trash/bashrc"}, {"/root/.bashrc"}),
        // Names that only begin like them are not them.
        allowedRemoval("/homes/x"),
        allowedRemoval("/rooted/x"),
        allowedRemoval("/mntx/x"),
        // A link is acted on as the link; its target is not touched.
        removal("/Users/tester/to-system", success(), {"/Users/tester/to-system"}, {"/System/Library/CoreServices/SystemVersion.plist"}),
        refusedRemoval("/Users/tester/via-link/CoreServices", {"/System/Library/CoreServices"}),
        refusedRemoval("/Users/tester/../../System/Library", {"/System/Library"}),
        // Standardization before anything else.
        removal("/Users/tester/./docs/../docs/file", success(), {"/Users/tester/docs/file"}, {"/Users/tester/docs"}),
        removal("/Users/tester//double///file2/", success(), {"/Users/tester/double/file2"}, {}),
        // Parents that do not resolve to a folder are refused; a missing item is a failure.
        refusedRemoval("/Users/tester/missing-folder/x", {}),
        refusedRemoval("/Users/tester/plain/x", {"/Users/tester/plain"}),
        removal("/Users/tester/missing-file", failure("No such file or directory")),
        // Links cannot lead out of the jail: ".." stops at its top, absolute targets start there.
        removal("/Users/tester/escape/outside-victim", success(), {"/outside-victim"}, {}),
        refusedRemoval("/Users/tester/host-escape/outside-victim", {}),
        // The daemon's own bundle, what is inside it and what holds it.
        refusedRemoval(bundle, {bundle}),
        refusedRemoval(std::string(bundle) + "/Contents/Info.plist", {std::string(bundle) + "/Contents/Info.plist"}),
        refusedRemoval("/Users/tester/bundle-link/Contents/Info.plist", {std::string(bundle) + "/Contents/Info.plist"}),
        refusedRemoval("/Users/tester/Applications", {bundle}),
        refusedRemoval("/Users/tester", {bundle}),
        allowedRemoval("/Users/tester/Applications/Other.app"),
        // Moves: both paths allowed and the destination in a ".Trash" folder; nothing replaced.
        move("/Users/tester/m1", "/Users/tester/.Trash/m1", success(), {"/Users/tester/m1"}, {"/Users/tester/.Trash/m1"}),
        move("/Users/tester/m2", "/Users/tester/Documents/m2", notAllowed(), {"/Users/tester/Documents/m2"}, {"/Users/tester/m2"}),
        move("/Users/tester/m3", "/Users/other/.Trash/m3", success(), {"/Users/tester/m3"}, {"/Users/other/.Trash/m3"}),
        move("/private/var/db/x", "/Users/tester/.Trash/x", notAllowed(), {"/Users/tester/.Trash/x"}, {"/private/var/db/x"}),
        move("/Users/tester/m4", "/private/var/db/.Trash/m4", notAllowed(), {"/private/var/db/.Trash/m4"}, {"/Users/tester/m4"}),
        move("/Users/tester/m5", "/Users/tester/.Trash/existing", failure("File exists"), {}, {"/Users/tester/m5", "/Users/tester/.Trash/existing"}),
        move("/Users/tester/missing", "/Users/tester/.Trash/missing", failure("No such file or directory"), {"/Users/tester/.Trash/missing"}, {}),
        move("/Users/tester/m6", "/Users/tester/.Trash", notAllowed(), {}, {"/Users/tester/m6", "/Users/tester/.Trash/existing"}),
        move("/Users/tester/m7", "/Users/tester/trash-link/m7", success(), {"/Users/tester/m7"}, {"/Users/tester/.Trash/m7"}),
        move("/Users/tester/m8", "/Users/tester/fake/.Trash/m8", notAllowed(), {"/System/Library/m8"}, {"/Users/tester/m8"}),
        move(bundle, "/Users/tester/.Trash/Sweepwright.app", notAllowed(), {"/Users/tester/.Trash/Sweepwright.app"}, {bundle}),
        move("/Users/tester/to-system-2", "/Users/tester/.Trash/link", success(), {"/Users/tester/to-system-2"}, {"/System/Library"}),
        move("Users/tester/m6", "/Users/tester/.Trash/m6", notAllowed(), {"/Users/tester/.Trash/m6"}, {"/Users/tester/m6"}),
    };

    runCases(cases, jail, *daemon);
    EXPECT_EQ(readFile(temp / "outside-victim"), "outside the jail");
    EXPECT_TRUE(isLink(jail.host("/Users/tester/.Trash/link")));
}

// Homes and root's home behind links and bind mounts, on a Linux-shaped host: the rules follow
// the places to where they really are and to what they are, and a home's content stays cleanable
// wherever the homes folder lies. A folder of the system that cannot be looked up refuses every
// request; a place of people or of mounts that cannot be is protected as spelled, and the rest
// is served.
TEST_F(HelperPathRules, HomesAndRootBehindLinksAreJudgedWhereTheyReallyAre)
{
    struct Layout {
        std::string name;
        std::string homeLink; // the target of "/home"; empty: "/home" is a folder
        std::string realHomes;
        std::string rootLink; // the target of "/root"; empty: "/root" is a folder
        std::string realRoot;
        bool macShaped = false; // "/var" a link to "/private/var", whose rules hold there
        std::string annLink;    // the target of "<homes>/ann"; empty: a folder in the homes
        // The daemon sees `realHomes` bound on "/home" and "/data/srv" on "/srv".
        bool bound = false;
        // A link to itself there.
        std::string loopingPlace;
        // The looping place is a folder of the system: every request is refused, nothing done.
        bool loopRefusesEverything = false;
    };
    const std::vector<Layout> layouts{
        {"plain /home", "", "/home", "", "/root"},
        {"/home -> /data/home", "/data/home", "/data/home", "", "/root"},
        {"/home -> data/home", "data/home", "/data/home", "", "/root"},
        {"/home -> var/home", "var/home", "/var/home", "", "/root"},
        {"/home -> /srv/home", "/srv/home", "/srv/home", "", "/root"},
        {"/root -> /data/root", "", "/home", "/data/root", "/data/root"},
        {"/root -> var/roothome", "", "/home", "var/roothome", "/var/roothome"},
        {"/home -> var/home, macOS-shaped", "var/home", "/private/var/home", "", "/root", true},
        {"/home/ann -> /data/ann", "", "/home", "", "/root", false, "/data/ann"},
        {"/home looping", "", "/data/home", "", "/root", false, "", false, "/home"},
        {"/home/loop looping", "", "/home", "", "/root", false, "", false, "/home/loop"},
        {"/srv looping", "", "/home", "", "/root", false, "", false, "/srv"},
        {"/lib looping", "", "/home", "", "/root", false, "", false, "/lib", true},
        {"/usr looping", "", "/home", "", "/root", false, "", false, "/usr", true},
        {"/data/home bound on /home", "", "/data/home", "", "/root", false, "", true},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TempFolder layoutTemp;
        JailTree host(layoutTemp / "root");
        const std::string ann = layout.annLink.empty() ? layout.realHomes + "/ann" : layout.annLink;
        std::vector<std::string> planted{ann + "/Documents/notes", ann + "/.profile", layout.realHomes + "/bob/keep",
                                         layout.realRoot + "/.bashrc", "/data/keep/x"};
        planted.push_back(layout.bound || !layout.loopingPlace.empty() ? "/data/srv/www/index" : "/srv/www/index");
        if (layout.macShaped)
            host.buildSystemSkeleton();
        else
            planted.push_back("/var/lib/dpkg/status");
        for (const std::string& path : planted)
            host.file(path);
        host.folder(layout.realHomes + "/bob/.Trash");
        if (!layout.homeLink.empty())
            host.link("/home", layout.homeLink);
        if (!layout.rootLink.empty())
            host.link("/root", layout.rootLink);
        if (!layout.annLink.empty())
            host.link(layout.realHomes + "/ann", layout.annLink);
        if (!layout.loopingPlace.empty())
            host.link(layout.loopingPlace, std::string(lastComponent(layout.loopingPlace)));
        DaemonProcess::Options options = DaemonProcess::jailedIn(host, layoutTemp);
        if (layout.bound) {
            if (!canMountPrivately(layoutTemp / "probe"))
                GTEST_SKIP() << "no permission to bind a folder in a private mount namespace here";
            host.folder("/home");
            host.folder("/srv");
            options.privateBinds = {{host.host(layout.realHomes), host.host("/home")},
                                    {host.host("/data/srv"), host.host("/srv")}};
        }

        std::vector<PathCase> cases{
            refusedRemoval("/home/ann", planted),
            move("/home/ann", "/home/bob/.Trash/ann", notAllowed(), {layout.realHomes + "/bob/.Trash/ann"}, planted),
            refusedRemoval(ann, planted),
            refusedRemoval(std::string(parentPath(ann)), planted),
            refusedRemoval(layout.realHomes, planted),
            refusedRemoval(std::string(parentPath(layout.realHomes)), planted),
            refusedRemoval("/root/.bashrc", planted),
            refusedRemoval(layout.realRoot, planted),
            refusedRemoval(layout.realRoot + "/.bashrc", planted),
            refusedRemoval(std::string(parentPath(layout.realRoot)), planted),
            refusedRemoval("/srv/www", planted),
            removal("/home/ann/Documents", success(), {ann + "/Documents"}, {ann + "/.profile"}),
            removal("/data/keep", success(), {"/data/keep"}),
        };
        if (!layout.macShaped)
            cases.insert(cases.end() - 2, refusedRemoval("/var/lib/dpkg", planted));
        if (layout.bound) {
            cases.insert(cases.end() - 2, refusedRemoval("/data/srv/www", planted));
            cases.insert(cases.end() - 2, refusedRemoval("/data/srv", planted));
        }
        if (layout.loopRefusesEverything) {
            // Nothing is judged by spelling alone, however plainly allowed.
            cases = {removal("/data/keep", failure("The protected place " + layout.loopingPlace
                                                   + " cannot be looked up (Too many levels of symbolic links); "
                                                     "nothing was done."),
                             {}, {"/data/keep/x"})};
        } else if (!layout.loopingPlace.empty()) {
            // The place leads nowhere: refused as spelled, and the rest is served.
            cases = {refusedRemoval(layout.loopingPlace, planted), removal("/data/keep", success(), {"/data/keep"})};
        }

        runCases(cases, host, DaemonProcess(options));
    }
}

// A home that root cannot look up (its owner's own file system mounted there without
// allow_other; here a home behind a folder of another user's that is closed to others, with the
// daemon denied root's way past permission bits) stops only what concerns it: what lies in it
// cannot be examined and is refused, the home stays protected as spelled and by the account
// database, and every other request is served. An account's home outside the homes folder is
// refused as itself wherever it lies, looked up or not.
TEST(HelperUnreachableHome, StopsOnlyWhatConcernsIt)
{
    TempFolder temp;
    JailTree host(temp / "root");
    const TemporaryUser reachable({}, {}, "/people/reachable");
    const TemporaryUser unreachable({}, {}, "/people/unreachable");
    const std::string reachableHome = "/people/reachable";
    const std::string unreachableHome = "/people/unreachable";
    const std::vector<std::string> planted{"/locked/ann/Documents/notes", "/locked/elsewhere/notes",
                                           "/home/bob/keep", "/var/lib/dpkg/status",
                                           reachableHome + "/.cache/x", reachableHome + "/notes"};
    for (const std::string& path : planted)
        host.file(path);
    host.file("/data/keep/x");
    host.file("/home/bob/.cache/x");
    host.link("/home/ann", "/locked/ann");
    host.link(unreachableHome, "/locked/elsewhere");
    ASSERT_EQ(::chown(host.host("/locked").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(host.host("/locked").c_str(), 0700), 0);

    DaemonProcess::Options options = DaemonProcess::jailedIn(host, temp);
    options.withoutPermissionOverride = true;
    const DaemonProcess daemon(options);
    runCases(
        {
            // Served elsewhere, the rules in force.
            removal("/data/keep", success(), {"/data/keep"}),
            removal("/home/bob/.cache", success(), {"/home/bob/.cache"}, {"/home/bob/keep"}),
            refusedRemoval("/var/lib/dpkg", planted),
            refusedRemoval("/home/bob", planted),
            // The home that cannot be looked up, what it holds and where it leads.
            refusedRemoval("/home/ann", planted),
            refusedRemoval("/home/ann/Documents", planted),
            refusedRemoval("/home/ann/Documents/notes", planted),
            move("/home/ann/Documents", "/home/bob/.Trash/Documents", notAllowed(), {"/home/bob/.Trash/Documents"}, planted),
            removal("/locked/ann", failure("/locked/ann cannot be examined (Permission denied)."), {}, planted),
            // The account database's homes, reachable or not, and what holds them.
            refusedRemoval(reachableHome, planted),
            refusedRemoval(unreachableHome, planted),
            refusedRemoval("/people", planted),
            removal(reachableHome + "/.cache", success(), {reachableHome + "/.cache"}, {reachableHome + "/notes"}),
        },
        host, daemon);
}

// The own-bundle rule looks at the executable and at most 7 folders above it.
TEST(HelperOwnBundleRule, ProtectsABundleWithinEightPathsOnly)
{
    struct Layout {
        std::string executable;
        std::string bundleItem;
        protocol::Reply expected;
    };
    const std::vector<Layout> layouts{
        {"/Users/tester/Edge.app/a/b/c/d/e/f/SweepwrightHelper", "/Users/tester/Edge.app/keep", notAllowed()},
        {"/Users/tester/Deep.app/a/b/c/d/e/f/g/SweepwrightHelper", "/Users/tester/Deep.app/keep", success()},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.executable);
        TempFolder temp;
        JailTree jail(temp / "root");
        jail.buildSystemSkeleton();
        jail.file(layout.bundleItem);
        jail.folder(std::string(parentPath(layout.executable)));
        copyFile(BuildArtifacts::daemon(), jail.host(layout.executable), 0755);
        DaemonProcess::Options options = DaemonProcess::jailedIn(jail, temp);
        options.executable = jail.host(layout.executable);
        DaemonProcess daemon(options);
        ClientProcess client(BuildArtifacts::client(), daemon.socketPath());
        const std::optional<protocol::Reply> reply = client.call(removePathRequest(layout.bundleItem));
        EXPECT_EQ(reply, layout.expected) << describe(reply);
        EXPECT_EQ(jail.exists(layout.bundleItem), !layout.expected.success);
    }
}

} // namespace
} // namespace sw::helper::test
