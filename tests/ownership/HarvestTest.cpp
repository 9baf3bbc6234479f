/*
 * Tests the harvesting of names and search folders on a MacTree: system component names, the login
 * shell's PATH read through fake shell scripts, the tool index's shell read gated by its clock,
 * stopping a shell that never ends, the union of search folders, and tool and package names. Each
 * test writes files and scripts into the tree, puts a context over it, and then calls the
 * harvesting functions, which read the tree through that context. The fixture's useEnvironment
 * swaps the context so that one test can try several environments.
 */
#include "ownership/InstalledToolIndex.h"
#include "ownership/SystemComponentIndex.h"

#include "OwnershipFixture.h"
#include "support/MacTree.h"
#include "support/Processes.h"
#include "support/PlistWriter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace sw {
namespace {

using test::MacTree;


// Permissions are set on the host path. By Qt's flags, 0x7755 gives owner and user read, write and
// execute and gives group and others read and execute; 0x6644 gives the same without any execute
// bit.
void makeExecutable(const MacTree& tree, const QString& path, const QByteArray& contents, bool executable = true)
{
    tree.makeFileWithContents(path, contents);
    QFile::setPermissions(tree.hostPath(path), executable ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644));
}

// Expects the names taken from launchd plist files, executables at most two folders below
// /usr/libexec, bundles and applications, but not labels from files that can't be read as
// dictionaries, nor files inside bundles, plain data or arguments.
TEST(SystemComponentHarvestTest, RecordsTheSystemsOwnNames)
{
    MacTree tree;
    test::TreeContext scope(tree);
    tree.makeFileWithContents(QStringLiteral("/System/Library/LaunchAgents/com.apple.photos.agent.plist"),
                              test::binaryPlist(test::plistDictionary({{"Label", QStringLiteral("com.apple.photos.Agent")},
                                                     {"Program", QStringLiteral("/usr/libexec/photoanalysisd")},
                                                     {"ProgramArguments", QStringList{QStringLiteral("/usr/sbin/mediad"),
                                                                                      QStringLiteral("--flag")}}})));
    // The upper-case ".PLIST" extension: the expectations below require this file's label to be
    // absent.
    tree.makeFileWithContents(QStringLiteral("/System/Library/LaunchDaemons/shouting.PLIST"),
                              test::binaryPlist(test::plistDictionary({{"Label", QStringLiteral("com.apple.shoutingdaemon")}})));
    // A property list whose top level is an array, not a dictionary; its string must not be
    // recorded.
    tree.makeFileWithContents(QStringLiteral("/System/Library/LaunchDaemons/array.plist"),
                              test::binaryPlist(QVariantList{QStringLiteral("com.apple.arraydaemon")}));
    // Two folders below /usr/libexec is recorded; the three-deep file on the next line is not.
    tree.makeFile(QStringLiteral("/usr/libexec/one/two/deep-tool"), 1);
    tree.makeFile(QStringLiteral("/usr/libexec/one/two/three/too-deep"), 1);
    tree.makeFile(QStringLiteral("/usr/bin/cleanup.sh"), 1);
    tree.makeFile(QStringLiteral("/usr/sbin/Plugin.bundle/Contents/inside-bundle"), 1);
    const QString framework = QStringLiteral("/System/Library/PrivateFrameworks/MediaKit.framework");
    tree.makeDirectory(framework);
    tree.makeDirectory(framework + QStringLiteral("/Resources/Renderer.xpc"));
    tree.makeFile(framework + QStringLiteral("/Resources/Info.plist"), 1);
    // The same folder holds an executable and a non-executable file; only the executable is
    // expected.
    makeExecutable(tree, framework + QStringLiteral("/Resources/helpertool"), "x");
    makeExecutable(tree, framework + QStringLiteral("/Resources/plaindata"), "x", false);
    // Upper-case ".FRAMEWORK": "shout" is expected to be absent.
    tree.makeDirectory(QStringLiteral("/System/Library/Frameworks/Shout.FRAMEWORK"));
    tree.makeDirectory(QStringLiteral("/System/Applications/.Hidden Thing.app"));
    tree.makeDirectory(QStringLiteral("/System/Applications/Chess.app"));

    const NameSet names = collectSystemComponentNames();
    for (const char* present : {"com.apple.photos.agent", "comapplephotosagent", "agent", "photoanalysisd", "mediad",
                                "deep-tool", "deeptool", "cleanup.sh", "cleanupsh", "plugin", "mediakit", "renderer",
                                "helpertool", ".hidden thing", "hiddenthing", "chess"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(present))) << present;
    for (const char* absent : {"com.apple.shoutingdaemon", "com.apple.arraydaemon", "too-deep", "inside-bundle", "info",
                               "info.plist", "plaindata", "shout", "--flag"})
        EXPECT_FALSE(names.contains(QString::fromUtf8(absent))) << absent;
}

// The scope is optional so that a test can drop and replace the context between calls.
class ToolHarvestTest : public ::testing::Test {
protected:
    MacTree tree;
    std::optional<ScopedContext> scope;

    void useEnvironment(const QHash<QString, QString>& environment)
    {
        // The old context is released before tree.services() is read for the new one.
        scope.reset();
        Services services = tree.services();
        services.environment = environment;
        services.programsInsideViewMayRun = true; // the fake shells are the test's own
        scope.emplace(std::move(services));
    }
};

TEST_F(ToolHarvestTest, LoginShellPathIsTheLastLineOfItsOutput)
{
    // The script exits with status 3 unless it gets -ilc. Only its last line counts, split at ":"
    // with empty parts dropped and "~/bin" left unexpanded.
    makeExecutable(tree, QStringLiteral("/bin/fakesh"),
                   "#!/bin/sh\n[ \"$1\" = -ilc ] || exit 3\necho 'Welcome back!'\necho '/opt/tools/bin::~/bin:/usr/bin'\n");
    useEnvironment({{QStringLiteral("SHELL"), QStringLiteral("/bin/fakesh")}});
    EXPECT_EQ(loginShellSearchPath(), (QStringList{QStringLiteral("/opt/tools/bin"), QStringLiteral("~/bin"),
                                                   QStringLiteral("/usr/bin")}));

    // A SHELL that is not executable gives an empty result, with no fallback to /bin/zsh; with no
    // SHELL at all, /bin/zsh is used.
    makeExecutable(tree, QStringLiteral("/bin/notexec"), "#!/bin/sh\necho /x\n", false);
    makeExecutable(tree, QStringLiteral("/bin/zsh"), "#!/bin/sh\necho /from/zsh\n");
    useEnvironment({{QStringLiteral("SHELL"), QStringLiteral("/bin/notexec")}});
    EXPECT_TRUE(loginShellSearchPath().isEmpty()); // and no second try with zsh
    useEnvironment({});
    EXPECT_EQ(loginShellSearchPath(), QStringList{QStringLiteral("/from/zsh")});
}

// The tool index never starts the login shell behind a look-up: only its explicit read does, once
// per 15 s, and the shell runs as every program of a scan runs: the quiet settings in its
// environment, npm's cache outside the home, the view's root as its working folder.
TEST_F(ToolHarvestTest, TheToolIndexStartsTheShellOnlyWhenToldAndQuietly)
{
    tree.makeDirectory(QStringLiteral("/tmp"));
    const QString record = tree.hostPath(QStringLiteral("/tmp/shell-runs"));
    // Each run appends its arguments, its resolved working folder and its whole environment to the
    // record, then prints one folder.
    makeExecutable(tree, QStringLiteral("/bin/recording-sh"),
                   "#!/bin/sh\n{ echo \"run $*\"; echo \"cwd $(pwd -P)\"; env; } >> '" + record.toUtf8()
                       + "'\necho /opt/shell/bin\n");
    tree.makeFile(QStringLiteral("/opt/shell/bin/shelltool"), 1);
    // The manual clock controls the 15 s window, so the test needs no sleep.
    const auto clock = std::make_shared<ManualClock>();
    scope.reset();
    Services services = tree.services();
    services.clock = clock;
    services.environment = {{QStringLiteral("SHELL"), QStringLiteral("/bin/recording-sh")},
                            {QStringLiteral("HOME"), tree.home()}};
    services.programsInsideViewMayRun = true;
    scope.emplace(std::move(services));
    // An absent record means no shell has run, which gives an empty list.
    const auto runs = [&] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')) : QStringList{};
    };
    auto& tools = InstalledToolIndex::shared();

    // A look-up before any explicit read must neither find the tool nor start the shell.
    EXPECT_FALSE(tools.contains(QStringLiteral("shelltool")));
    EXPECT_TRUE(runs().isEmpty()) << "a look-up started the login shell";

    tools.readLoginShellPath();
    EXPECT_TRUE(tools.contains(QStringLiteral("shelltool")));
    const QStringList lines = runs();
    EXPECT_EQ(lines.count(QStringLiteral("run -ilc echo $PATH")), 1);
    const QDir root(tree.hostPath(QStringLiteral("/")));
    // Compared with the canonical root because pwd -P resolves symlinks.
    EXPECT_TRUE(lines.contains(QStringLiteral("cwd ") + root.canonicalPath()));
    for (const auto& [name, value] : quietToolSettings())
        EXPECT_TRUE(lines.contains(name + QLatin1Char('=') + value)) << name.toStdString();
    const auto cache = std::find_if(lines.begin(), lines.end(),
                                    [](const QString& line) { return line.startsWith(QLatin1String("npm_config_cache=")); });
    ASSERT_NE(cache, lines.end());
    // npm's cache setting must not point inside the tree's home.
    EXPECT_FALSE(cache->contains(tree.hostPath(tree.home()))) << cache->toStdString();

    // Read again within 15 s: the same folders, no second shell; after that, a second one.
    tools.readLoginShellPath();
    EXPECT_EQ(runs().count(QStringLiteral("run -ilc echo $PATH")), 1);
    // After 16 s the window has passed, but a look-up still starts no shell; only the explicit
    // read on the following lines does.
    clock->advance(std::chrono::seconds(16));
    EXPECT_TRUE(tools.contains(QStringLiteral("shelltool")));
    EXPECT_EQ(runs().count(QStringLiteral("run -ilc echo $PATH")), 1);
    tools.readLoginShellPath();
    EXPECT_EQ(runs().count(QStringLiteral("run -ilc echo $PATH")), 2);
}

TEST_F(ToolHarvestTest, AShellThatNeverEndsIsStoppedAndLeavesNothingBehind)
{
    // The script writes "$$ $!" (its own pid and the background sleep's pid) before looping
    // forever, and it ignores TERM.
    const QString pidFile = tree.hostPath(QStringLiteral("/tmp/pids"));
    tree.makeDirectory(QStringLiteral("/tmp"));
    makeExecutable(tree, QStringLiteral("/bin/stuck"),
                   QByteArray("#!/bin/sh\ntrap '' TERM\nsleep 300 &\necho $$ $! > '") + pidFile.toUtf8()
                       + "'\nwhile :; do sleep 1; done\n");
    useEnvironment({{QStringLiteral("SHELL"), QStringLiteral("/bin/stuck")}});
    // With a 500 ms limit, the result is empty and both processes must be gone afterwards.
    EXPECT_TRUE(loginShellSearchPath(std::chrono::milliseconds(500)).isEmpty());
    const std::vector<int> processes = test::processIdsInFile(pidFile);
    // Asserted so that the loop below checks both processes rather than none.
    ASSERT_EQ(processes.size(), 2u);
    for (const int process : processes)
        EXPECT_TRUE(test::processEnded(process)) << "process " << process << " outlived the probe";
}

TEST_F(ToolHarvestTest, SearchFoldersComeFromEverySourceOnce)
{
    // Blank lines and surrounding whitespace in /etc/paths are dropped, as the readPathListFile
    // check at the end confirms.
    tree.makeFileWithContents(QStringLiteral("/etc/paths"), "\n  /usr/local/bin \t\n\n/opt/paths/bin\n");
    tree.makeFileWithContents(QStringLiteral("/etc/paths.d/10-extra"), "/opt/extra/bin\n");
    makeExecutable(tree, QStringLiteral("/bin/fakesh"), "#!/bin/sh\necho /usr/local/bin:/opt/shell/bin\n");
    tree.makeDirectory(QStringLiteral("~/.nvm/versions/node/v18.1.0"));
    tree.makeDirectory(QStringLiteral("~/.nvm/versions/node/v20.2.0"));
    // A file, not a version folder: no "bin" may be derived from it.
    tree.makeFile(QStringLiteral("~/.nvm/versions/node/.DS_Store"), 1);
    useEnvironment({{QStringLiteral("SHELL"), QStringLiteral("/bin/fakesh")},
                    {QStringLiteral("PATH"), QStringLiteral("~/unexpanded:/usr/local/bin")}});

    // "/usr/local/bin" comes from /etc/paths, the shell and PATH, but must appear once.
    // "~/unexpanded" from PATH is kept as written, and the cargo folder is listed even though the
    // tree never creates it.
    const QStringList folders = installedToolSearchDirectories(loginShellSearchPath());
    EXPECT_EQ(folders.count(QStringLiteral("/usr/local/bin")), 1);
    const QString home = tree.home();
    for (const QString& expected : {QStringLiteral("/opt/shell/bin"), QStringLiteral("/opt/paths/bin"),
                                    QStringLiteral("/opt/extra/bin"), QStringLiteral("~/unexpanded"),
                                    home + QStringLiteral("/.cargo/bin"),
                                    home + QStringLiteral("/.nvm/versions/node/v18.1.0/bin"),
                                    home + QStringLiteral("/.nvm/versions/node/v20.2.0/bin")})
        EXPECT_TRUE(folders.contains(expected)) << expected.toStdString();
    EXPECT_FALSE(folders.contains(home + QStringLiteral("/.nvm/versions/node/.DS_Store/bin")));
    EXPECT_EQ(readPathListFile(QStringLiteral("/etc/paths")),
              (QStringList{QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/paths/bin")}));
}

TEST_F(ToolHarvestTest, ToolAndPackageNamesAreRecorded)
{
    tree.makeFile(QStringLiteral("/opt/homebrew/bin/python3.11"), 1);
    tree.makeFile(QStringLiteral("/opt/homebrew/bin/.hidden-tool"), 1);
    tree.makeDirectory(QStringLiteral("/opt/homebrew/Cellar/ripgrep"));
    tree.makeDirectory(QStringLiteral("/opt/homebrew/lib/node_modules/@angular/cli"));
    tree.makeDirectory(QStringLiteral("/opt/homebrew/lib/node_modules/@angular/.cache"));
    tree.makeDirectory(QStringLiteral("/opt/homebrew/lib/node_modules/typescript"));
    tree.makeDirectory(QStringLiteral("~/.local/pipx/venvs/black"));
    // "/bin/none" names no file in the tree.
    useEnvironment({{QStringLiteral("SHELL"), QStringLiteral("/bin/none")}});

    const NameSet names = collectToolNames(loginShellSearchPath());
    // Recorded: a tool's name with and without dots, Cellar formulas, the inner name of a scoped
    // node package and pipx environments. Not recorded: hidden entries and the scope folder
    // itself.
    for (const char* present : {"python3.11", "python311", "ripgrep", "cli", "typescript", "black"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(present))) << present;
    for (const char* absent : {".hidden-tool", "hiddentool", "@angular", "angular", ".cache", "cache"})
        EXPECT_FALSE(names.contains(QString::fromUtf8(absent))) << absent;
}

} // namespace
} // namespace sw
