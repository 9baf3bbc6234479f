/*
 * Runs the listening side of the single-instance socket. listen clears a stale socket left by an
 * ended instance, binds, chmods and listens on a nonblocking Unix socket itself, then hands the
 * descriptor to a QLocalServer. Each accepted connection gets a shared Connection captured by its
 * readyRead, timer and destroyed handlers. read feeds the FrameReader and counts unfinished bytes,
 * answer sends a complete frame to the reopen signal or the service handler, and reply or refuse
 * ends the connection. release zeroes what it subtracts, so m_unfinishedBytes stays the sum over
 * live unfinished frames whichever of completion, refusal or destruction comes first.
 */
#include "platform/desktop/SingleInstanceServer.h"

#include "platform/Paths.h"
#include "base/UniqueFd.h"
#include "platform/desktop/SingleInstanceClient.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sw {

namespace {

constexpr int listenBacklog = 16;

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString systemError(const char* call, int errorNumber)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(errorNumber)));
}

// Clears the way for a new socket at `path`: nothing there, or a stale socket of this user that
// no instance answers on any more (removed). False, with `error` set, otherwise.
bool clearStaleSocket(const QString& path, QString* error)
{
    const QByteArray encoded = encodeFileName(path);
    struct stat status {};
    // lstat judges a link at the path by itself, without following it; a link is not a socket and
    // is refused below.
    if (::lstat(encoded.constData(), &status) != 0)
        return errno == ENOENT || fail(error, systemError("lstat", errno));
    // Only a socket file owned by this effective user may be removed.
    if (!S_ISSOCK(status.st_mode) || status.st_uid != geteuid())
        return fail(error, QStringLiteral("%1 is taken by something else").arg(path));
    int errorNumber = 0;
    // Connecting tells a live instance from a leftover file: a listener accepts, a leftover
    // refuses with ECONNREFUSED. The probe's temporary UniqueFd closes at once.
    if (SingleInstanceClient::connectTo(path, &errorNumber).valid())
        return fail(error, QStringLiteral("another instance is running"));
    // Any other error, e.g. EACCES, leaves the file in place and fails.
    if (errorNumber != ECONNREFUSED)
        return fail(error, systemError("connect", errorNumber));
    // ENOENT is accepted because the file may vanish between the probe and the unlink.
    if (::unlink(encoded.constData()) != 0 && errno != ENOENT)
        return fail(error, systemError("unlink", errno));
    return true;
}

// A listening socket bound at `path` with mode 0600, or an invalid one with `error` set.
UniqueFd bindListeningSocket(const QString& path, QString* error)
{
    const QByteArray encoded = encodeFileName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The same limit as the client: at most sizeof sun_path - 1 bytes, leaving room for the
    // terminating zero.
    if (encoded.size() >= qsizetype(sizeof address.sun_path)) {
        fail(error, QStringLiteral("the socket path %1 is too long").arg(path));
        return UniqueFd();
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        fail(error, systemError("socket", errno));
        return fd;
    }
    // bind fails when any file already sits at the path, which is why clearStaleSocket runs first.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail(error, systemError("bind", errno));
        return UniqueFd();
    }
    // The folder admits no one else, so the moment between bind and chmod exposes nothing.
    if (::chmod(encoded.constData(), 0600) != 0 || ::listen(fd.get(), listenBacklog) != 0) {
        fail(error, systemError("listen", errno));
        ::unlink(encoded.constData());
        return UniqueFd();
    }
    return fd;
}

} // namespace

// One accepted connection of this user: its frame as it arrives and the bytes of it counted in
// m_unfinishedBytes.
struct SingleInstanceServer::Connection {
    // Clients may send only service and reopen frames; a reply-kind frame is malformed.
    FrameReader reader{QList<FrameKind>{FrameKind::service, FrameKind::reopen}};
    // The bytes of this connection's unfinished frame that are counted in m_unfinishedBytes.
    qsizetype heldBytes = 0;
    // Set once by closeUnfinished, so a timeout after a byte-cap close, or the reverse, does not
    // refuse twice, and read drops later data.
    bool closed = false;
};

SingleInstanceServer::SingleInstanceServer(QString socketPath, QObject* parent)
    : SingleInstanceServer(std::move(socketPath), UnfinishedFrameLimits{}, parent)
{
}

SingleInstanceServer::SingleInstanceServer(QString socketPath, UnfinishedFrameLimits limits, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_limits(limits)
{
}

// The QLocalServer removes the socket file when it closes.
SingleInstanceServer::~SingleInstanceServer() = default;

bool SingleInstanceServer::listen(QString* error)
{
    if (isListening())
        return fail(error, QStringLiteral("already listening"));
    // Clearing must come before binding, since bind cannot replace an existing file.
    if (!clearStaleSocket(m_socketPath, error))
        return false;
    UniqueFd fd = bindListeningSocket(m_socketPath, error);
    if (!fd.valid())
        return false;
    // Parented to this object, so it is destroyed with the server.
    auto* server = new QLocalServer(this);
    if (!server->listen(qintptr(fd.get()))) {
        delete server;
        ::unlink(encodeFileName(m_socketPath).constData());
        return fail(error, QStringLiteral("cannot serve the socket %1").arg(m_socketPath));
    }
    // Released only after listen succeeded; on failure the UniqueFd still closes the descriptor.
    fd.release(); // the QLocalServer owns it now
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceServer::acceptConnections);
    return true;
}

bool SingleInstanceServer::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstanceServer::setServiceHandler(ServiceHandler handler)
{
    m_serviceHandler = std::move(handler);
}

bool SingleInstanceServer::isPeerOwnUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // A result shorter than ucred means the credentials were not filled, which counts as a foreign
    // peer.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return false;
    // Compared with the effective uid, the same one clearStaleSocket checks the socket file's
    // owner against.
    return credentials.uid == geteuid();
}

void SingleInstanceServer::acceptConnections()
{
    // One newConnection signal may stand for several pending connections, so all are drained here.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Shared because three handlers hold it; it is freed when the last of them goes with the
        // socket.
        auto connection = std::make_shared<Connection>();
        // A foreign peer is refused before any of its bytes is read, so its data never reaches a
        // handler.
        if (!isPeerOwnUser(socket->socketDescriptor())) {
            refuse(socket);
            continue;
        }
        // The socket's read buffer is capped at one whole frame.
        socket->setReadBufferSize(frameHeaderBytes + maxFramePayloadBytes);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, connection] { read(socket, *connection); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // However the socket ends, what its frame held is no longer held.
        connect(socket, &QObject::destroyed, this, [this, connection] { release(*connection); });
        // A child of the socket, so that it goes (with what it holds) as soon as the socket does.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket, connection] {
            if (connection->reader.status() == FrameReader::Status::incomplete)
                closeUnfinished(socket, *connection);
        });
        // The timer starts at accept, so the whole frame must arrive within the limit (5 s by
        // default), however many chunks it comes in.
        deadline->start(m_limits.timeout);
        // Bytes that arrived before readyRead was connected raise no new signal, so they are read
        // now.
        if (socket->bytesAvailable() > 0)
            read(socket, *connection);
    }
}

void SingleInstanceServer::read(QLocalSocket* socket, Connection& connection)
{
    FrameReader& reader = connection.reader;
    // After a close or a finished frame, further data is drained and dropped so it does not pile
    // up in the buffer.
    if (connection.closed || reader.status() != FrameReader::Status::incomplete) {
        socket->readAll(); // the one request was answered; nothing more is read
        return;
    }
    const QByteArray arrived = socket->readAll();
    switch (reader.append(arrived)) {
    case FrameReader::Status::incomplete:
        connection.heldBytes += arrived.size();
        // E.g. with the 4 MiB cap and two connections holding 1.5 MiB each, a third reaching 1.5
        // MiB makes 4.5 MiB; only that third connection is closed, and its bytes are released.
        m_unfinishedBytes += arrived.size();
        if (m_unfinishedBytes > m_limits.maxBytes)
            closeUnfinished(socket, connection);
        return;
    case FrameReader::Status::malformed:
        // closeUnfinished also gives back what this connection had counted.
        closeUnfinished(socket, connection);
        return;
    case FrameReader::Status::complete:
        // Released before answering, so the handler runs with this frame no longer counted as
        // unfinished.
        release(connection);
        answer(socket, reader);
        return;
    }
}

void SingleInstanceServer::answer(QLocalSocket* socket, const FrameReader& reader)
{
    if (reader.kind() == FrameKind::reopen) {
        // A reopen frame must carry no payload; any byte in it refuses the connection.
        if (!reader.payload().isEmpty()) {
            refuse(socket);
            return;
        }
        emit reopenRequested();
        reply(socket, QString());
        return;
    }
    const std::optional<ServiceMessage> message = decodeServiceMessage(reader.payload());
    // An undecodable message and a server without a handler are both refused without a reply.
    if (!message || !m_serviceHandler) {
        refuse(socket);
        return;
    }
    // Runs synchronously on the main thread; absent means the message is not served, so the
    // connection is refused.
    const std::optional<QString> errorText = m_serviceHandler(*message);
    if (!errorText) {
        refuse(socket);
        return;
    }
    reply(socket, *errorText);
}

void SingleInstanceServer::closeUnfinished(QLocalSocket* socket, Connection& connection)
{
    // Both the timer and the byte cap lead here; the flag makes the second call do nothing.
    if (connection.closed)
        return;
    connection.closed = true;
    release(connection);
    refuse(socket);
}

void SingleInstanceServer::release(Connection& connection)
{
    m_unfinishedBytes -= connection.heldBytes;
    connection.heldBytes = 0;
}

void SingleInstanceServer::refuse(QLocalSocket* socket)
{
    // abort drops the connection at once with unsent data; deleteLater defers the delete so the
    // slot now running can still use the pointer.
    socket->abort();
    socket->deleteLater();
    emit connectionRefused();
}

void SingleInstanceServer::reply(QLocalSocket* socket, const QString& text)
{
    // Cut to the cap in bytes so the client's reader, which has the same cap, accepts the reply; a
    // cut may fall inside a multi-byte UTF-8 character.
    socket->write(encodeFrame(FrameKind::reply, text.toUtf8().left(maxFramePayloadBytes)));
    // Closes after pending data is written; the disconnected signal then schedules the socket's
    // deletion.
    socket->disconnectFromServer();
}

} // namespace sw
