#pragma once

// The check every connecting process passes before anything it sends is read.

#include "base/UniqueFd.h"
#include "helper/CodeIdentity.h"

#include <string>
#include <sys/types.h>

namespace sw::helper {

// How the verifier pins the connecting process.
enum class PeerPinning {
    // SO_PEERPIDFD: the kernel hands out a pidfd of the very process that connected (Linux 6.5
    // and later); the verifier falls back to `startTime` when the kernel does not know it.
    peerPidfd,
    // A pidfd opened from the SO_PEERCRED pid, with the process's start time compared before and
    // after the executable is opened. Weaker: it cannot notice a pid reused before the check.
    startTime,
};

struct PeerVerdict {
    bool accepted = false;
    pid_t pid = 0;
    uid_t uid = 0;
    std::string reason; // why a peer was refused ("" when accepted)
    // When accepted: the pidfd that pins the peer and its /proc/<pid> folder, opened while that
    // pidfd showed it alive (CallerProcess.h).
    UniqueFd pidfd;
    UniqueFd procFolder;
};

// isValidClient: identifies the process at the other end of the connected socket `fd` by
// SO_PEERCRED, pins it with a pidfd, opens its executable through /proc/<pid>/exe (the program
// it runs even when the file was replaced on disk since), refuses a process that is being traced,
// and checks the executable's code-identity record against `requirement`; then confirms that the
// pinned process is still alive, so that the /proc entry read was its own. Reads nothing from
// the socket.
//
// What it cannot tell: a process of the same user may connect and then execute the genuine
// application with the socket inherited, or attach to the application after the check (ptrace,
// LD_PRELOAD). Same-user code is trusted as far as the application itself is.
PeerVerdict isValidClient(int fd, const ClientRequirement& requirement, PeerPinning pinning = PeerPinning::peerPidfd);

} // namespace sw::helper
