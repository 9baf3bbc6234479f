#include "support/SameUserReach.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sw::test {

bool dropToUser(uid_t uid)
{
    return ::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, uid, uid, uid) == 0
        && ::syscall(SYS_setresuid, uid, uid, uid) == 0;
}

namespace {

// Gives up CAP_SYS_PTRACE in every set of the calling thread; raw system calls only.
bool dropTracing()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1u << (CAP_SYS_PTRACE % 32);
    auto& word = data[CAP_SYS_PTRACE / 32];
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

SameUserReach reachAs(uid_t uid, pid_t pid, int fd)
{
    char memory[64];
    std::snprintf(memory, sizeof memory, "/proc/%d/mem", int(pid));
    int results[2] = {-1, -1};
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls between here and the end: the test may have threads.
        if (uid == 0 ? dropTracing() : dropToUser(uid)) {
            const long pidFd = ::syscall(SYS_pidfd_open, pid, 0);
            const long taken = pidFd < 0 ? -1 : ::syscall(SYS_pidfd_getfd, int(pidFd), fd, 0);
            results[0] = taken >= 0 ? 0 : errno;
            const int opened = ::open(memory, O_RDONLY | O_CLOEXEC);
            results[1] = opened >= 0 ? 0 : errno;
        }
        const ssize_t written = ::write(pipeFds[1], results, sizeof results);
        ::_exit(written == ssize_t(sizeof results) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    if (child > 0) {
        if (::read(pipeFds[0], results, sizeof results) != ssize_t(sizeof results))
            results[0] = results[1] = -1;
        ::waitpid(child, nullptr, 0);
    }
    ::close(pipeFds[0]);
    return SameUserReach{results[0], results[1]};
}

pid_t startPlainProcess(uid_t uid)
{
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* const arguments[] = {program, seconds, nullptr};
    char commandLine[64];
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped = uid == 0 ? ::prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0) == 0 : dropToUser(uid);
        if (dropped)
            ::execv(program, arguments);
        ::_exit(127);
    }
    if (pid < 0)
        return -1;
    // Started once its command line is the program's own.
    std::snprintf(commandLine, sizeof commandLine, "/proc/%d/cmdline", int(pid));
    for (int attempt = 0; attempt < 2000; ++attempt) {
        char text[sizeof program] = {};
        const int fd = ::open(commandLine, O_RDONLY | O_CLOEXEC);
        const ssize_t got = fd < 0 ? -1 : ::read(fd, text, sizeof text);
        if (fd >= 0)
            ::close(fd);
        if (got == ssize_t(sizeof text) && std::memcmp(text, program, sizeof text) == 0)
            return pid;
        ::usleep(5000);
    }
    stopPlainProcess(pid);
    return -1;
}

void stopPlainProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

long memoryOwnerOf(pid_t pid)
{
    char memory[64];
    std::snprintf(memory, sizeof memory, "/proc/%d/mem", int(pid));
    struct stat status {};
    if (::stat(memory, &status) != 0)
        return -1;
    return long(status.st_uid);
}

} // namespace sw::test
