/*
 * Two test doubles for running applications. The first keeps scripted entries under one mutex:
 * launch appends an entry, the listing and lookup queries skip entries that are unlisted or have
 * ended, and terminate or forceTerminate record a request and may set an end time on
 * Context::clock(), after which the entry counts as ended. The second copies the test program into
 * a bundle of a MacTree and spawns it with one extra environment variable that chooses how it
 * answers SIGTERM. It then waits for one byte on a pipe the child holds as descriptor 3, and the
 * destructor kills and reaps it.
 */
#include "support/FakeRunningApplications.h"

#include "platform/Context.h"
#include "support/CleaningProcesses.h"
#include "support/MacTree.h"
#include "support/Processes.h"

#include <QFile>
#include <QVariantMap>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied by the ApplicationProcess constructor so that the child inherits
// it plus one extra variable.
extern char** environ;

namespace sw::test {

// ---- FakeRunningApplications ------------------------------------------------------------------

qint32 FakeRunningApplications::launch(Application application)
{
    std::lock_guard guard(m_lock);
    // Entries are never removed, so identifiers are unique and rise in launch order: the first
    // launch gets 1000, the third gets 1002.
    const qint32 pid = qint32(1000 + m_entries.size());
    m_entries.push_back(Entry{pid, std::move(application), std::nullopt, true});
    return pid;
}

std::vector<FakeRunningApplications::Request> FakeRunningApplications::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

bool FakeRunningApplications::hasEnded(const Entry& entry) const
{
    // An entry without endsAt never ends. With a zero quitDelay, endsAt equals the request time,
    // so the entry already counts as ended on the next check.
    return entry.endsAt && Context::clock().now() >= *entry.endsAt;
}

RunningApplication FakeRunningApplications::recordOf(const Entry& entry) const
{
    // The second field is the pid times 7 (pid 1001 gives 7007), so repeated calls for one entry
    // give equal records.
    return RunningApplication{entry.pid, quint64(entry.pid) * 7, entry.script.bundlePath};
}

std::vector<RunningApplication> FakeRunningApplications::runningApplications() const
{
    std::lock_guard guard(m_lock);
    std::vector<RunningApplication> list;
    for (const Entry& entry : m_entries) {
        // An unlisted entry is hidden here even though isTerminated still reports it as running.
        if (entry.listed && !hasEnded(entry))
            list.push_back(recordOf(entry));
    }
    return list;
}

std::vector<RunningApplication> FakeRunningApplications::applicationsWithBundleIdentifier(const QString& bundleIdentifier) const
{
    std::lock_guard guard(m_lock);
    std::vector<RunningApplication> list;
    for (const Entry& entry : m_entries) {
        // Entries without a bundle identifier never match, and the comparison ignores case.
        if (entry.listed && !hasEnded(entry) && entry.script.bundleIdentifier
            && entry.script.bundleIdentifier->compare(bundleIdentifier, Qt::CaseInsensitive) == 0)
            list.push_back(recordOf(entry));
    }
    return list;
}

bool FakeRunningApplications::isTerminated(const RunningApplication& application) const
{
    std::lock_guard guard(m_lock);
    for (const Entry& entry : m_entries) {
        if (entry.pid == application.processIdentifier)
            return hasEnded(entry);
    }
    // A pid that no entry has counts as terminated.
    return true;
}

void FakeRunningApplications::terminate(const RunningApplication& application) const
{
    request(application, false);
}

void FakeRunningApplications::forceTerminate(const RunningApplication& application) const
{
    request(application, true);
}

void FakeRunningApplications::request(const RunningApplication& application, bool forced) const
{
    std::lock_guard guard(m_lock);
    // The request is recorded before any lookup, so requests for unknown or already ended pids
    // still appear in requests().
    m_requests.push_back(Request{application.processIdentifier, forced});
    for (Entry& entry : m_entries) {
        if (entry.pid != application.processIdentifier || hasEnded(entry))
            continue;
        // A polite request to such an entry only unlists it and leaves endsAt unset, so
        // isTerminated keeps returning false.
        if (!forced && entry.script.leavesListWhenAsked) {
            entry.listed = false;
            continue;
        }
        const Answer answer = forced ? entry.script.whenForced : entry.script.whenAsked;
        // Only the first obeyed request sets endsAt, and later ones never move it. With a
        // quitDelay of 500 ms asked at t, a force at t+100 still ends the entry at t+500. An
        // ignores answer leaves it running.
        if (answer == Answer::quits && !entry.endsAt)
            entry.endsAt = Context::clock().now() + entry.script.quitDelay;
    }
}

// ---- ApplicationProcess -------------------------------------------------------------------------

namespace {

bool copyFile(const QString& from, const QString& to, QString& error)
{
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
        return false;
    }
    // The copy must be executable so that posix_spawn can run it from inside the bundle.
    setMode(to, 0755);
    return true;
}

} // namespace

ApplicationProcess::ApplicationProcess(const MacTree& tree, const QString& bundlePath, const QString& bundleIdentifier,
                                       OnQuitRequest onQuitRequest)
{
    const QString executableName = QStringLiteral("Application");
    // CFBundleExecutable names the same file the copy is written to, so the stub that makeBundle
    // creates is replaced by the test program.
    tree.makeBundle(bundlePath, QVariantMap{{QStringLiteral("CFBundleIdentifier"), bundleIdentifier},
                                            {QStringLiteral("CFBundleExecutable"), executableName}});
    const QString executable = tree.hostPath(bundlePath + QStringLiteral("/Contents/MacOS/") + executableName);
    // On failure m_pid stays -1, so started() is false and the destructor does nothing.
    if (!copyFile(testProgramPath(), executable, m_error))
        return;

    int ready[2];
    // Both ends are close-on-exec so that they leak into no other child. Only the dup2 below gives
    // the child a copy that survives exec.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child receives the write end as descriptor 3. dup2 clears close-on-exec on that
    // descriptor.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);

    std::vector<std::string> environment;
    // The environment is copied into owned strings so that one entry can be appended. envp points
    // into these strings, so environment must not change after envp is built.
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    // Produces the variable's name followed by "=ignores" or "=quits".
    environment.push_back(std::string(applicationProcessVariable) + '='
                          + (onQuitRequest == OnQuitRequest::ignores ? "ignores" : "quits"));
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string path = executable.toStdString();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    char byte = 0;
    // read returns 1 only when the child sends its byte, and 0 when the child exits without
    // writing.
    const bool signalledReady = spawned == 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (spawned != 0) {
        // posix_spawn returns its error code directly rather than through errno.
        m_error = QStringLiteral("posix_spawn: %1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return;
    }
    // The pid is kept even when no ready byte came, so the destructor still kills and reaps the
    // child.
    m_pid = pid;
    if (!signalledReady)
        m_error = QStringLiteral("the application process did not start");
}

ApplicationProcess::~ApplicationProcess()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    // waitpid is retried on EINTR so that the child is reaped and not left as a zombie.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool ApplicationProcess::hasEnded() const
{
    // A process that never started counts as not ended.
    return m_pid > 0 && processEnded(m_pid);
}

} // namespace sw::test
