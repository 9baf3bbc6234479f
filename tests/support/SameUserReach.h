#pragma once

// What another process of a user can take from a running process: tried from a child of the test
// that runs as that user and nothing more, as any program of theirs could.

#include <sys/types.h>

namespace sw::test {

struct SameUserReach {
    // 0: pidfd_getfd handed over the descriptor; otherwise its errno.
    int descriptorError = -1;
    // 0: /proc/<pid>/mem opened for reading; otherwise its errno.
    int memoryError = -1;
};

// Tries, as `uid` (group `uid` too, no supplementary groups), to take descriptor `fd` of `pid`
// and to open its memory. As root (`uid` 0) the child gives up CAP_SYS_PTRACE and keeps every
// other capability: a process of root's like any other, which reaches what is root's only where
// the kernel lets the same user in. Both errors are -1 when the child could not become so.
SameUserReach reachAs(uid_t uid, pid_t pid, int fd);

// The owner of /proc/<pid>/mem, or -1 when it cannot be examined.
long memoryOwnerOf(pid_t pid);

// A plain process of `uid` to compare with: /bin/sleep started as `uid` (as root, without
// CAP_SYS_PTRACE in its bounding set, as the tests start the runner), running once this returns;
// -1 when it did not start. stopPlainProcess() ends it.
pid_t startPlainProcess(uid_t uid);
void stopPlainProcess(pid_t pid);

// Drops the calling process to `uid` (group `uid`, no supplementary groups) with raw system calls,
// so that it is safe between fork and exec; false when it could not.
bool dropToUser(uid_t uid);

} // namespace sw::test
