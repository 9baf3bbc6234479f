#pragma once

#include "platform/desktop/SingleInstanceProtocol.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace sw {

class FrameReader;

// The running instance's end of the single-instance socket: a Unix-domain stream socket, mode
// 0600, in the user's private socket folder (SingleInstanceAddress). It serves the user it runs as
// only: a peer of another user (SO_PEERCRED) is closed at once. Each connection carries one
// request frame (service or reopen) and gets one reply frame; a frame that is malformed, over the
// size cap or of another kind closes the connection without a reply and reaches no handler.
// Unfinished frames are held within limits (UnfinishedFrameLimits): a connection whose frame is
// still unfinished when its time is up is closed, and so is the connection whose unfinished frame
// would take the bytes held for all connections past the cap. Main thread only.
class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    // Handles one well-formed service message on the main thread and returns the error-slot text
    // for the reply (empty: no error), or absent when the message is not one this program serves:
    // the connection is then closed without a reply. It must return without waiting for the work
    // the message starts.
    using ServiceHandler = std::function<std::optional<QString>(const ServiceMessage&)>;

    // How long a connection may take to send its whole frame, and how many bytes of unfinished
    // frames the server holds for all connections together.
    struct UnfinishedFrameLimits {
        std::chrono::milliseconds timeout{5000};
        qsizetype maxBytes = qsizetype(4) << 20;
    };

    explicit SingleInstanceServer(QString socketPath, QObject* parent = nullptr);
    SingleInstanceServer(QString socketPath, UnfinishedFrameLimits limits, QObject* parent = nullptr);
    ~SingleInstanceServer() override;

    // Starts serving at the socket path. False, with `error` set, when another instance answers
    // there, the path is taken by something that is not a stale socket of this user, or the
    // socket cannot be made. A stale socket left by an ended instance is replaced.
    bool listen(QString* error = nullptr);
    bool isListening() const;
    const QString& socketPath() const { return m_socketPath; }

    // Who receives service messages; without one, every service message is refused.
    void setServiceHandler(ServiceHandler handler);

    // The bytes of unfinished frames held now, for all connections together.
    qsizetype unfinishedFrameBytes() const { return m_unfinishedBytes; }

    // Whether the peer of the connected socket `descriptor` runs as this process's effective user.
    static bool isPeerOwnUser(qintptr descriptor);

signals:
    // A well-formed reopen frame arrived (the reply is sent after this returns).
    void reopenRequested();
    // A connection was closed without a reply: a foreign peer, a malformed frame, or a frame left
    // unfinished past the time limit or the byte cap.
    void connectionRefused();

private:
    struct Connection;

    void acceptConnections();
    void read(QLocalSocket* socket, Connection& connection);
    void answer(QLocalSocket* socket, const FrameReader& reader);
    void refuse(QLocalSocket* socket);
    void closeUnfinished(QLocalSocket* socket, Connection& connection);
    void release(Connection& connection);
    static void reply(QLocalSocket* socket, const QString& text);

    QString m_socketPath;
    UnfinishedFrameLimits m_limits;
    QLocalServer* m_server = nullptr;
    ServiceHandler m_serviceHandler;
    qsizetype m_unfinishedBytes = 0;
};

} // namespace sw
