#include "platform/ProcessRunner.h"

#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "base/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sw {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// Without a pidfd the child's exit is noticed by looking now and then; this is how often.
constexpr std::chrono::milliseconds exitCheckInterval{20};
// How often a running child's supervisor looks whether the program is ending its background work.
constexpr std::chrono::milliseconds cancellationCheckInterval{100};
constexpr std::size_t readChunkBytes = 64 * 1024;
// After the drain time is over, whatever already sits in a pipe is still read: at most the
// largest pipe buffer an unprivileged child can ask for (fs.pipe-max-size, 1 MiB by default).
constexpr int finalDrainReads = 16;

// ---- System calls. Each wrapper returns the errno of a failure; nothing else reads errno. ----

// A descriptor, or the errno of the call that failed to make it.
struct FdOrError {
    UniqueFd fd;
    int error = 0;
};

FdOrError openDevNull()
{
    for (;;) {
        const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd >= 0)
            return {UniqueFd(fd), 0};
        if (errno != EINTR)
            return {UniqueFd(), errno};
    }
}

// `fd` moved to a number of 3 or more. The child's standard streams are set up by dup2() onto
// 0, 1 and 2 one after another; a source that is itself 0, 1 or 2 (when this process runs with a
// standard stream closed) would be overwritten by an earlier dup2 before its own turn.
FdOrError aboveStandardStreams(UniqueFd fd)
{
    if (fd.get() > STDERR_FILENO)
        return {std::move(fd), 0};
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        return {UniqueFd(), errno};
    return {UniqueFd(moved), 0};
}

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// A pipe for the child's output: both ends close-on-exec, so a child started at the same time by
// another thread never inherits them (and never keeps this pipe from reaching its end). Only the
// read end is non-blocking; the child must see an ordinary blocking pipe.
int makeOutputPipe(Pipe& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    pipe.readEnd = UniqueFd(fds[0]);
    FdOrError writeEnd = aboveStandardStreams(UniqueFd(fds[1]));
    if (writeEnd.error != 0)
        return writeEnd.error;
    pipe.writeEnd = std::move(writeEnd.fd);
    const int flags = ::fcntl(pipe.readEnd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(pipe.readEnd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    return 0;
}

// A descriptor that becomes readable when `pid` exits (without reaping it).
FdOrError openPidFd(pid_t pid)
{
    // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return {UniqueFd(), errno};
    return {UniqueFd(fd), 0};
}

// Whether the child `pid` has exited, leaving it unreaped.
bool hasExited(pid_t pid)
{
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        // ECHILD: someone else reaped it, so it has certainly exited.
        if (errno != EINTR)
            return true;
    }
}

// Sends `signal` to every process of the group `pgid`. The group may well be empty already.
void signalGroup(pid_t pgid, int signal)
{
    ::kill(-pgid, signal);
}

// The wait status of the child `pid`, once it has ended; none if it cannot be reaped here.
std::optional<int> reap(pid_t pid)
{
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid)
            return status;
        if (errno != EINTR)
            return std::nullopt;
    }
}

// Outcome of one read from a non-blocking pipe.
enum class ReadOutcome { data, nothingYet, ended };

ReadOutcome readSome(int fd, std::vector<char>& buffer, qsizetype& got)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            got = qsizetype(n);
            return ReadOutcome::data;
        }
        if (n == 0)
            return ReadOutcome::ended;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadOutcome::nothingYet;
        // Any other failure of a pipe read means nothing more will come from it.
        return ReadOutcome::ended;
    }
}

// Polls `fds` for at most `timeoutMs` (-1: no limit). An interrupted or failed poll reports
// nothing ready; `failed` tells the two apart.
void pollOnce(std::vector<pollfd>& fds, int timeoutMs, bool& failed)
{
    failed = false;
    if (::poll(fds.data(), nfds_t(fds.size()), timeoutMs) >= 0)
        return;
    for (pollfd& entry : fds)
        entry.revents = 0;
    failed = errno != EINTR;
}

// ---- Launching ----

// A text as the bytes handed to the kernel, or none when it holds a NUL character: C strings
// would silently cut it there, and a shortened path or argument can mean something else.
std::optional<QByteArray> systemText(const QString& text)
{
    QByteArray bytes = encodeFileName(text);
    if (bytes.contains('\0'))
        return std::nullopt;
    return bytes;
}

// NULL-terminated pointer array over `texts`, which must outlive it.
std::vector<char*> pointerArray(std::vector<QByteArray>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (QByteArray& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// errno carried by a file-system error (the POSIX error it wraps).
int errnoOf(const PlatformError& error)
{
    if (error.domain == ErrorDomain::posix)
        return int(error.code);
    if (error.underlying)
        return errnoOf(*error.underlying);
    return EIO;
}

// Everything posix_spawn needs, encoded before the child exists.
struct LaunchPlan {
    QByteArray program;
    std::vector<QByteArray> arguments;                  // argv[0] included
    std::optional<std::vector<QByteArray>> environment; // none: this process's
    std::optional<QByteArray> workingDirectory;
};

// Fills `plan`; returns the errno that makes the launch impossible, or 0.
int planLaunch(const QString& executable, const QStringList& arguments, const ProcessOptions& options,
               LaunchPlan& plan)
{
    QString hostPath = executable;
    if (!options.executableIsHostPath) {
        const Result<QString> mapped = Context::fileSystem().hostPath(executable);
        if (!mapped)
            return errnoOf(mapped.error());
        hostPath = *mapped;
    }
    const std::optional<QByteArray> program = systemText(hostPath);
    const std::optional<QByteArray> name = systemText(executable);
    if (!program || !name)
        return EINVAL;
    plan.program = *program;
    plan.arguments.push_back(*name);
    for (const QString& argument : arguments) {
        const std::optional<QByteArray> bytes = systemText(argument);
        if (!bytes)
            return EINVAL;
        plan.arguments.push_back(*bytes);
    }
    if (options.environment) {
        plan.environment.emplace();
        for (const QString& entry : *options.environment) {
            const std::optional<QByteArray> bytes = systemText(entry);
            if (!bytes)
                return EINVAL;
            plan.environment->push_back(*bytes);
        }
    }
    if (options.workingDirectory) {
        plan.workingDirectory = systemText(*options.workingDirectory);
        if (!plan.workingDirectory)
            return EINVAL;
    }
    return 0;
}

// posix_spawn file actions, destroyed with the object. The first error met while adding actions
// is kept for error().
class SpawnFileActions {
public:
    SpawnFileActions()
    {
        m_error = ::posix_spawn_file_actions_init(&m_actions);
        m_initialized = m_error == 0;
    }
    ~SpawnFileActions()
    {
        if (m_initialized)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    void duplicate(int fd, int target)
    {
        if (m_error == 0)
            m_error = ::posix_spawn_file_actions_adddup2(&m_actions, fd, target);
    }
    void closeFrom(int lowest)
    {
        if (m_error == 0)
            m_error = ::posix_spawn_file_actions_addclosefrom_np(&m_actions, lowest);
    }
    void changeDirectory(const char* path)
    {
        if (m_error == 0)
            m_error = ::posix_spawn_file_actions_addchdir_np(&m_actions, path);
    }

    int error() const { return m_error; }
    const posix_spawn_file_actions_t* get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    int m_error = 0;
    bool m_initialized = false;
};

// posix_spawn attributes for a child in a new session, with every signal at its default action
// and none blocked, whatever this process and the calling thread did with theirs.
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        m_error = ::posix_spawnattr_init(&m_attributes);
        if (m_error != 0)
            return;
        m_initialized = true;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        for (const int error : {::posix_spawnattr_setflags(&m_attributes, flags),
                                ::posix_spawnattr_setsigmask(&m_attributes, &none),
                                ::posix_spawnattr_setsigdefault(&m_attributes, &all)}) {
            if (m_error == 0)
                m_error = error;
        }
    }
    ~SpawnAttributes()
    {
        if (m_initialized)
            ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    int error() const { return m_error; }
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
    int m_error = 0;
    bool m_initialized = false;
};

// A started child and the read ends of its output pipes.
struct Child {
    pid_t pid = -1;
    UniqueFd standardOutput;
    UniqueFd standardError; // invalid when stderr goes to /dev/null
};

// Starts the child of `plan`; returns the errno that kept it from starting, or 0.
int spawnChild(LaunchPlan& plan, bool captureStandardError, Child& child)
{
    FdOrError devNull = openDevNull();
    if (devNull.error == 0)
        devNull = aboveStandardStreams(std::move(devNull.fd));
    if (devNull.error != 0)
        return devNull.error;
    Pipe output;
    Pipe errors;
    if (const int error = makeOutputPipe(output))
        return error;
    if (captureStandardError) {
        if (const int error = makeOutputPipe(errors))
            return error;
    }

    SpawnFileActions actions;
    actions.duplicate(devNull.fd.get(), STDIN_FILENO);
    actions.duplicate(output.writeEnd.get(), STDOUT_FILENO);
    actions.duplicate(captureStandardError ? errors.writeEnd.get() : devNull.fd.get(), STDERR_FILENO);
    // Descriptors other code opened without O_CLOEXEC must not leak into the child either.
    actions.closeFrom(STDERR_FILENO + 1);
    if (plan.workingDirectory)
        actions.changeDirectory(plan.workingDirectory->constData());
    if (actions.error() != 0)
        return actions.error();
    SpawnAttributes attributes;
    if (attributes.error() != 0)
        return attributes.error();

    std::vector<char*> argv = pointerArray(plan.arguments);
    std::vector<char*> envp;
    if (plan.environment)
        envp = pointerArray(*plan.environment);
    pid_t pid = -1;
    // posix_spawn reports a failed exec (missing, not executable, unknown format) here too.
    const int error = ::posix_spawn(&pid, plan.program.constData(), actions.get(), attributes.get(),
                                    argv.data(), plan.environment ? envp.data() : environ);
    if (error != 0)
        return error;
    child.pid = pid;
    child.standardOutput = std::move(output.readEnd);
    child.standardError = std::move(errors.readEnd);
    return 0;
}

// ---- Watching the child ----

// One output pipe of the child and where its bytes go.
struct OutputStream {
    UniqueFd fd;
    QByteArray* sink = nullptr;
};

// Reads the child's output while it runs, keeps its deadline and ends it: everything between a
// successful spawn and the reaping.
class Supervisor {
public:
    Supervisor(Child& child, const ProcessOptions& options, ProcessResult& result)
        : m_pid(child.pid), m_options(options), m_result(result), m_buffer(readChunkBytes)
    {
        m_streams[0] = {std::move(child.standardOutput), &result.standardOutput};
        m_streams[1] = {std::move(child.standardError), &result.standardError};
        FdOrError pidFd = openPidFd(m_pid);
        m_pidFd = std::move(pidFd.fd);
    }

    void run()
    {
        const TimePoint start = SteadyClock::now();
        if (m_options.timeout)
            m_deadline = start + *m_options.timeout;
        while (!finished())
            step();
        drainBuffered();
        for (OutputStream& stream : m_streams)
            stream.fd.reset();
        // Before reaping: while the leader is an unreaped zombie its pid cannot be reused, so the
        // group id still names this child's group and no one else's.
        if (m_options.killGroupOnExit || m_result.timedOut || m_supervisionFailed)
            signalGroup(m_pid, SIGKILL);
        recordStatus(reap(m_pid));
    }

private:
    enum class Phase { running, terminating, killed };

    bool streamsOpen() const
    {
        return std::any_of(std::begin(m_streams), std::end(m_streams),
                           [](const OutputStream& stream) { return stream.fd.valid(); });
    }

    // Whether to stop watching: the child has exited and its pipes ended or the drain time is
    // over; or watching itself broke down.
    bool finished() const
    {
        if (m_supervisionFailed)
            return true;
        if (!m_exited)
            return false;
        return !streamsOpen() || SteadyClock::now() >= m_drainUntil;
    }

    void step()
    {
        if (!m_exited)
            enforceDeadline(SteadyClock::now());
        std::vector<pollfd> fds;
        for (const OutputStream& stream : m_streams) {
            if (stream.fd.valid())
                fds.push_back({stream.fd.get(), POLLIN, 0});
        }
        const bool watchPidFd = !m_exited && m_pidFd.valid();
        if (watchPidFd)
            fds.push_back({m_pidFd.get(), POLLIN, 0});
        bool failed = false;
        pollOnce(fds, pollTimeout(), failed);
        if (failed) {
            m_supervisionFailed = true;
            return;
        }
        for (const pollfd& entry : fds) {
            if (entry.revents == 0)
                continue;
            if (watchPidFd && entry.fd == m_pidFd.get())
                noteExit();
            else
                readFrom(streamFor(entry.fd));
        }
        if (!m_exited && !m_pidFd.valid() && hasExited(m_pid))
            noteExit();
    }

    // SIGTERM to the group when the deadline passes or the program is ending its background work,
    // SIGKILL when the grace after it is over.
    void enforceDeadline(TimePoint now)
    {
        if (m_phase == Phase::running && ((m_deadline && now >= *m_deadline) || workItemsCancelled())) {
            signalGroup(m_pid, SIGTERM);
            m_result.timedOut = true;
            m_phase = Phase::terminating;
            m_killAt = now + m_options.terminateGrace;
        }
        if (m_phase == Phase::terminating && now >= m_killAt) {
            signalGroup(m_pid, SIGKILL);
            m_phase = Phase::killed;
        }
    }

    // Milliseconds until the next thing to do, or -1 when only the child or its output can wake us.
    int pollTimeout() const
    {
        std::optional<TimePoint> wake;
        const auto consider = [&wake](TimePoint when) { wake = wake ? std::min(*wake, when) : when; };
        const TimePoint now = SteadyClock::now();
        if (m_exited) {
            consider(m_drainUntil);
        } else {
            if (m_phase == Phase::running && m_deadline)
                consider(*m_deadline);
            // A cancellation of the background work is looked for this often.
            if (m_phase == Phase::running)
                consider(now + cancellationCheckInterval);
            if (m_phase == Phase::terminating)
                consider(m_killAt);
            if (!m_pidFd.valid())
                consider(now + exitCheckInterval);
        }
        if (!wake)
            return -1;
        // Rounded up, so that a wake-up never comes a little early and spins.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
        return int(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }

    void noteExit()
    {
        m_exited = true;
        // Background jobs of the child may hold its pipes open for as long as they run; what they
        // write after this is only waited for briefly.
        m_drainUntil = SteadyClock::now() + m_options.terminateGrace;
    }

    OutputStream& streamFor(int fd)
    {
        return m_streams[0].fd.get() == fd ? m_streams[0] : m_streams[1];
    }

    // Reads what one wake-up brought; closes the pipe at its end.
    void readFrom(OutputStream& stream)
    {
        qsizetype got = 0;
        switch (readSome(stream.fd.get(), m_buffer, got)) {
        case ReadOutcome::data:
            keep(*stream.sink, got);
            break;
        case ReadOutcome::nothingYet:
            break;
        case ReadOutcome::ended:
            stream.fd.reset();
            break;
        }
    }

    // Reads what the pipes already hold without waiting for more: output the child wrote just
    // before it exited is never lost, even with no drain time at all.
    void drainBuffered()
    {
        if (m_supervisionFailed)
            return;
        for (OutputStream& stream : m_streams) {
            for (int i = 0; i < finalDrainReads && stream.fd.valid(); ++i) {
                qsizetype got = 0;
                const ReadOutcome outcome = readSome(stream.fd.get(), m_buffer, got);
                if (outcome == ReadOutcome::data)
                    keep(*stream.sink, got);
                else if (outcome == ReadOutcome::ended)
                    stream.fd.reset();
                else
                    break;
            }
        }
    }

    // Appends the first `got` bytes of the buffer to `sink`, up to the cap; the rest is dropped.
    void keep(QByteArray& sink, qsizetype got)
    {
        const qsizetype room = std::max<qsizetype>(0, m_options.maxOutputBytes - sink.size());
        const qsizetype taken = std::min(room, got);
        sink.append(m_buffer.data(), taken);
        if (taken < got)
            m_result.outputTruncated = true;
    }

    void recordStatus(std::optional<int> status)
    {
        if (!status)
            return;
        if (WIFEXITED(*status))
            m_result.exitStatus = WEXITSTATUS(*status);
        else if (WIFSIGNALED(*status))
            m_result.signal = WTERMSIG(*status);
    }

    const pid_t m_pid;
    const ProcessOptions& m_options;
    ProcessResult& m_result;
    std::vector<char> m_buffer;
    OutputStream m_streams[2];
    UniqueFd m_pidFd; // invalid when the kernel cannot give one: exits are then checked for
    std::optional<TimePoint> m_deadline;
    TimePoint m_killAt;
    TimePoint m_drainUntil;
    Phase m_phase = Phase::running;
    bool m_exited = false;
    bool m_supervisionFailed = false; // poll() failed: the child is killed and reaped at once
};

} // namespace

ProcessResult ProcessRunner::run(const QString& executable, const QStringList& arguments,
                                 const ProcessOptions& options) const
{
    ProcessResult result;
    LaunchPlan plan;
    Child child;
    result.launchError = planLaunch(executable, arguments, options, plan);
    if (result.launchError == 0)
        result.launchError = spawnChild(plan, options.captureStandardError, child);
    if (result.launchError != 0)
        return result;
    result.launched = true;
    Supervisor(child, options, result).run();
    return result;
}

} // namespace sw
