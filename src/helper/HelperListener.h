#pragma once

// The daemon's listening socket and its accept loop.

#include "helper/CodeIdentity.h"
#include "helper/SystemCall.h"

#include <atomic>
#include <optional>
#include <string>

namespace sw::helper {

class HelperService;

// The socket systemd passed when it started the daemon through the socket unit (LISTEN_PID names
// this process, LISTEN_FDS >= 1: descriptor 3, which must be a listening AF_UNIX SOCK_SEQPACKET
// socket). Nothing when the daemon was not socket-activated; an error when it was but descriptor
// 3 is not such a socket. Clears the activation variables either way.
std::optional<SysResult<Fd>> takeActivatedSocket();

// Binds and listens on `path`, mode 0666: every local user may connect; the caller check on each
// connection is the access control. A stale socket at the path is replaced; any other file there
// is an error (EEXIST).
SysResult<Fd> bindListeningSocket(const std::string& path);

// Accepts connections and serves each on its own thread: the caller check first, nothing read
// before it passes; then requests one at a time, in order, each with exactly one reply. A
// refused caller, malformed input or a record over the size cap closes the connection without a
// reply.
class HelperListener {
public:
    // At most this many connections are served at once; more are closed at once.
    static constexpr int maxConnections = 64;

    HelperListener(Fd listening, const HelperService& service, ClientRequirement requirement);

    // Runs the accept loop; returns only when the listening socket fails.
    SysStatus run();

    // Serves one accepted connection on the calling thread until it closes.
    void serve(Fd connection) const;

private:
    Fd m_listening;
    const HelperService& m_service;
    ClientRequirement m_requirement;
    std::atomic<int> m_active{0};
};

} // namespace sw::helper
