/*
 * Exercises ProcessRunner::run end to end. Each test writes shell scripts into a MacTree under
 * logical paths, runs them through the shared runner and checks the ProcessResult fields:
 * launched, launchError, timedOut, exitStatus, signal, the captured streams and outputTruncated.
 * Helpers read /proc and call waitpid to tell whether a pid still runs or was reaped. A Watchdog
 * thread kills the pids a script recorded in a file if a run outlasts safetyNet, so a faulty
 * runner fails the test instead of hanging it. The fixture's scope is declared after tree, so it
 * is built after the tree and destroyed before it.
 */
#include "platform/ProcessRunner.h"

#include "platform/Concurrency.h"
#include "platform/FaultInjectingFileSystem.h"
#include "platform/Paths.h"
#include "support/MacTree.h"
#include "support/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sw {
namespace {

using namespace std::chrono_literals;

// Long enough never to end a healthy run; it only keeps a faulty runner from hanging the test.
constexpr std::chrono::milliseconds safetyNet = 120s;

// Whether `pid` no longer runs: gone from /proc, or only a zombie waiting for init is left.
bool processGone(pid_t pid)
{
    // Opening fails once the pid has no /proc entry, and that counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The command name sits in parentheses and may itself hold ')' or spaces, so the last ')'
    // marks where it ends; for "42 (a) b) S 1" the state 'S' lies two bytes past it.
    const qsizetype nameEnd = text.lastIndexOf(')');
    // Without a closing parenthesis the text is no stat line to read, and the pid is treated as
    // gone.
    if (nameEnd < 0)
        return true;
    // 'Z' and 'X' are the kernel's zombie and dead states: the process has stopped running even
    // though an entry is left.
    const char state = text.mid(nameEnd + 2, 1).at(0);
    return state == 'Z' || state == 'X';
}

// SIGKILL reaches other processes asynchronously: give them time to die, without a time limit
// that a slow machine could miss.
bool eventuallyGone(pid_t pid)
{
    // At most 3000 polls of 10 ms each, so about 30 seconds before giving up.
    for (int i = 0; i < 3000; ++i) {
        if (processGone(pid))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Whether `pid` was a child of this process that has been reaped already.
bool reaped(pid_t pid)
{
    int status = 0;
    // WNOHANG returns at once. A running child gives 0 and an unreaped zombie gives its pid, so
    // only -1 with ECHILD (no such child left to wait for) counts as reaped.
    return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

// The fields of /proc/<pid>/stat after the command name: [0] state, [1] ppid, [2] pgrp,
// [3] session, [4] tty_nr.
QList<QByteArray> statFields(const QByteArray& statText)
{
    // Skips the ") " after the last ')' and splits on single spaces, so "42 (sh) S 1 42 42 0 ..."
    // gives ["S", "1", "42", "42", "0", ...].
    return statText.mid(statText.lastIndexOf(')') + 2).trimmed().split(' ');
}

// Kills the processes listed in a pid file if the run it guards has not returned long after its
// own timeout: a runner that fails to end them then fails the test instead of hanging it.
class Watchdog {
public:
    // The thread starts inside the initializer, so m_thread is declared last: the mutex, condition
    // variable and flags it uses already exist when it runs. It waits up to safetyNet for m_done
    // and otherwise kills every pid read from the file.
    explicit Watchdog(const QString& pidFile)
        : m_thread([this, pidFile] {
              std::unique_lock lock(m_lock);
              // The predicate makes spurious wake-ups harmless and returns true as soon as stop()
              // has set m_done.
              if (m_stopped.wait_for(lock, safetyNet, [this] { return m_done; }))
                  return;
              // Set under the lock; stop() reads it only after joining the thread, so the read
              // sees this write.
              m_fired = true;
              // The file is read only at this moment, so pids written to it later are not killed.
              for (const pid_t pid : test::processIdsInFile(pidFile))
                  ::kill(pid, SIGKILL);
          })
    {
    }
    // Also runs when an ASSERT returns from a test early, so the thread is joined before the
    // members it uses go away.
    ~Watchdog() { stop(); }

    // Stops watching; true if the watchdog had to step in.
    bool stop()
    {
        {
            // m_done changes under the lock, so the waiting thread cannot check the predicate,
            // miss the change and then sleep through the notify.
            std::lock_guard lock(m_lock);
            m_done = true;
        }
        m_stopped.notify_all();
        // A second call, such as the destructor's after an explicit stop(), finds the thread
        // already joined and skips the join.
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_stopped;
    // Set by stop(); this is the condition the thread waits for.
    bool m_done = false;
    // True once the wait timed out and the kill loop ran.
    bool m_fired = false;
    std::thread m_thread;
};

// Counts the descriptors open in this process. Tests compare it before and after runs, so only the
// difference matters.
int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

class ProcessRunnerTest : public ::testing::Test {
protected:
    // An executable file with `contents` at the logical `path` of the tree.
    QString executable(const QString& path, const QByteArray& contents) const
    {
        // The file is written at the logical path, then made executable through its host path,
        // because chmod works on the host file.
        tree.makeFileWithContents(path, contents);
        EXPECT_EQ(::chmod(tree.hostPath(path).toUtf8().constData(), 0755), 0);
        // Returns the logical path, because the runner resolves it through the tree itself.
        return path;
    }
    // An executable shell script.
    QString script(const QString& path, const QByteArray& body) const
    {
        // The shebang comes first, so the body starts on the second line.
        return executable(path, "#!/bin/sh\n" + body);
    }

    // Only the timeout is overridden. Every other field passed in is kept, and a default
    // ProcessOptions is used when none is given.
    static ProcessOptions withSafetyNet(ProcessOptions options = {})
    {
        options.timeout = safetyNet;
        return options;
    }

    // The tree that every logical path in these tests resolves against.
    test::MacTree tree;
    test::TreeContext scope{tree};
    // One runner serves every run, including the concurrent ones of ManyThreadsRunAtOnce.
    ProcessRunner runner;
};

TEST_F(ProcessRunnerTest, ReportsOutputAndHowTheChildEnded)
{
    struct Case {
        const char* name;
        QByteArray body;
        std::chrono::milliseconds grace;
        QByteArray output;
        std::optional<int> exitStatus;
        std::optional<int> signal;
    };
    const QByteArray megabyte(1024 * 1024, '\0');
    // A zero exit gives exitStatus 0. A script that kills itself gives no exitStatus, only the
    // signal, and keeps the output it wrote first.
    const Case cases[] = {
        {"exits 0", "echo hello\n", 500ms, "hello\n", 0, std::nullopt},
        {"exits 3 without newline", "printf 'no newline'\nexit 3\n", 500ms, "no newline", 3, std::nullopt},
        {"exits 255", "exit 255\n", 500ms, "", 255, std::nullopt},
        {"killed by a signal", "echo partial\nkill -KILL $$\n", 500ms, "partial\n", std::nullopt, SIGKILL},
        // Output still in the pipe when the child exits is kept even without any drain time.
        {"no drain time", "exec head -c 1048576 /dev/zero\n", 0ms, megabyte, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites /bin/fake with its own body before its run.
        const QString program = script(QStringLiteral("/bin/fake"), c.body);
        ProcessOptions options = withSafetyNet();
        // Besides the script, the grace is what the cases vary; the zero-drain case depends on it.
        options.terminateGrace = c.grace;
        const ProcessResult result = runner.run(program, {}, options);
        EXPECT_TRUE(result.launched);
        EXPECT_EQ(result.launchError, 0);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.standardOutput, c.output);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_FALSE(result.outputTruncated);
        // Here succeeded() is true only for exit status 0, because the signal case has no exit
        // status at all.
        EXPECT_EQ(result.succeeded(), c.exitStatus == 0);
    }
}

TEST_F(ProcessRunnerTest, ArgumentsReachTheChildVerbatimWithoutAShell)
{
    // Host path of a file that exists only if a shell ran one of the arguments below.
    const QString sentinel = tree.hostPath(QStringLiteral("/tmp/sentinel"));
    tree.makeDirectory(QStringLiteral("/tmp"));
    // Holds an empty QString, quotes, command substitutions, separators, a glob, a newline, a
    // leading "-n" and non-ASCII text. Each must arrive as exactly one argv entry.
    const QStringList arguments = {
        QStringLiteral("two words"),
        QString(),
        QStringLiteral("it's \"quoted\""),
        QStringLiteral("$(touch %1)").arg(sentinel),
        QStringLiteral("`touch %1`").arg(sentinel),
        QStringLiteral("a; touch %1").arg(sentinel),
        QStringLiteral("x | touch %1 &").arg(sentinel),
        QStringLiteral("*"),
        QStringLiteral("$HOME ~ back\\slash"),
        QStringLiteral("line\nbreak"),
        QStringLiteral("-n"),
        QStringLiteral("caf\u00e9 \u00fc"),
        decodeFileName(QByteArray("latin1 caf\xe9")), // a name that is not UTF-8 keeps its byte
    };
    // printf repeats its format for every argument. The output is "$#" and then each argument,
    // each ended by a NUL, so empty arguments and embedded newlines stay distinguishable.
    const QString program = script(QStringLiteral("/bin/args"), "printf '%s\\0' \"$#\" \"$@\"\n");
    const ProcessResult result = runner.run(program, arguments, withSafetyNet());
    ASSERT_TRUE(result.succeeded());

    // For the 13 arguments this starts "13\0two words\0\0". Each argument is encoded back to
    // bytes, as the runner must have done.
    QByteArray expected = QByteArray::number(arguments.size()) + '\0';
    for (const QString& argument : arguments)
        expected += encodeFileName(argument) + '\0';
    EXPECT_EQ(result.standardOutput, expected);
    // The raw byte of the non-UTF-8 name must come through unchanged, not as a replacement
    // character.
    EXPECT_TRUE(result.standardOutput.contains(QByteArray("latin1 caf\xe9") + '\0'));
    // No shell expanded $( ), backquotes, ";" or "|" in any argument.
    EXPECT_FALSE(QFileInfo::exists(sentinel));
}

TEST_F(ProcessRunnerTest, LargeOutputOnBothStreamsIsReadWhileTheChildRuns)
{
    // All of stderr comes first: a runner that read stdout to its end before looking at stderr
    // would leave the child blocked on a full stderr pipe for ever.
    const qsizetype size = 6 * 1024 * 1024;
    // Each line is 16 bytes, so 6291456 bytes is exactly 393216 whole lines per stream, which the
    // expected patterns below repeat.
    const QString program = script(QStringLiteral("/bin/chatty"),
                                   "yes 'stderr-pattern!' | head -c 6291456 >&2\n"
                                   "yes '0123456789abcde' | head -c 6291456\n");
    ProcessOptions options = withSafetyNet();
    // Without this, stderr is not captured; StandardErrorIsCapturedOrDiscarded shows where it goes
    // instead.
    options.captureStandardError = true;
    const ProcessResult result = runner.run(program, {}, options);
    ASSERT_TRUE(result.launched);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    // The default cap must admit 6 MiB on each stream.
    EXPECT_FALSE(result.outputTruncated);
    EXPECT_EQ(result.standardOutput, QByteArray("0123456789abcde\n").repeated(size / 16));
    EXPECT_EQ(result.standardError, QByteArray("stderr-pattern!\n").repeated(size / 16));
}

TEST_F(ProcessRunnerTest, OutputBeyondTheCapIsDrainedAndDropped)
{
    struct Case {
        const char* name;
        qsizetype cap;
        int outputBytes;
        int errorBytes;
        qsizetype keptOutput;
        qsizetype keptError;
        bool truncated;
    };
    // The cap applies to each stream on its own. 4096 bytes on both streams are kept whole, while
    // 4097 bytes on stdout, or 100 bytes against a cap of 0, are truncated. Truncation means more
    // bytes arrived than were kept, so empty output stays untruncated.
    const Case cases[] = {
        {"stdout far beyond", 10, 1024 * 1024, 0, 10, 0, true},
        {"stderr far beyond", 10, 0, 1024 * 1024, 0, 10, true},
        {"exactly the cap on each stream", 4096, 4096, 4096, 4096, 4096, false},
        {"one byte over", 4096, 4097, 0, 4096, 0, true},
        {"nothing kept", 0, 100, 0, 0, 0, true},
        {"no output", 4096, 0, 0, 0, 0, false},
    };
    // Writes $1 zero bytes to stdout, then $2 zero bytes to stderr, each through head so the byte
    // counts are exact.
    const QString program = script(QStringLiteral("/bin/zeros"),
                                   "head -c \"$1\" /dev/zero\nhead -c \"$2\" /dev/zero >&2\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options = withSafetyNet();
        options.captureStandardError = true;
        options.maxOutputBytes = c.cap;
        const ProcessResult result = runner.run(
            program, {QString::number(c.outputBytes), QString::number(c.errorBytes)}, options);
        // Exit status 0: the pipes stayed open to the end, so no write failed with SIGPIPE.
        EXPECT_TRUE(result.succeeded());
        // The kept bytes are the first ones. They are all zeros, so in effect only their count is
        // checked.
        EXPECT_EQ(result.standardOutput, QByteArray(c.keptOutput, '\0'));
        EXPECT_EQ(result.standardError, QByteArray(c.keptError, '\0'));
        EXPECT_EQ(result.outputTruncated, c.truncated);
    }
}

TEST_F(ProcessRunnerTest, StandardErrorIsCapturedOrDiscarded)
{
    struct Case {
        bool capture;
        QByteArray output;
        QByteArray error;
    };
    // Discarding sends stderr to /dev/null, which the script notices and echoes on stdout.
    // Capturing keeps "err\n" apart from stdout.
    const Case cases[] = {
        {true, "out\n", "err\n"},
        {false, "out\n/dev/null\n", ""},
    };
    // The script reports whether its descriptor 2 points at /dev/null. The final "exit 0" is
    // needed because in the captured case the test is false, and as the last command it would make
    // the script exit 1.
    const QString program = script(QStringLiteral("/bin/both"),
                                   "echo out\necho err >&2\n"
                                   "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] && echo /dev/null\n"
                                   "exit 0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capture ? "captured" : "discarded");
        ProcessOptions options = withSafetyNet();
        options.captureStandardError = c.capture;
        const ProcessResult result = runner.run(program, {}, options);
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(result.standardOutput, c.output);
        EXPECT_EQ(result.standardError, c.error);
    }
}

TEST_F(ProcessRunnerTest, ProgramsThatCannotStartReportTheErrno)
{
    // A program that works, so the EINVAL cases fail because of their arguments, environment or
    // path form, not because of the program.
    script(QStringLiteral("/bin/fine"), "echo should not run\n");
    // Written without chmod, so it has no execute permission.
    tree.makeFileWithContents(QStringLiteral("/bin/plain"), "#!/bin/sh\necho not executable\n");
    // Executable but with no "#!" line. ENOEXEC is expected, so the runner does not retry it
    // through a shell as execvp would.
    executable(QStringLiteral("/bin/noshebang"), "echo needs a shell\n");
    // The kernel reports ENOENT when the interpreter named on the first line does not exist.
    executable(QStringLiteral("/bin/badinterpreter"), "#!/no/such/interpreter\n");
    tree.makeDirectory(QStringLiteral("/Applications"));
    script(QStringLiteral("/bin/guarded"), "echo should not run\n");
    // The tree's hostPath fails for this one path with EACCES, so the errno must come from the
    // view, not from exec.
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::hostPath,
                                     QStringLiteral("/bin/guarded"), EACCES);

    struct Case {
        const char* name;
        QString executable;
        QStringList arguments;
        // Changes the options for the cases that need more than a logical program and arguments.
        std::function<void(ProcessOptions&)> adjust;
        int error;
    };
    const auto none = [](ProcessOptions&) {};
    const Case cases[] = {
        {"missing program", QStringLiteral("/Applications/Gone.app/Contents/MacOS/Gone"), {}, none, ENOENT},
        {"not executable", QStringLiteral("/bin/plain"), {}, none, EACCES},
        {"a folder", QStringLiteral("/Applications"), {}, none, EACCES},
        {"no interpreter line", QStringLiteral("/bin/noshebang"), {}, none, ENOEXEC},
        {"interpreter missing", QStringLiteral("/bin/badinterpreter"), {}, none, ENOENT},
        // The logical /bin/sh lies in the tree, which has none: the machine's must not be used.
        {"only the host has it", QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo")}, none, ENOENT},
        {"view refuses the path", QStringLiteral("/bin/guarded"), {}, none, EACCES},
        {"relative logical path", QStringLiteral("bin/fine"), {}, none, EINVAL},
        {"NUL in an argument", QStringLiteral("/bin/fine"), {QStringLiteral("/Users/tester") + QChar(0) + QStringLiteral("/..")}, none, EINVAL},
        {"NUL in the environment", QStringLiteral("/bin/fine"), {},
         [](ProcessOptions& o) { o.environment = QStringList{QStringLiteral("A=1") + QChar(0)}; }, EINVAL},
        {"missing working folder", QStringLiteral("/bin/fine"), {},
         [this](ProcessOptions& o) { o.workingDirectory = tree.hostPath(QStringLiteral("/nowhere")); }, ENOENT},
        {"missing host program", QStringLiteral("/no/such/host/tool"), {},
         [](ProcessOptions& o) { o.executableIsHostPath = true; }, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options = withSafetyNet();
        // Applied after withSafetyNet, so a case may set any field; the timeout is set too, but no
        // case changes it.
        c.adjust(options);
        const ProcessResult result = runner.run(c.executable, c.arguments, options);
        EXPECT_FALSE(result.launched);
        // Prints the errno's message next to a mismatch.
        EXPECT_EQ(result.launchError, c.error) << strerror(result.launchError);
        EXPECT_FALSE(result.succeeded());
        // A program that never started has no exit status, no signal and no output.
        EXPECT_FALSE(result.exitStatus.has_value());
        EXPECT_FALSE(result.signal.has_value());
        EXPECT_TRUE(result.standardOutput.isEmpty());
    }
}

TEST_F(ProcessRunnerTest, ExecutableIsFoundThroughTheFileSystemView)
{
    // An absolute link target means the tree's own /Applications, as on the Mac it stands for; the
    // kernel alone would look for it on this machine and fail.
    script(QStringLiteral("/Applications/Tool.app/Contents/MacOS/tool"), "echo tool \"$1\"\n");
    // The absolute target names a path inside the tree; resolving the link on the host would miss
    // it.
    tree.makeSymlink(QStringLiteral("/usr/local/bin/tool"), QStringLiteral("/Applications/Tool.app/Contents/MacOS/tool"));
    const ProcessResult linked = runner.run(QStringLiteral("/usr/local/bin/tool"), {QStringLiteral("ran")},
                                            withSafetyNet());
    EXPECT_TRUE(linked.succeeded());
    EXPECT_EQ(linked.standardOutput, "tool ran\n");

    ProcessOptions hostOptions = withSafetyNet();
    // The path is taken as a host path, so /bin/sh is this machine's shell. In the "only the host
    // has it" case the same path goes through the tree instead.
    hostOptions.executableIsHostPath = true;
    const ProcessResult host = runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo host")},
                                          hostOptions);
    EXPECT_TRUE(host.succeeded());
    EXPECT_EQ(host.standardOutput, "host\n");
}

TEST_F(ProcessRunnerTest, TimeoutEndsTheWholeProcessGroupAndReapsIt)
{
    // In "ends on SIGTERM" the script dies of the signal. "ignores SIGTERM" needs SIGKILL after
    // the grace. "exits 0 on SIGTERM" still counts as timed out. "closed its output first" leaves
    // the runner no open pipe to watch while it waits.
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<int> exitStatus;
        std::optional<int> signal;
    };
    // Each script writes its own pid and its background job's pid to "$1" before it waits.
    const Case cases[] = {
        {"ends on SIGTERM", "sleep 1000 &\necho \"$$ $!\" > \"$1\"\nwait\n", std::nullopt, SIGTERM},
        {"ignores SIGTERM", "trap '' TERM\nsleep 1000 &\necho \"$$ $!\" > \"$1\"\nwhile :; do sleep 1; done\n",
         std::nullopt, SIGKILL},
        {"exits 0 on SIGTERM", "trap 'exit 0' TERM\nsleep 1000 &\necho \"$$ $!\" > \"$1\"\nwhile :; do sleep 1; done\n",
         0, std::nullopt},
        {"closed its output first",
         "exec >&- 2>&-\ntrap '' TERM\nsleep 1000 &\necho \"$$ $!\" > \"$1\"\nwhile :; do sleep 1; done\n",
         std::nullopt, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first so that a case never reads the pids an earlier case wrote.
        const QString pidFile = tree.hostPath(QStringLiteral("/pids"));
        QFile::remove(pidFile);
        const QString program = script(QStringLiteral("/bin/stubborn"), c.body);
        ProcessOptions options;
        // After 1500 ms the group gets SIGTERM. A script that ignores it gets SIGKILL 300 ms
        // later, long before safetyNet.
        options.timeout = 1500ms;
        options.terminateGrace = 300ms;
        options.captureStandardError = true;
        // Started before the run, so it can step in while run() is still blocked.
        Watchdog watchdog(pidFile);
        const ProcessResult result = runner.run(program, {pidFile}, options);
        // If the watchdog had to kill, the runner did not end the child by itself.
        ASSERT_FALSE(watchdog.stop()) << "the timeout did not end the child";
        EXPECT_TRUE(result.launched);
        EXPECT_TRUE(result.timedOut);
        // Even the case that exits 0 does not succeed, because it timed out.
        EXPECT_FALSE(result.succeeded());
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.signal, c.signal);

        const std::vector<int> pids = test::processIdsInFile(pidFile);
        // The script's pid and its background sleep's pid, both written before the script waits.
        ASSERT_EQ(pids.size(), 2u) << "the script did not start in time";
        // The runner must have waited for the script itself and left no zombie.
        EXPECT_TRUE(reaped(pids[0]));
        // The sleep was the script's child, not this process's, so it can only be checked through
        // /proc. It shares the script's process group, so it must die too.
        EXPECT_TRUE(eventuallyGone(pids[1]));
    }
}

TEST_F(ProcessRunnerTest, BackgroundJobHoldingThePipesNeitherBlocksNorOutlivesTheRun)
{
    struct Case {
        const char* name;
        bool killGroupOnExit;
    };
    const Case cases[] = {{"group killed", true}, {"group left alone", false}};
    // The background sleep inherits the stdout and stderr pipes and keeps them open after the
    // script exits, so a runner that waited only for end of file would wait for the sleep.
    const QString program = script(QStringLiteral("/bin/forks"),
                                   "sleep 1000 &\necho \"$$ $!\" > \"$1\"\necho done\necho note >&2\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pidFile = tree.hostPath(QStringLiteral("/pids"));
        QFile::remove(pidFile);
        ProcessOptions options = withSafetyNet();
        options.captureStandardError = true;
        // Decides whether the rest of the process group is killed once the script has exited.
        options.killGroupOnExit = c.killGroupOnExit;
        Watchdog watchdog(pidFile);
        const ProcessResult result = runner.run(program, {pidFile}, options);
        ASSERT_FALSE(watchdog.stop()) << "run() waited for the background job";
        EXPECT_FALSE(result.timedOut);
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(result.standardOutput, "done\n");
        EXPECT_EQ(result.standardError, "note\n");

        const std::vector<int> pids = test::processIdsInFile(pidFile);
        ASSERT_EQ(pids.size(), 2u);
        // The script is reaped whichever way the option is set.
        EXPECT_TRUE(reaped(pids[0]));
        if (c.killGroupOnExit) {
            EXPECT_TRUE(eventuallyGone(pids[1]));
        } else {
            // When the group is left alone, the sleep must still be running. The test then kills
            // it itself so nothing outlives the test.
            EXPECT_FALSE(processGone(pids[1]));
            ::kill(pids[1], SIGKILL);
            EXPECT_TRUE(eventuallyGone(pids[1]));
        }
    }
}

TEST_F(ProcessRunnerTest, StandardInputIsDevNull)
{
    // This process's own stdin becomes a pipe that never ends for as long as the run lasts, so a
    // child that inherited it would wait in `cat` until the timeout.
    int pipeFds[2];
    // The write end stays open in this process and nothing is ever written, so a reader of the
    // read end never sees end of file.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // Keeps the real stdin in a descriptor numbered 3 or higher, marked close-on-exec. The result
    // is -1 if there was no stdin to copy.
    const int savedStdin = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    // A descriptor made by dup2 lacks close-on-exec, so descriptor 0 would pass to any child that
    // inherits stdin.
    ASSERT_EQ(::dup2(pipeFds[0], STDIN_FILENO), STDIN_FILENO);

    // The script prints where its stdin points, then cat reads it to end of file. /dev/null ends
    // at once; an inherited pipe never does.
    const QString program = script(QStringLiteral("/bin/reader"), "readlink /proc/$$/fd/0\nexec cat\n");
    ProcessOptions options;
    // Shorter than safetyNet, so a failure shows up as timedOut within 30 seconds.
    options.timeout = 30s;
    const ProcessResult result = runner.run(program, {}, options);

    // Restores this process's stdin before any expectation runs, whatever the result.
    if (savedStdin >= 0) {
        ::dup2(savedStdin, STDIN_FILENO);
        ::close(savedStdin);
    } else {
        ::close(STDIN_FILENO);
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, "/dev/null\n");
}

TEST_F(ProcessRunnerTest, ChildLeadsASessionOfItsOwnWithoutATerminal)
{
    // Prints its pid, then its own stat line, so the stat fields can be compared with that pid.
    const QString program = script(QStringLiteral("/bin/session"), "echo $$\ncat /proc/$$/stat\n");
    const ProcessResult result = runner.run(program, {}, withSafetyNet());
    ASSERT_TRUE(result.succeeded());
    // The first line is the pid; the rest is the stat text.
    const qsizetype newline = result.standardOutput.indexOf('\n');
    const QByteArray pid = result.standardOutput.left(newline);
    const QList<QByteArray> fields = statFields(result.standardOutput.mid(newline + 1));
    ASSERT_GE(fields.size(), 5);
    // pgrp equal to the pid makes the child a group leader. session equal to the pid makes it a
    // session leader, in a session other than the test's. tty_nr 0 means no controlling terminal.
    EXPECT_EQ(fields[2], pid) << "process group";
    EXPECT_EQ(fields[3], pid) << "session";
    EXPECT_NE(fields[3].toInt(), int(::getsid(0)));
    EXPECT_EQ(fields[4], "0") << "controlling terminal";
}

TEST_F(ProcessRunnerTest, ChildGetsOnlyItsStandardStreams)
{
    // A descriptor opened without O_CLOEXEC, as other code in the process might.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    ProcessOptions options = withSafetyNet();
    options.executableIsHostPath = true;
    // Lists the descriptors open in the shell started here.
    const ProcessResult result = runner.run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ls /proc/$$/fd")},
                                            options);
    ::close(stray);
    EXPECT_TRUE(result.succeeded());
    // Only the three standard descriptors appear: the stray descriptor and every pipe end of the
    // runner stay behind.
    EXPECT_EQ(result.standardOutput, "0\n1\n2\n");
}

TEST_F(ProcessRunnerTest, EnvironmentIsInheritedByDefault)
{
    ::setenv("SWEEPWRIGHT_RUNNER_PROBE", "inherited value", 1);
    ProcessOptions options = withSafetyNet();
    options.executableIsHostPath = true;
    // The probe is set just before the run, so the child must get the environment as it is at run
    // time. env prints one NAME=value line for each variable it received.
    const ProcessResult result = runner.run(QStringLiteral("/usr/bin/env"), {}, options);
    ::unsetenv("SWEEPWRIGHT_RUNNER_PROBE");
    EXPECT_TRUE(result.succeeded());
    const QList<QByteArray> lines = result.standardOutput.split('\n');
    EXPECT_TRUE(lines.contains("SWEEPWRIGHT_RUNNER_PROBE=inherited value"));
    // HOME too: the whole environment is passed on, not only newly set variables.
    EXPECT_TRUE(lines.contains("HOME=" + QByteArray(::getenv("HOME"))));
}

TEST_F(ProcessRunnerTest, ExplicitEnvironmentIsTheWholeEnvironment)
{
    ::setenv("SWEEPWRIGHT_RUNNER_PROBE", "must not leak", 1);
    struct Case {
        const char* name;
        QStringList environment;
        QByteArray output;
    };
    // The probe set above shows that an explicit list leaves out everything else. Values pass
    // through untouched, shell syntax and an empty value included. An empty list gives an empty
    // environment, unlike leaving environment unset as in EnvironmentIsInheritedByDefault.
    const Case cases[] = {
        {"entries as given",
         {QStringLiteral("A=1"), QStringLiteral("B=two words; $(x)"), QStringLiteral("EMPTY=")},
         "A=1\nB=two words; $(x)\nEMPTY=\n"},
        {"empty list", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options = withSafetyNet();
        options.executableIsHostPath = true;
        options.environment = c.environment;
        const ProcessResult result = runner.run(QStringLiteral("/usr/bin/env"), {}, options);
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(result.standardOutput, c.output);
    }
    ::unsetenv("SWEEPWRIGHT_RUNNER_PROBE");
}

TEST_F(ProcessRunnerTest, WorkingDirectoryIsInheritedOrChosen)
{
    // A folder whose name holds a space, made under the tree's home.
    tree.makeDirectory(QStringLiteral("~/Work Folder"));
    const QString chosen = tree.hostPath(QStringLiteral("~/Work Folder"));
    struct Case {
        const char* name;
        std::optional<QString> workingDirectory;
        QString expected;
    };
    // pwd -P prints the path with symbolic links resolved, which is why both expectations use
    // canonical paths.
    const Case cases[] = {
        {"inherited", std::nullopt, QFileInfo(QDir::currentPath()).canonicalFilePath()},
        {"chosen", chosen, QFileInfo(chosen).canonicalFilePath()},
    };
    const QString program = script(QStringLiteral("/bin/where"), "pwd -P\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options = withSafetyNet();
        // nullopt leaves the child in this process's current directory.
        options.workingDirectory = c.workingDirectory;
        const ProcessResult result = runner.run(program, {}, options);
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(QString::fromUtf8(result.standardOutput), c.expected + QLatin1Char('\n'));
    }
}

TEST_F(ProcessRunnerTest, ManyThreadsRunAtOnce)
{
    // exec makes ls the script's own process, so it lists the script's descriptors plus the one it
    // opens on the folder.
    const QString program = script(QStringLiteral("/bin/echoer"), "echo \"$1\"\nexec ls /proc/$$/fd\n");
    const QString sleeper = script(QStringLiteral("/bin/sleeper"), "exec sleep 1000\n");
    // Taken after the scripts exist, so only descriptors left open by runs change the count.
    const int descriptorsBefore = openDescriptorCount();
    constexpr int threadCount = 8;
    // 8 threads of 12 runs each make 96 runs, followed by one timed-out run per thread.
    constexpr int runsPerThread = 12;
    std::atomic<int> mismatches{0};
    std::atomic<int> timeoutsMissed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // Captures the counters and the runner by reference, and t by value so each thread has its
        // own index.
        threads.emplace_back([&, t] {
            for (int i = 0; i < runsPerThread; ++i) {
                const QString token = QStringLiteral("thread %1 run %2").arg(t).arg(i);
                const ProcessResult result = runner.run(program, {token}, withSafetyNet());
                // `ls` runs as the script itself: it lists its own descriptors plus the one it
                // opened on the folder, never a pipe end of another thread's child.
                const QByteArray expected = token.toUtf8() + "\n0\n1\n2\n3\n";
                // Counted rather than asserted here, on a worker thread; the totals are checked
                // after the join.
                if (!result.succeeded() || result.standardOutput != expected)
                    ++mismatches;
            }
            // Ending one child by timeout must touch no other thread's child.
            ProcessOptions options;
            // sleep does not ignore SIGTERM, so it should end on that signal at the 200 ms
            // timeout, within the 100 ms grace.
            options.timeout = 200ms;
            options.terminateGrace = 100ms;
            const ProcessResult ended = runner.run(sleeper, {}, options);
            if (!ended.timedOut || ended.signal != SIGTERM)
                ++timeoutsMissed;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(timeoutsMissed.load(), 0);
    // An equal count shows that no run left a pipe end or other descriptor open.
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

// A child that would run long is ended when the program ends its background work, so that the
// end does not wait for it.
TEST_F(ProcessRunnerTest, CancellingTheBackgroundWorkEndsARunningChild)
{
    const QString sleeper = script(QStringLiteral("/bin/sleeper"), "exec sleep 1000\n");
    std::atomic<bool> started{false};
    ProcessResult result;
    // The lambda runs as background work. It writes result there, and the test reads result only
    // after cancelWorkItemsAndWait has waited for the work.
    startWorkItem(WorkPriority::utility, [&] {
        ProcessOptions options = withSafetyNet();
        options.terminateGrace = 100ms;
        // Set before run() so the main thread knows the work has begun.
        started = true;
        result = runner.run(sleeper, {}, options);
    });
    while (!started)
        std::this_thread::sleep_for(1ms);
    // Without this wait, the cancellation could come before the child exists.
    std::this_thread::sleep_for(50ms); // the child is running
    const auto before = std::chrono::steady_clock::now();
    // The running child must be ended now rather than at its safetyNet timeout; 5 seconds leaves
    // slack for a slow machine.
    cancelWorkItemsAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(result.launched);
    // A cancelled run reports timedOut and the signal that ended the child: SIGTERM, since sleep
    // does not ignore it within the 100 ms grace.
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGTERM);

    // Afterwards children run to their own end again.
    const QString echoer = script(QStringLiteral("/bin/echoer"), "sleep 0.3\necho done\n");
    // The script runs for 300 ms, long enough that a cancellation still in force would end it.
    const ProcessResult after = runner.run(echoer, {}, withSafetyNet());
    EXPECT_TRUE(after.succeeded());
    EXPECT_EQ(after.standardOutput, QByteArray("done\n"));
}

} // namespace
} // namespace sw
