/*
 * Implements the blocking raw client: it makes one connection and one send of the given bytes,
 * then reads until the peer closes or 30 seconds pass without data.
 */
#include "SingleInstanceTestSupport.h"

#include "platform/desktop/SingleInstanceClient.h"

#include <sys/socket.h>
#include <sys/time.h>

namespace sw::test {

RawExchange rawExchange(const QString& socketPath, const QByteArray& bytes)
{
    RawExchange exchange;
    const UniqueFd fd = SingleInstanceClient::connectTo(socketPath);
    if (!fd.valid())
        return exchange;
    exchange.connected = true;
    timeval timeout{30, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // A short or failed send ends the exchange with connected set and nothing received.
    if (::send(fd.get(), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != ssize_t(bytes.size()))
        return exchange;
    char buffer[4096];
    for (;;) {
        const ssize_t received = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        exchange.received.append(buffer, received);
    }
    return exchange;
}

} // namespace sw::test
