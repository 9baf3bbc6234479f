#include "helper/PeerVerifier.h"

#include "helper/ProcFiles.h"
#include "helper/SystemCall.h"

#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

// The kernel headers of older systems do not name it yet; the value is fixed by the kernel ABI.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace sw::helper {

namespace {

PeerVerdict refuse(pid_t pid, uid_t uid, std::string reason)
{
    return PeerVerdict{false, pid, uid, std::move(reason)};
}

// A small /proc file of the process, read whole; nothing when it cannot be read.
std::optional<std::string> readProcFile(int procDirFd, const char* name)
{
    UniqueFd file(::openat(procDirFd, name, O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    return readWholeFile(file.get());
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks after boot.
std::optional<unsigned long long> startTimeOf(int procDirFd)
{
    const std::optional<std::string> stat = readProcFile(procDirFd, "stat");
    if (!stat)
        return std::nullopt;
    // The command name in parentheses may hold spaces and ")"; the fields follow the last ")".
    std::size_t at = stat->rfind(')');
    if (at == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(*stat).substr(at + 1);
    constexpr int fieldsAfterName = 20; // state is field 3, starttime field 22
    for (int field = 0; field < fieldsAfterName; ++field) {
        const std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(begin);
        const std::size_t end = rest.find(' ');
        if (field == fieldsAfterName - 1)
            return parseNumber(rest.substr(0, end));
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

// The TracerPid of /proc/<pid>/status (0 when nothing traces the process).
std::optional<unsigned long long> tracerOf(int procDirFd)
{
    const std::optional<std::string> status = readProcFile(procDirFd, "status");
    if (!status)
        return std::nullopt;
    return tracerIn(*status);
}

bool isAlive(int pidfd)
{
    // Signal 0 only asks; EPERM means the process exists but belongs to someone the caller may
    // not signal.
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 || errno == EPERM;
}

} // namespace

PeerVerdict isValidClient(int fd, const ClientRequirement& requirement, PeerPinning pinning)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials
        || credentials.pid <= 0)
        return refuse(0, 0, "no peer process");
    const pid_t pid = credentials.pid;
    const uid_t uid = credentials.uid;

    UniqueFd pidfd;
    if (pinning == PeerPinning::peerPidfd) {
        int peerPidfd = -1;
        socklen_t size = sizeof peerPidfd;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &peerPidfd, &size) == 0)
            pidfd = UniqueFd(peerPidfd);
        else if (errno == ENOPROTOOPT || errno == EINVAL)
            pinning = PeerPinning::startTime;
        else
            return refuse(pid, uid, "no pidfd for the peer: " + describeErrno(errno));
    }

    const std::string procPath = "/proc/" + std::to_string(pid);
    UniqueFd procDir(::open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!procDir.valid())
        return refuse(pid, uid, "peer process gone");
    std::optional<unsigned long long> startedBefore;
    if (pinning == PeerPinning::startTime) {
        startedBefore = startTimeOf(procDir.get());
        pidfd = UniqueFd(int(::syscall(SYS_pidfd_open, pid, 0)));
        if (!startedBefore || !pidfd.valid())
            return refuse(pid, uid, "peer process gone");
    }
    // While the pinned process lives its pid cannot be reused, so the /proc folder opened above
    // is its own; the descriptor keeps naming that process's entry from now on.
    if (!isAlive(pidfd.get()))
        return refuse(pid, uid, "peer process gone");

    UniqueFd executable(::openat(procDir.get(), "exe", O_RDONLY | O_CLOEXEC));
    if (!executable.valid())
        return refuse(pid, uid, "peer executable unreadable: " + describeErrno(errno));
    const std::optional<unsigned long long> tracer = tracerOf(procDir.get());
    if (!tracer || *tracer != 0)
        return refuse(pid, uid, "peer process is being traced");

    const IdentityCheck check = checkCodeIdentity(executable.get(), requirement);
    if (check != IdentityCheck::valid)
        return refuse(pid, uid, std::string(describeIdentityCheck(check)));

    if (pinning == PeerPinning::startTime && startTimeOf(procDir.get()) != startedBefore)
        return refuse(pid, uid, "peer process gone");
    if (!isAlive(pidfd.get()))
        return refuse(pid, uid, "peer process gone");
    return PeerVerdict{true, pid, uid, {}, std::move(pidfd), std::move(procDir)};
}

} // namespace sw::helper
