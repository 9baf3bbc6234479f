#pragma once

// The one process a connection serves. Whoever else gets hold of the connection's descriptor - a
// child forked with it, a program executed with it, a process it was handed to (SCM_RIGHTS) or
// that copied it (pidfd_getfd) - is not that process: the kernel names the sender of every record
// (SCM_CREDENTIALS, with SO_PASSCRED on the listening socket, which accepted connections inherit
// and which covers records sent before the accept as well), and a process can name only itself
// there unless it holds CAP_SYS_ADMIN. The process is pinned by a pidfd, so its pid is not taken
// for another process's once it has exited: the pid is free for reuse only after the exit, and the
// pidfd says when that happened.

#include "base/UniqueFd.h"
#include "helper/protocol/HelperProtocol.h"

#include <string>

#include <sys/types.h>

namespace sw::helper {

class CallerProcess {
public:
    // `pidfd` pins the process `pid`; `procFolder` is its /proc/<pid> folder, opened while the
    // pidfd showed it alive.
    CallerProcess(pid_t pid, UniqueFd pidfd, UniqueFd procFolder);

    pid_t pid() const { return m_pid; }
    // Readable once the process has exited.
    int exitDescriptor() const { return m_pidfd.get(); }
    bool hasExited() const;

    // Whether other processes of its user may reach into it now: it is being traced (TracerPid in
    // its status), or it is dumpable, so that they may attach to it, read or write its memory or
    // take its descriptors (its /proc files then belong to its user instead of root). A process
    // whose effective user is root is out of their reach either way. True too when its status
    // cannot be read (it exited).
    bool isExposed() const;

private:
    pid_t m_pid;
    UniqueFd m_pidfd;
    UniqueFd m_procFolder;
};

// Sets SO_PASSCRED on `fd`, so that every record received on it (or, on a listening socket, on the
// connections it accepts) names its sender.
bool passCredentials(int fd);

// Receives one record on `connection` (SO_PASSCRED set) that `caller` sent itself, as
// protocol::receiveRecord() does, waiting at most `timeoutMilliseconds` (below zero: without
// limit). `closed` as well when the caller exits meanwhile or has exited; `malformed` (the
// connection is to close) when another process sent the record, when its sender is not named, or
// when it carries descriptors (which are closed at once).
protocol::ReceiveResult receiveFromCaller(int connection, const CallerProcess& caller, std::string& record,
                                          int timeoutMilliseconds);

} // namespace sw::helper
