/*
 * Tests the tool-search layer. It covers the text helpers that split, trim and strictly decode
 * tool output, the search folders built from the login shell's printed PATH, and the probe that
 * runs that shell under a timeout. It also covers running a tool with limits and a fixed
 * environment, and finding and listing executables. Each test builds a ToolTree, a view whose
 * paths map to host paths through hostPath, and installs an environment with useEnvironment before
 * calling the code under test. FakeTool writes a program that answers given arguments and records
 * each call, and pid files record what scripts started so the tests can check that nothing
 * outlives its tool.
 */
#include "analysis/ToolOutputText.h"
#include "analysis/ToolSearch.h"

#include "AnalysisTestSupport.h"
#include "platform/Paths.h"
#include "support/ScopedFsUid.h"
#include "support/ToolFixtures.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include <sys/stat.h>

namespace sw {
namespace {

using namespace std::chrono_literals;
using namespace test;

// ---- Reading tool output ----

TEST(ToolOutputTextTest, LinesSplitAtLineFeedsOnlyAndAreTrimmedOfBlanks)
{
    // One row per input: the raw UTF-8 text and the exact lines outputLines must return for it,
    // blanks trimmed and empty lines dropped.
    struct Case {
        const char* text;
        QStringList lines;
    };
    const Case cases[] = {
        {"a\n\n  b \n", {"a", "b"}},
        {"\t solo \t", {"solo"}},
        {" \t \n\n", {}},
        {"", {}},
        // CR LF is one character: no split, and the CR stays inside the line.
        {"x\r\ny\n", {"x\r\ny"}},
        // Other line breaks neither split nor get trimmed; Unicode spaces are blanks.
        {"a\u2028b\n\u00a0c\u2003\n", {"a\u2028b", "c"}},
        {"\vv\v", {"\vv\v"}},
    };
    // The text is streamed after each failure so a mismatch names the input that caused it.
    for (const Case& c : cases)
        EXPECT_EQ(outputLines(QString::fromUtf8(c.text)), c.lines) << c.text;
    // splitAtLineFeeds drops empty pieces but trims nothing: "\n a \n\nb" splits into "", " a ",
    // "", "b", and only " a " and "b" survive, with " a " keeping its spaces.
    EXPECT_EQ(splitAtLineFeeds(QStringLiteral("\n a \n\nb")), (QStringList{QStringLiteral(" a "), QStringLiteral("b")}));
}

TEST(ToolOutputTextTest, TrimsKeepLineBreaksOnlyWhenAskedTo)
{
    // Tabs, spaces, CR, LF and the paragraph separator all go from both ends, while the space
    // inside "x y" stays.
    EXPECT_EQ(trimmedOfBlanksAndLineBreaks(QStringLiteral("\n\t x y \r\n\u2029")), QStringLiteral("x y"));
    // Here a line feed is not a blank, so trimming stops at the outer line feeds and the text
    // comes back unchanged.
    EXPECT_EQ(trimmedOfBlanks(QStringLiteral("\n x \n")), QStringLiteral("\n x \n"));
    // The ideographic space U+3000 counts as a blank, like the tab at the other end.
    EXPECT_EQ(trimmedOfBlanks(QStringLiteral("\u3000 x\t")), QStringLiteral("x"));
    // Double and single quotes nested at the ends are both removed, and the inner space of "/a b"
    // is kept.
    EXPECT_EQ(trimmedOfQuotes(QStringLiteral("\"'/a b'\"")), QStringLiteral("/a b"));
}

TEST(ToolOutputTextTest, DecodingIsStrict)
{
    // Valid input yields a value; empty input yields an empty string, not a missing value.
    EXPECT_EQ(decodeStrictUtf8("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(decodeStrictUtf8(""), QString());
    // Every malformed sequence must yield no value at all. The hex dump in the message identifies
    // which input decoded when it should not have.
    for (const QByteArray& bad : {QByteArray("a\xff"), QByteArray("cut \xc3"), QByteArray("\xed\xa0\x80"),
                                 QByteArray("\xc0\xaf")})
        EXPECT_FALSE(decodeStrictUtf8(bad).has_value()) << bad.toHex().constData();
}

// ---- Search folders ----

class ToolSearchDirectoriesTest : public ::testing::Test {
protected:
    // Holds the view for one test; gtest builds a new fixture for each test, so every test starts
    // from the folders made in SetUp.
    ToolTree tree;

    void SetUp() override
    {
        // These folders must exist because toolSearchDirectories keeps only existing folders.
        // Several of them match the system-root and toolchain cases the table expects to be
        // dropped.
        for (const char* folder :
             {"/usr/bin", "/usr/local/libexec", "/usr/binaries", "/Library/Apple/usr/bin",
              "/Applications/Xcode.app/Contents/Developer/usr/bin", "/opt/tc/Toolchains/swift.xctoolchain/usr/bin",
              "/opt/xdev/Developer/bin", "/opt/homebrew/bin", "/usr/local/bin", "/tools", "~/bin", "~/.cargo/bin"})
            tree.makeDirectory(QString::fromUtf8(folder));
        // A link to the Homebrew folder, used to show that duplicates are found after links are
        // resolved.
        tree.makeSymlink(QStringLiteral("/opt/brewlink"), QStringLiteral("/opt/homebrew/bin"));
    }

    // The search folders when the login shell prints `printedPath`.
    QStringList searchDirectoriesFor(const QByteArray& printedPath)
    {
        // The fake shell answers only "-ilc" "echo $PATH", printing printedPath followed by a line
        // feed.
        const FakeTool shell(tree, QStringLiteral("/bin/fakesh"),
                             {{.arguments = QStringList{QStringLiteral("-ilc"), QStringLiteral("echo $PATH")},
                               .output = printedPath + "\n"}});
        // Only SHELL is set and PATH is absent, so an empty printout leaves just the fixed
        // folders.
        tree.useEnvironment({{QStringLiteral("SHELL"), shell.path()}});
        const QStringList directories = toolSearchDirectories();
        // The login shell must be run exactly once, with exactly these two arguments.
        EXPECT_EQ(shell.calls(), (QList<QStringList>{{QStringLiteral("-ilc"), QStringLiteral("echo $PATH")}}));
        return directories;
    }
};

TEST_F(ToolSearchDirectoriesTest, PathPiecesBecomeResolvedExistingFoldersOnce)
{
    const QString home = tree.home();
    const QString cargo = home + QStringLiteral("/.cargo/bin");
    struct Case {
        const char* what;
        QByteArray path;
        QStringList expected;
    };
    // Every expected list ends with the fixed folders /opt/homebrew/bin, /usr/local/bin and
    // ~/.cargo/bin unless they were already added. In the links case, /usr/local/bin and
    // /opt/homebrew/bin come first. Then /opt/brewlink resolves to /opt/homebrew/bin, which is a
    // repeat, and so are the trailing-slash form and the second /usr/local/bin. Only the cargo
    // folder is appended, for three folders. In the greeting case the first piece is "Welcome
    // back!\n/tools", which is not absolute and is dropped.
    const Case cases[] = {
        {"system roots skipped, /usr/local/libexec kept",
         "/usr/bin:/usr/local/libexec:/Library/Apple/usr/bin:/Applications/Xcode.app/Contents/Developer/usr/bin:"
         "/opt/homebrew/bin",
         {"/usr/local/libexec", "/opt/homebrew/bin", "/usr/local/bin", cargo}},
        {"a root must be followed by a slash", "/usr/binaries", {"/usr/binaries", "/opt/homebrew/bin", "/usr/local/bin", cargo}},
        {"toolchain and developer fragments",
         "/opt/tc/Toolchains/swift.xctoolchain/usr/bin:/opt/xdev/Developer/bin:/tools",
         {"/tools", "/opt/homebrew/bin", "/usr/local/bin", cargo}},
        {"only ~/ is the home folder", "~/bin:~:~tester/bin", {home + "/bin", "/opt/homebrew/bin", "/usr/local/bin", cargo}},
        {"relative pieces are dropped", ".:tools:bin::", {"/opt/homebrew/bin", "/usr/local/bin", cargo}},
        {"links and repeats keep the first position",
         "/usr/local/bin:/opt/homebrew/bin:/opt/brewlink:/opt/homebrew/bin/:/usr/local/bin",
         {"/usr/local/bin", "/opt/homebrew/bin", cargo}},
        {"a link is stored resolved; missing folders are left out", "/opt/brewlink:/missing",
         {"/opt/homebrew/bin", "/usr/local/bin", cargo}},
        {"a greeting swallows the first piece", "Welcome back!\n/tools:/usr/binaries",
         {"/usr/binaries", "/opt/homebrew/bin", "/usr/local/bin", cargo}},
        {"nothing printed and no PATH: only the fixed folders", "", {"/opt/homebrew/bin", "/usr/local/bin", cargo}},
    };
    // Each case reruns the shell probe with a new fake shell at the same path.
    for (const Case& c : cases)
        EXPECT_EQ(searchDirectoriesFor(c.path), c.expected) << c.what;
}

TEST_F(ToolSearchDirectoriesTest, AddingAFolderTestsTheWrittenPathAgainstTheGivenRoots)
{
    QSet<QString> seen;
    QStringList directories;
    const QStringList roots{QStringLiteral("/opt/homebrew")};
    // The folder is added as written.
    addToolDirectory(QStringLiteral("/opt/homebrew/bin"), roots, seen, directories);
    // Written differently, the same folder escapes the root test but not the duplicate test.
    addToolDirectory(QStringLiteral("/opt/brewlink"), roots, seen, directories);
    // /usr/bin, which toolSearchDirectories skips, is kept here, so only the roots passed in are
    // tested.
    addToolDirectory(QStringLiteral("/usr/bin"), roots, seen, directories);
    addToolDirectory(QStringLiteral("/usr/local/bin"), roots, seen, directories);
    // /opt/brewlink is left out even though its written form differs, because it resolves to a
    // folder already in seen.
    EXPECT_EQ(directories, (QStringList{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/bin"),
                                        QStringLiteral("/usr/local/bin")}));
    // seen ends up holding exactly the stored folders, so it can serve as the duplicate test for
    // later additions.
    EXPECT_EQ(seen, (QSet<QString>(directories.begin(), directories.end())));
}

// ---- The login-shell probe ----

class LoginShellPathTest : public ::testing::Test {
protected:
    ToolTree tree;
    // A view path where recordingBackgroundSleep writes two pids, read back by
    // expectNothingLeftRunning.
    const QString pidFile = QStringLiteral("/tmp/probe-pids");

    // Installs the script as SHELL, optionally sets PATH, and returns what loginShellPATH gives
    // within timeout.
    QString probe(const QByteArray& script, std::optional<QString> environmentPath,
                  std::chrono::milliseconds timeout = 10s)
    {
        test::writeScript(tree, QStringLiteral("/bin/sh-under-test"), script);
        QHash<QString, QString> environment{{QStringLiteral("SHELL"), QStringLiteral("/bin/sh-under-test")}};
        // PATH is set only when given, so the nullopt cases run with no PATH at all.
        if (environmentPath)
            environment.insert(QStringLiteral("PATH"), *environmentPath);
        tree.useEnvironment(environment);
        return loginShellPATH(timeout);
    }

    // A script line that records its shell's pid and that of a background sleep holding stdout.
    QByteArray recordingBackgroundSleep() const
    {
        // $$ is the shell's pid and $! is the sleep's. The sleep inherits stdout, so output is
        // still held open after the shell stops. The file is named by its host path because the
        // script runs on the host.
        return "sleep 300 &\necho $$ $! > '" + tree.hostPath(pidFile).toUtf8() + "'\n";
    }

    void expectNothingLeftRunning()
    {
        const std::vector<int> pids = test::recordedProcessIds(tree, pidFile);
        // Exactly two pids are recorded, the shell's and the sleep's, and both must have ended.
        ASSERT_EQ(pids.size(), 2u);
        for (const int pid : pids)
            EXPECT_TRUE(test::processEnded(pid)) << "process " << pid << " outlived the probe";
    }
};

TEST_F(LoginShellPathTest, WhatTheShellPrintedWinsOverTheEnvironment)
{
    tree.makeDirectory(QStringLiteral("/tmp"));
    const QString envPath = QStringLiteral("/env/bin");
    struct Case {
        const char* what;
        QByteArray script;
        std::optional<QString> environmentPath;
        QString expected;
    };
    // The environment's PATH is used only when the printout is blank or not UTF-8. Exit status
    // does not matter, and a greeting line stays in the text for toolSearchDirectories to handle.
    // In the last case, read fails at once, which shows the shell's standard input is empty rather
    // than left waiting.
    const Case cases[] = {
        {"whatever the exit status", "echo '/a:/b'\nexit 3\n", envPath, QStringLiteral("/a:/b")},
        {"a greeting stays in the text", "echo 'Hello there'\necho /a\n", envPath, QStringLiteral("Hello there\n/a")},
        {"trimmed of blanks and line breaks", "printf '\\n\\t /a \\n\\n'\n", envPath, QStringLiteral("/a")},
        {"not UTF-8: the environment", "printf '/a\\377\\n'\n", envPath, envPath},
        {"blank: the environment", "printf '  \\n'\n", envPath, envPath},
        {"blank and no PATH: nothing", "printf '  \\n'\n", std::nullopt, QString()},
        {"standard input is empty", "read line && echo \"$line\" || echo /no-input\n", envPath,
         QStringLiteral("/no-input")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probe(c.script, c.environmentPath), c.expected) << c.what;
}

TEST_F(LoginShellPathTest, TheShellComesFromShellElseZsh)
{
    // With no SHELL set, /bin/zsh is run. This fake answers whatever arguments it gets, and the
    // calls are checked below.
    const FakeTool zsh(tree, QStringLiteral("/bin/zsh"), {{.output = "/from/zsh\n"}});
    tree.useEnvironment({{QStringLiteral("PATH"), QStringLiteral("/env/bin")}});
    EXPECT_EQ(loginShellPATH(), QStringLiteral("/from/zsh"));
    EXPECT_EQ(zsh.calls(), (QList<QStringList>{{QStringLiteral("-ilc"), QStringLiteral("echo $PATH")}}));

    // A shell that cannot start: the environment, and no second try with zsh.
    tree.useEnvironment({{QStringLiteral("SHELL"), QStringLiteral("/bin/missing")},
                         {QStringLiteral("PATH"), QStringLiteral("/env/bin")}});
    // A SHELL that cannot start falls back straight to the environment's PATH.
    EXPECT_EQ(loginShellPATH(), QStringLiteral("/env/bin"));
    // zsh's call count is still one, so a failed shell is not retried with zsh.
    EXPECT_EQ(zsh.calls().size(), 1);
}

TEST_F(LoginShellPathTest, AShellThatIgnoresTerminationIsStoppedWithEverythingItStarted)
{
    tree.makeDirectory(QStringLiteral("/tmp"));
    // The shell ignores SIGTERM, so a polite stop alone would not end it. The background sleep
    // also holds stdout open.
    const QByteArray stuck = "trap '' TERM\n" + recordingBackgroundSleep();
    // After the 300 ms limit, a shell that printed nothing yields the environment's PATH.
    EXPECT_EQ(probe(stuck + "while :; do sleep 1; done\n", QStringLiteral("/env/bin"), 300ms), QStringLiteral("/env/bin"));
    expectNothingLeftRunning();

    // What it printed before it hung still counts.
    EXPECT_EQ(probe(stuck + "echo /early\nwhile :; do sleep 1; done\n", QStringLiteral("/env/bin"), 300ms),
              QStringLiteral("/early"));
    expectNothingLeftRunning();
}

// ---- Running tools ----

TEST(RunToolCapturingOutputTest, ToolBehaviours)
{
    ToolTree tree;
    tree.makeDirectory(QStringLiteral("/tmp"));
    tree.useEnvironment({{QStringLiteral("PROBE"), QStringLiteral("seen by the child")}});
    const QString pidFile = QStringLiteral("/tmp/pids");
    // Uses >> so that every case that records pids appends its pair to the same file, checked
    // after the loop.
    const QByteArray recordPids = "echo $$ $! >> '" + tree.hostPath(pidFile).toUtf8() + "'\n";
    const ToolCommandLimits roomy{.timeout = 20s};
    // 300 ms and 64 KiB, small enough that the endless, hanging and 100000-byte cases all exceed
    // it.
    const ToolCommandLimits tight{.timeout = 300ms, .maxOutputBytes = 64 * 1024};
    struct Case {
        const char* what;
        QByteArray script;
        ToolCommandLimits limits;
        std::optional<QString> expected;
        QStringList arguments = {};
    };
    // A non-zero exit or a signal yields no value even when output was printed. Blank output
    // yields an empty string, not a missing value. The 300000-byte case only passes if output is
    // read while the tool runs. The grandchild sleeps 30 s, past the 20 s limit, so "done" shows
    // the result does not wait for stdout to close. Arguments reach the tool unexpanded: "$(id)"
    // and "*" stay literal, and the empty one prints "[]".
    const Case cases[] = {
        {"exit 1 with output", "echo fine\nexit 1\n", roomy, std::nullopt},
        {"whitespace only", "printf ' \\n\\t\\n'\n", roomy, QString()},
        {"trimmed at both ends", "printf '\\n  two\\nlines \\n\\n'\n", roomy, QStringLiteral("two\nlines")},
        {"not UTF-8", "printf 'ok\\377\\n'\n", roomy, std::nullopt},
        {"more than a pipe holds", "head -c 300000 /dev/zero | tr '\\000' a\n", roomy, QString(300000, QLatin1Char('a'))},
        {"more than the output limit", "head -c 100000 /dev/zero | tr '\\000' a\n", tight, std::nullopt},
        {"endless output", recordPids + "yes\n", tight, std::nullopt},
        {"a hang past the limit", "echo early\n" + recordPids + "sleep 30\n", tight, std::nullopt},
        {"a grandchild holding stdout", "sleep 30 &\n" + recordPids + "echo done\n", roomy, QStringLiteral("done")},
        {"a tool reading stdin", "if read line; then echo \"read $line\"; else echo eof; fi\n", roomy,
         QStringLiteral("eof")},
        {"ended by a signal", "echo partial\nkill -9 $$\n", roomy, std::nullopt},
        {"each argument passed as it is", "printf '[%s]' \"$@\"\n", roomy,
         QStringLiteral("[a b][$(id)][*][]"),
         {QStringLiteral("a b"), QStringLiteral("$(id)"), QStringLiteral("*"), QString()}},
        {"the context's environment", "printf '%s' \"$PROBE\"\n", roomy, QStringLiteral("seen by the child")},
    };
    for (const Case& c : cases) {
        // The same tool path is rewritten for every case.
        test::writeScript(tree, QStringLiteral("/opt/tools/tool"), c.script);
        EXPECT_EQ(runToolCapturingOutput(QStringLiteral("/opt/tools/tool"), c.arguments, c.limits), c.expected) << c.what;
    }
    // Every shell and background process that a case recorded, including the killed yes and sleep,
    // must have ended.
    for (const int pid : test::recordedProcessIds(tree, pidFile))
        EXPECT_TRUE(test::processEnded(pid)) << "process " << pid << " outlived its tool";

    // The fake-tool writer's sleep: a slow tool that printed in time still fails.
    const FakeTool slow(tree, QStringLiteral("/opt/tools/slow"), {{.output = "early\n", .sleepSeconds = 30}});
    EXPECT_FALSE(runToolCapturingOutput(slow.path(), {QStringLiteral("--version")}, tight).has_value());
    // The tool was started exactly once, with --version.
    EXPECT_EQ(slow.calls(), QList<QStringList>{{QStringLiteral("--version")}});
}

// Every tool runs with the settings that keep a read-only scan from writing into the home or
// asking a server, over whatever the context's environment says, and with npm's cache in a
// folder of its own that is gone once the tool has ended.
TEST(RunToolCapturingOutputTest, ToolsRunWithTheirQuietSettingsAndAScratchCache)
{
    ToolTree tree;
    // The context asks for the update notifier and a cache in the home. The run must override
    // both.
    tree.useEnvironment({{QStringLiteral("PROBE"), QStringLiteral("kept")},
                         {QStringLiteral("npm_config_update_notifier"), QStringLiteral("true")},
                         {QStringLiteral("npm_config_cache"), tree.home() + QStringLiteral("/.npm")}});
    // The script prints its whole environment, then prints a scratch line only if the cache folder
    // exists while it runs.
    test::writeScript(tree, QStringLiteral("/opt/tools/env"),
                      "env\n[ -d \"$npm_config_cache\" ] && echo \"scratch=$npm_config_cache\"\n");
    const std::optional<QString> printed = runToolCapturingOutput(QStringLiteral("/opt/tools/env"), {});
    ASSERT_TRUE(printed);
    const QStringList lines = outputLines(*printed);
    const struct {
        const char* name;
        const char* value;
    } expected[] = {
        {"PROBE", "kept"},
        {"npm_config_update_notifier", "false"},
        {"npm_config_logs_max", "0"},
        {"NO_UPDATE_NOTIFIER", "1"},
        {"YARN_ENABLE_TELEMETRY", "0"},
        {"HOMEBREW_NO_AUTO_UPDATE", "1"},
        {"HOMEBREW_NO_ANALYTICS", "1"},
        {"CARGO_NET_OFFLINE", "true"},
        {"GOTOOLCHAIN", "local"},
        {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
        {"PIP_NO_INPUT", "1"},
        {"PYTHONDONTWRITEBYTECODE", "1"},
    };
    // Each setting must appear as an exact "NAME=value" line of env's output.
    for (const auto& e : expected)
        EXPECT_TRUE(lines.contains(QString::fromUtf8(e.name) + QLatin1Char('=') + QString::fromUtf8(e.value))) << e.name;

    // npm's cache: an existing folder outside the home while the tool runs, removed afterwards.
    const QStringList scratch = lines.filter(QRegularExpression(QStringLiteral("^scratch=")));
    // Exactly one scratch line means the cache folder existed during the run.
    ASSERT_EQ(scratch.size(), 1) << printed->toStdString();
    const QString cache = scratch.first().mid(int(qstrlen("scratch=")));
    // The cache is not under the view's home on the host.
    EXPECT_FALSE(cache.startsWith(tree.hostPath(tree.home())));
    // After the tool ended, the cache folder no longer exists.
    EXPECT_FALSE(QFileInfo::exists(cache));
}

TEST(RunToolCapturingOutputTest, RunsOnlyExecutablesInTheRootOfTheView)
{
    ToolTree tree;
    // pwd -P prints the working folder with links resolved.
    test::writeScript(tree, QStringLiteral("/opt/tools/where"), "pwd -P\n");
    // Tools run with the root of the view as their working folder, compared in canonical form.
    EXPECT_EQ(runToolCapturingOutput(QStringLiteral("/opt/tools/where"), {}),
              QFileInfo(tree.rootFolder()).canonicalFilePath());

    const QString marker = tree.hostPath(QStringLiteral("/ran"));
    // The trailing false writes the script without execute permission.
    test::writeScript(tree, QStringLiteral("/opt/tools/plain"), "touch '" + marker.toUtf8() + "'\necho ran\n", false);
    EXPECT_FALSE(runToolCapturingOutput(QStringLiteral("/opt/tools/plain"), {}).has_value());
    // The marker is absent, so the script was never started, not merely made to fail.
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(runToolCapturingOutput(QStringLiteral("/opt/tools/missing"), {}).has_value());
}

// ---- Finding and listing programs ----

TEST(FindExecutableTest, FirstExecutableCandidateAsBuilt)
{
    ToolTree tree;
    // The first candidate is not executable, so /a is passed over.
    test::makeProgram(tree, QStringLiteral("/a/tool"), 1, false);
    test::makeProgram(tree, QStringLiteral("/c/real"));
    tree.makeSymlink(QStringLiteral("/b/tool"), QStringLiteral("/c/real"));
    test::makeProgram(tree, QStringLiteral("/c/tool"));
    const QStringList directories{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")};
    // /b/tool is a link to an executable and is returned as built, not resolved to /c/real.
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), directories), QStringLiteral("/b/tool"));
    EXPECT_EQ(findExecutable(QStringLiteral("real"), directories), QStringLiteral("/c/real"));
    EXPECT_FALSE(findExecutable(QStringLiteral("none"), directories).has_value());
    // With no folders to search, nothing is found.
    EXPECT_FALSE(findExecutable(QStringLiteral("tool"), {}).has_value());
}

TEST(ExecutableNamesTest, ExecutableEntriesInPlainOrder)
{
    ToolTree tree;
    test::makeProgram(tree, QStringLiteral("/bin2/b"));
    test::makeProgram(tree, QStringLiteral("/bin2/a"));
    // Not executable, so c is left out below.
    test::makeProgram(tree, QStringLiteral("/bin2/c"), 1, false);
    test::makeProgram(tree, QStringLiteral("/bin2/.hidden"));
    test::makeProgram(tree, QStringLiteral("/bin2/\u00e9t\u00e9"));
    tree.makeSymlink(QStringLiteral("/bin2/link"), QStringLiteral("a"));
    // A dangling link has no executable target and is left out. The link to a counts under its own
    // name.
    tree.makeSymlink(QStringLiteral("/bin2/dangling"), QStringLiteral("nothing"));
    tree.makeDirectory(QStringLiteral("/bin2/folder")); // searchable, so it counts
    // The names come in plain code-point order: ".hidden" before "a", and "été" last.
    EXPECT_EQ(executableNames(QStringLiteral("/bin2")),
              (QStringList{QStringLiteral(".hidden"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("folder"),
                           QStringLiteral("link"), QStringLiteral("\u00e9t\u00e9")}));

    // A folder that cannot be listed yields an empty list, the same as a folder that is missing.
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::listDirectory, QStringLiteral("/bin2"), EACCES);
    EXPECT_TRUE(executableNames(QStringLiteral("/bin2")).isEmpty());
    EXPECT_TRUE(executableNames(QStringLiteral("/nowhere")).isEmpty());
}

// What an ordinary user may run: a program only its owner (root) may execute is no program for
// anyone else, so the usable one later on the PATH is found and the folder lists nothing it holds.
TEST(ExecutableNamesTest, OnlyProgramsThisUserMayRun)
{
    ToolTree tree;
    test::makeProgram(tree, QStringLiteral("/first/tool"));
    test::makeProgram(tree, QStringLiteral("/first/mine"));
    test::makeProgram(tree, QStringLiteral("/second/tool"));
    // 0755 lets any user search the folders. The 0700 below lets only the programs' owner run
    // them.
    for (const char* folder : {"/", "/first", "/second"})
        ASSERT_EQ(::chmod(tree.hostPath(QString::fromUtf8(folder)).toUtf8().constData(), 0755), 0) << folder;
    for (const char* program : {"/first/tool", "/first/mine"})
        ASSERT_EQ(::chmod(tree.hostPath(QString::fromUtf8(program)).toUtf8().constData(), 0700), 0) << program;
    const QStringList directories{QStringLiteral("/first"), QStringLiteral("/second")};

    // The owner may run both.
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), directories), QStringLiteral("/first/tool"));
    EXPECT_EQ(executableNames(QStringLiteral("/first")), (QStringList{QStringLiteral("mine"), QStringLiteral("tool")}));

    // While nobody is in scope, the checks run as a user who is not the owner, so the 0700
    // programs no longer count.
    const test::ScopedFsUid nobody;
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), directories), QStringLiteral("/second/tool"));
    EXPECT_FALSE(findExecutable(QStringLiteral("mine"), directories).has_value());
    EXPECT_TRUE(executableNames(QStringLiteral("/first")).isEmpty());
    EXPECT_EQ(executableNames(QStringLiteral("/second")), QStringList{QStringLiteral("tool")});
}

TEST(IsPathTest, ResolvedPathAgainstRootsAsGiven)
{
    ToolTree tree;
    const QString cargo = tree.home() + QStringLiteral("/.cargo");
    tree.makeDirectory(cargo + QStringLiteral("/bin"));
    tree.makeDirectory(tree.home() + QStringLiteral("/.cargo-extra"));
    tree.makeSymlink(QStringLiteral("/opt/cargo-link"), cargo + QStringLiteral("/bin"));
    // Roots are compared against resolved paths, as the link case shows.
    const QSet<QString> roots{cargo};
    EXPECT_TRUE(isPath(cargo, roots));
    EXPECT_TRUE(isPath(cargo + QStringLiteral("/bin/tool"), roots));
    // The link resolves into cargo's bin and so counts as under the root.
    EXPECT_TRUE(isPath(QStringLiteral("/opt/cargo-link"), roots));
    // The home folder contains the root but is not inside it.
    EXPECT_FALSE(isPath(tree.home(), roots));
    // ".cargo-extra" begins with the root's text, yet the root must be followed by a slash or end
    // the path.
    EXPECT_FALSE(isPath(tree.home() + QStringLiteral("/.cargo-extra"), roots));
    // With no roots, nothing matches.
    EXPECT_FALSE(isPath(cargo, {}));
}

} // namespace
} // namespace sw
