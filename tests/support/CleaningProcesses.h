#pragma once

// Processes and folders the privileged-operation tests share: open temporary folders, scripts
// that stand in for system tools, this test program started again as a child, and the helper
// daemon of the build started as root and jailed in a test's tree.

#include "platform/ProcessRunner.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace sw::test {

// A temporary folder that every user may enter (mode 0755), for what a thread acting as another
// file-system user, or another process, must reach: sockets, scripts, configuration.
class OpenTemporaryFolder {
public:
    OpenTemporaryFolder();
    const QString& path() const { return m_path; }
    QString operator/(const QString& name) const { return m_path + u'/' + name; }

private:
    QTemporaryDir m_folder;
    QString m_path;
};

// Writes `text` to `hostPath` as an executable file (mode 0755).
void writeExecutable(const QString& hostPath, const QByteArray& text);
// Sets the mode of `hostPath`.
void setMode(const QString& hostPath, unsigned mode);

// The running test program's own executable.
QString testProgramPath();

// Runs `program` (a host path) with this process's environment plus `extraEnvironment`
// ("NAME=value"), its standard error captured.
ProcessResult runProgram(const QString& program, const QStringList& arguments,
                         const QStringList& extraEnvironment = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(120));

// The build's helper daemon and its signing tool and key: from the test program's compile
// definitions when it has them, else found in the build tree around the test program.
struct HelperBuild {
    QString daemon;
    QString codesignTool;
    QString signingKey;
    QString teamIdentifier;

    // Nothing, with `why` set, when the build has not made them.
    static std::optional<HelperBuild> find(QString& why);
};

// A copy of this test program in `folder` signed as the application, so that the helper daemon
// serves it; nothing, with `why` set, when signing fails.
std::optional<QString> signedCopyOfTestProgram(const HelperBuild& build, const QString& folder, QString& why);

// The helper daemon program `daemon`, started by the test as root, jailed in `root` (--root),
// listening on `socketPath`, with `logTool` as its log tool. Ended (SIGTERM) when destroyed.
class JailedHelperDaemon {
public:
    // `extraArguments` follow the usual ones (say "--admin-groups" and "--pam-dir").
    JailedHelperDaemon(const QString& daemon, const QString& root, const QString& socketPath, const QString& logTool,
                       const QStringList& extraArguments = {});
    ~JailedHelperDaemon();
    JailedHelperDaemon(const JailedHelperDaemon&) = delete;
    JailedHelperDaemon& operator=(const JailedHelperDaemon&) = delete;

    // Whether it started and its socket accepts connections.
    bool isListening() const { return m_listening; }
    // What it wrote to its standard error.
    QString errors() const;

private:
    pid_t m_pid = -1;
    QString m_errorFile;
    bool m_listening = false;
};

} // namespace sw::test
