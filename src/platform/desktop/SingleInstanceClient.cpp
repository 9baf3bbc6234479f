/*
 * Carries out the second launch's side of one request. connectTo turns the socket path into a
 * sockaddr_un and opens a blocking stream connection. send then checks the peer's user, writes the
 * whole encoded frame and reads until a FrameReader that accepts only reply frames reports
 * complete or malformed. One deadline, taken after the connection is made, bounds the writing and
 * the reading together, so the timeout covers the whole exchange rather than each step. ENOENT or
 * ECONNREFUSED from connect means no listener and gives noInstance; every other failure becomes a
 * failed Outcome with a readable error text.
 */
#include "platform/desktop/SingleInstanceClient.h"

#include "platform/Paths.h"
#include "platform/desktop/SingleInstanceServer.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace sw {

namespace {

using Clock = std::chrono::steady_clock;

// Builds a failed Outcome with an empty reply, so callers read only `error`.
SingleInstanceClient::Outcome failure(const QString& error)
{
    return {SingleInstanceClient::Outcome::Status::failed, {}, error};
}

// Gives "call: text", e.g. systemError("recv", ECONNRESET) is "recv: " followed by the C library's
// text for that errno.
QString systemError(const char* call, int errorNumber)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(call), QString::fromLocal8Bit(std::strerror(errorNumber)));
}

// Milliseconds left until `deadline`, at least 0.
int remainingMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The clamp to 1 << 30 keeps a far deadline inside poll's int timeout. A deadline already
    // passed gives 0, so poll only checks readiness and does not block. E.g. 250 ms left gives
    // 250.
    return left > 0 ? int(std::min<long long>(left, 1 << 30)) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passed. False on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // Each pass re-arms poll with only the time still left, so retrying after EINTR never
        // stretches the overall wait.
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMilliseconds(deadline));
        if (ready > 0)
            return true;
        // ready == 0 is the timeout and any errno but EINTR is an error; both return false, and
        // the caller reports them alike.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, const QByteArray& bytes, Clock::time_point deadline, QString* error)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // Waiting before every send lets a peer that stops reading run out the same deadline that
        // bounds the whole exchange.
        if (!waitFor(fd, POLLOUT, deadline)) {
            *error = QStringLiteral("the running instance did not accept the request in time");
            return false;
        }
        // MSG_NOSIGNAL turns a peer that closed early into an EPIPE error here instead of a
        // SIGPIPE that would end the process. A partial write only advances `sent`: 10 of 24 bytes
        // written leaves 14 for the next pass.
        const ssize_t written = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            *error = systemError("send", errno);
            return false;
        }
        sent += written;
    }
    return true;
}

} // namespace

SingleInstanceClient::SingleInstanceClient(QString socketPath, std::chrono::milliseconds timeout)
    : m_socketPath(std::move(socketPath)), m_timeout(timeout)
{
}

UniqueFd SingleInstanceClient::connectTo(const QString& path, int* errorNumber)
{
    const QByteArray encoded = encodeFileName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep a terminating zero, which the zero-initialised address supplies, so the
    // encoded path may fill at most sizeof sun_path - 1 bytes. A longer one fails with
    // ENAMETOOLONG before any socket is made.
    if (encoded.size() >= qsizetype(sizeof address.sun_path)) {
        if (errorNumber)
            *errorNumber = ENAMETOOLONG;
        return UniqueFd();
    }
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    // SOCK_CLOEXEC keeps the descriptor out of any program this process executes.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        if (errorNumber)
            *errorNumber = errno;
        return fd;
    }
    int result;
    // A connect interrupted by a signal is simply tried again.
    do {
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errorNumber)
            *errorNumber = errno;
        return UniqueFd();
    }
    return fd;
}

SingleInstanceClient::Outcome SingleInstanceClient::send(FrameKind kind, const QByteArray& payload) const
{
    // Checked before connecting, because the server's reader would treat a larger payload as
    // malformed and close without a reply.
    if (payload.size() > maxFramePayloadBytes)
        return failure(QStringLiteral("the request is too large"));
    int errorNumber = 0;
    const UniqueFd fd = connectTo(m_socketPath, &errorNumber);
    if (!fd.valid()) {
        // ENOENT means no socket file; ECONNREFUSED means a file is left but nothing listens on
        // it. Both mean no running instance.
        if (errorNumber == ENOENT || errorNumber == ECONNREFUSED)
            return {Outcome::Status::noInstance, {}, {}};
        return failure(systemError("connect", errorNumber));
    }
    // Credentials are checked before any byte is written, so request data never reaches a listener
    // of another user.
    if (!SingleInstanceServer::isPeerOwnUser(fd.get()))
        return failure(QStringLiteral("the socket belongs to another user"));

    const Clock::time_point deadline = Clock::now() + m_timeout;
    QString error;
    if (!sendAll(fd.get(), encodeFrame(kind, payload), deadline, &error))
        return failure(error);

    // Only reply frames are accepted; any other kind, a length past the cap or extra bytes make
    // the reader malformed and end the loop.
    FrameReader reader({FrameKind::reply});
    char buffer[16384];
    while (reader.status() == FrameReader::Status::incomplete) {
        if (!waitFor(fd.get(), POLLIN, deadline))
            return failure(QStringLiteral("the running instance did not answer in time"));
        const ssize_t received = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return failure(systemError("recv", errno));
        }
        // A server that refuses a request closes without a reply, which ends here or in the recv
        // error above.
        if (received == 0)
            return failure(QStringLiteral("the running instance closed the connection without an answer"));
        reader.append(QByteArray(buffer, received));
    }
    if (reader.status() == FrameReader::Status::malformed)
        return failure(QStringLiteral("the running instance sent a malformed answer"));
    // The payload is the UTF-8 error-slot text; empty means no error.
    return {Outcome::Status::replied, reader.payload(), {}};
}

} // namespace sw
