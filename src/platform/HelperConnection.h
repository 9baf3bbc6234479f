#pragma once

#include "helper/protocol/HelperProtocol.h"
#include "base/UniqueFd.h"

#include <QString>

#include <chrono>
#include <optional>

namespace sw {

// The application's end of the transport to the privileged helper daemon: one Unix-domain
// SOCK_SEQPACKET connection, opened on the first request and used for the requests after it.
//
// Only a server that runs as root is ever sent a request: right after connecting, the peer's
// credentials (SO_PEERCRED) are checked, so a program of an ordinary user squatting on the socket
// path can neither collect paths nor fake a success. Every request gets at most one reply; when
// anything goes wrong (no connection, a server that is not root, a closed connection, a malformed
// reply, the time limit passing) the call answers nothing and the connection is dropped, so the
// next request connects anew and a reply arriving late is never taken for another request's. A
// connection the daemon closed in the meantime is noticed before it is used, and replaced.
//
// Not thread-safe: one caller at a time.
class HelperConnection {
public:
    // `socketPath`: the daemon's socket on this machine (a host path, not a logical one).
    explicit HelperConnection(QString socketPath);
    ~HelperConnection() = default;
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    // Sends `request` and waits up to `limit` for its reply (connecting first when needed).
    std::optional<helper::protocol::Reply> call(const helper::protocol::Request& request,
                                                std::chrono::milliseconds limit);

    // Whether a connection is open now.
    bool isConnected() const { return m_socket.valid(); }

    // Closes the connection, if any; the next call connects anew.
    void invalidate() { m_socket.reset(); }

    // The socket path used when the program is given none.
    static QString defaultSocketPath();

private:
    // Opens the connection when none is open; false when that fails or the server is not root.
    bool ensureConnected();

    QString m_socketPath;
    UniqueFd m_socket;
};

} // namespace sw
