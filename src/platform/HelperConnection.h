#pragma once

#include "helper/protocol/HelperProtocol.h"
#include "base/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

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
// The daemon serves a user other than root only after its own password check on the connection
// (HelperProtocol.h); authenticate() relays that check's conversation. A proof belongs to the
// connection: once the connection is dropped the daemon asks again.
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

    // What the daemon's password check came to.
    enum class CheckOutcome {
        passed,    // the connection holds a proof now
        failed,    // the daemon refused the answers (it may have closed the connection as well)
        cancelled, // the user cancelled a question; the connection is dropped
        lost,      // the connection failed, closed or sent something unexpected; it is dropped
    };
    // Shows one message of the check; for a question, the answer (nothing: the user cancelled) in
    // UTF-8, in a buffer of its own that authenticate() wipes once the answer is sent. (A
    // QByteArray moves by pointer; a short std::string would leave its bytes behind wherever it
    // was moved from.)
    using CheckPrompt = std::function<std::optional<QByteArray>(const helper::protocol::Prompt&)>;

    // Sends the authenticate request and relays the check's conversation: every message goes to
    // `prompt`, every answer back to the daemon. Waits up to `limit` for each record of the daemon
    // (the person's typing is the daemon's to time). A cancel is sent to the daemon and the
    // connection dropped at once: nothing of the session needs it afterwards.
    CheckOutcome authenticate(const CheckPrompt& prompt, std::chrono::milliseconds limit);

    // The message of the daemon's last refused check (authenticationFailedText as a rule); nothing
    // when the last check was not refused or the refusal had no message.
    const std::optional<std::string>& checkRefusal() const { return m_checkRefusal; }

    // Whether the last call found a new connection closed by the daemon before any reply came on
    // it: the daemon does not serve this user.
    bool wasRefused() const { return m_refused; }

    // Whether a connection is open now.
    bool isConnected() const { return m_socket.valid(); }

    // Closes the connection, if any; the next call connects anew.
    void invalidate() { m_socket.reset(); }

    // The socket path used when the program is given none.
    static QString defaultSocketPath();

private:
    // Opens the connection when none is open; false when that fails or the server is not root.
    bool ensureConnected();

    // Receives the next record within `limit`; nothing (and the connection dropped) when none came.
    std::optional<std::string> receive(std::chrono::milliseconds limit);

    QString m_socketPath;
    UniqueFd m_socket;
    bool m_repliedOnConnection = false;
    bool m_refused = false;
    std::optional<std::string> m_checkRefusal;
};

} // namespace sw
