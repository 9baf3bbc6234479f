#include "platform/RunningApplications.h"

#include "platform/BundleInfo.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "base/UniqueFd.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sw {

namespace {

// What /proc/<pid>/stat says about a process.
struct ProcessState {
    char state = '?';
    quint64 startTime = 0;
};

QByteArray readSmallFile(const QByteArray& path)
{
    UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return {};
    char buffer[1024];
    QByteArray text;
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, got);
    }
    return text;
}

std::optional<ProcessState> processState(qint32 pid)
{
    const QByteArray text = readSmallFile("/proc/" + QByteArray::number(pid) + "/stat");
    // The command name in parentheses may hold spaces and ")": the fields start after the last ")".
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');
    // Field 3 of the file is the state, field 22 the start time.
    constexpr qsizetype stateField = 0;
    constexpr qsizetype startTimeField = 19;
    if (fields.size() <= startTimeField || fields[stateField].isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 startTime = fields[startTimeField].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcessState{fields[stateField].front(), startTime};
}

bool hasEnded(const ProcessState& state)
{
    return state.state == 'Z' || state.state == 'X' || state.state == 'x';
}

// The real folder that stands for "/" of the view in force, links resolved as /proc shows paths.
std::optional<QString> realRootOfView()
{
    const Result<QString> root = Context::fileSystem().hostPath(QStringLiteral("/"));
    if (!root)
        return std::nullopt;
    char resolved[PATH_MAX];
    if (::realpath(encodeFileName(*root).constData(), resolved) == nullptr)
        return std::nullopt;
    return decodeFileName(resolved, qsizetype(std::strlen(resolved)));
}

// The executable of `pid` as a path of this machine; absent for kernel threads, ended processes and
// processes of other users.
std::optional<QString> executableOf(qint32 pid)
{
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    // An executable removed while it runs is shown with this mark; the bundle is still the one it
    // was started from.
    static const QByteArray deletedMark = " (deleted)";
    if (target.endsWith(deletedMark))
        target.chop(deletedMark.size());
    return decodeFileName(target);
}

// `hostPath` as a logical path of the view whose real root is `root`, or absent outside it.
std::optional<QString> logicalPath(const QString& hostPath, const QString& root)
{
    if (root == QLatin1String("/"))
        return hostPath;
    if (!isPathUnder(hostPath, root))
        return std::nullopt;
    if (hostPath.size() == root.size())
        return QStringLiteral("/");
    return hostPath.mid(root.size());
}

// The innermost "*.app" folder that holds `path`.
std::optional<QString> enclosingBundle(const QString& path)
{
    for (QString folder = deletingLastPathComponent(path); folder != QLatin1String("/") && !folder.isEmpty();
         folder = deletingLastPathComponent(folder)) {
        if (pathExtension(folder).toLower() == QLatin1String("app"))
            return folder;
    }
    return std::nullopt;
}

std::vector<qint32> processIdentifiers()
{
    std::vector<qint32> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return pids;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && pid > 0 && pid <= INT_MAX)
            pids.push_back(qint32(pid));
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

class ProcessTableRunningApplications final : public RunningApplications {
public:
    std::vector<RunningApplication> runningApplications() const override
    {
        std::vector<RunningApplication> applications;
        const std::optional<QString> root = realRootOfView();
        if (!root)
            return applications;
        for (const qint32 pid : processIdentifiers()) {
            const std::optional<QString> executable = executableOf(pid);
            if (!executable)
                continue;
            const std::optional<QString> logical = logicalPath(*executable, *root);
            if (!logical)
                continue;
            std::optional<QString> bundle = enclosingBundle(*logical);
            if (!bundle)
                continue;
            const std::optional<ProcessState> state = processState(pid);
            if (!state || hasEnded(*state))
                continue;
            applications.push_back(RunningApplication{pid, state->startTime, std::move(bundle)});
        }
        return applications;
    }

    std::vector<RunningApplication> applicationsWithBundleIdentifier(const QString& wanted) const override
    {
        std::vector<RunningApplication> matching;
        for (RunningApplication& application : runningApplications()) {
            const std::optional<QString> identifier = bundleIdentifier(*application.bundlePath);
            if (identifier && identifier->compare(wanted, Qt::CaseInsensitive) == 0)
                matching.push_back(std::move(application));
        }
        return matching;
    }

    bool isTerminated(const RunningApplication& application) const override
    {
        const std::optional<ProcessState> state = processState(application.processIdentifier);
        return !state || hasEnded(*state) || state->startTime != application.startTime;
    }

    void terminate(const RunningApplication& application) const override { send(application, SIGTERM); }
    void forceTerminate(const RunningApplication& application) const override { send(application, SIGKILL); }

private:
    // Signals the process through a descriptor that pins it, once it is known to be the listed
    // process, so a reused identifier never receives the signal. Identifiers 0 and below would
    // address whole groups and are never used.
    static void send(const RunningApplication& application, int signal)
    {
        const qint32 pid = application.processIdentifier;
        if (pid <= 0 || pid == ::getpid())
            return;
        UniqueFd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
        if (!pidfd.valid())
            return;
        const std::optional<ProcessState> state = processState(pid);
        if (!state || state->startTime != application.startTime)
            return;
        ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0);
    }
};

} // namespace

std::shared_ptr<RunningApplications> makeProcessTableRunningApplications()
{
    return std::make_shared<ProcessTableRunningApplications>();
}

} // namespace sw
