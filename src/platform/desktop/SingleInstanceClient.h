#pragma once

#include "base/UniqueFd.h"
#include "platform/desktop/SingleInstanceProtocol.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace sw {

// The second launch's end of the single-instance socket: sends one request frame to the running
// instance and waits for its reply. Blocking; any thread (start-up calls it before the event loop
// runs). It talks only to an instance of the same user (SO_PEERCRED).
class SingleInstanceClient {
public:
    struct Outcome {
        enum class Status {
            // The instance answered; `reply` holds the reply's payload.
            replied,
            // No instance listens at the socket path.
            noInstance,
            // An instance was reached but did not answer properly (closed, timed out, a malformed
            // reply, another user's socket); `error` says what happened.
            failed,
        };
        Status status = Status::failed;
        QByteArray reply;
        QString error;
    };

    explicit SingleInstanceClient(QString socketPath,
                                  std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

    // Sends a frame of `kind` with `payload` and waits at most the timeout for the reply.
    Outcome send(FrameKind kind, const QByteArray& payload) const;

    // A stream socket connected to `path`, or an invalid one with `errorNumber` set to the errno
    // of socket() or connect().
    static UniqueFd connectTo(const QString& path, int* errorNumber = nullptr);

private:
    QString m_socketPath;
    std::chrono::milliseconds m_timeout;
};

} // namespace sw
