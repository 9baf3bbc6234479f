#include "platform/HelperConnection.h"

#include "platform/Paths.h"

#include <algorithm>
#include <limits>

#include <poll.h>

namespace sw {

namespace protocol = helper::protocol;

HelperConnection::HelperConnection(QString socketPath)
    : m_socketPath(std::move(socketPath))
{
}

QString HelperConnection::defaultSocketPath()
{
    return QString::fromUtf8(protocol::defaultSocketPath.data(), qsizetype(protocol::defaultSocketPath.size()));
}

bool HelperConnection::ensureConnected()
{
    // A connection the daemon has closed since (it restarted), or one that holds anything unasked
    // for, is not used again: the request goes over a new one.
    if (m_socket.valid()) {
        pollfd state{m_socket.get(), POLLIN | POLLRDHUP, 0};
        if (::poll(&state, 1, 0) == 0)
            return true;
        invalidate();
    }
    const QByteArray path = encodeFileName(m_socketPath);
    UniqueFd socket(protocol::connectToHelper(std::string_view(path.constData(), std::size_t(path.size()))));
    // A server that is not root could be anybody's program listening on that path.
    if (!socket.valid() || !protocol::peerIsRoot(socket.get()))
        return false;
    m_socket = std::move(socket);
    return true;
}

std::optional<protocol::Reply> HelperConnection::call(const protocol::Request& request,
                                                      std::chrono::milliseconds limit)
{
    if (!ensureConnected())
        return std::nullopt;
    const auto clamped = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0,
                                                                    std::numeric_limits<int>::max());
    std::optional<protocol::Reply> reply = protocol::call(m_socket.get(), request, int(clamped));
    // Whatever failed, the connection may still carry the missing reply later: start afresh.
    if (!reply)
        invalidate();
    return reply;
}

} // namespace sw
