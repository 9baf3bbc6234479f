#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace sw {

// How ProcessRunner::run() starts, feeds and ends one child process.
struct ProcessOptions {
    // How long the child may run. When it passes, the child's process group gets SIGTERM, then
    // SIGKILL after `terminateGrace`. None: wait for the child to exit, however long it takes.
    std::optional<std::chrono::milliseconds> timeout;
    // Time between SIGTERM and SIGKILL once the timeout has passed. Also how long output is still
    // read after the child has exited while something it started keeps the pipes open.
    std::chrono::milliseconds terminateGrace{500};
    // Capture standard error in ProcessResult::standardError; otherwise it goes to /dev/null.
    bool captureStandardError = false;
    // Bytes kept per stream; the rest is read and thrown away (see ProcessResult::outputTruncated).
    qsizetype maxOutputBytes = 16 * 1024 * 1024;
    // The child's whole environment as "NAME=value" entries. None: this process's environment.
    std::optional<QStringList> environment;
    // `executable` is a path of this machine and is used as given; otherwise it is a logical path
    // of the program's file-system view and is mapped through Context::fileSystem().hostPath().
    bool executableIsHostPath = false;
    // Host folder the child starts in. None: this process's working directory.
    std::optional<QString> workingDirectory;
    // After the child has exited, SIGKILL whatever is left of its process group (background jobs it
    // started), so nothing the child began outlives run().
    bool killGroupOnExit = true;
};

// What became of one child process.
struct ProcessResult {
    // Whether the child was started at all; if not, `launchError` holds the errno that stopped it
    // (ENOENT missing program, EACCES not executable, ENOEXEC unknown format, EINVAL a text that
    // holds a NUL character, ...).
    bool launched = false;
    int launchError = 0;
    // The timeout passed, or background work was cancelled (workItemsCancelled(): the program is
    // ending), and the child was told to end.
    bool timedOut = false;
    // The exit status when the child exited by itself (also after a timeout, if it exited on SIGTERM
    // through a handler).
    std::optional<int> exitStatus;
    // The signal that ended the child, when one did.
    std::optional<int> signal;
    QByteArray standardOutput;
    // Empty unless ProcessOptions::captureStandardError.
    QByteArray standardError;
    // Some output went beyond ProcessOptions::maxOutputBytes and was thrown away.
    bool outputTruncated = false;

    bool succeeded() const { return launched && !timedOut && exitStatus == 0; }
};

// The one way the program starts child processes: argument arrays, never a shell; stdin from
// /dev/null; stdout (and stderr if asked) read while the child runs; the child in a session and
// process group of its own, without a controlling terminal and without any other descriptor of
// this process. run() returns only once the child has been reaped, and by default after the rest
// of its process group has been killed, so no zombie and no background job survives it.
// Processes that leave the group on purpose (setsid, setpgid) are out of its reach.
//
// Safe to call from many threads at once; run() blocks the calling thread and starts no threads.
// This process must not ignore SIGCHLD (children would be reaped behind run()'s back).
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Runs `executable` with `arguments` (argv[1...]; argv[0] is `executable` as given) and returns
    // when it has ended (or was ended). Texts are encoded as file names (see encodeFileName()), so
    // names read from disk reach the child byte for byte. The executable is never searched in PATH.
    virtual ProcessResult run(const QString& executable, const QStringList& arguments,
                              const ProcessOptions& options = {}) const;
};

} // namespace sw
