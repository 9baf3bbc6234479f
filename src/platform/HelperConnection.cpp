/*
 * Client side of the helper daemon's socket. ensureConnected() opens the connection lazily,
 * rejects a peer that is not root, and drops a connection that has hung up or holds unread data.
 * call() sends one request and reads one reply. authenticate() relays prompts until a final reply
 * comes. m_repliedOnConnection resets with each new connection, so receive() and call() can tell a
 * daemon that closes before its first reply, which they record in m_refused.
 */
#include "platform/HelperConnection.h"

#include "platform/Paths.h"

#include <algorithm>
#include <limits>

#include <cerrno>
#include <cstring>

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
        // A zero timeout makes poll return at once. A result of 0 means no pending data and no
        // hangup; any event, or a poll error, leads to reconnecting.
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
    // A fresh connection has had no reply yet, so closing it now would count as a refusal.
    m_repliedOnConnection = false;
    return true;
}

std::optional<std::string> HelperConnection::receive(std::chrono::milliseconds limit)
{
    // receiveRecord takes an int timeout: a negative limit becomes 0, and 3,000,000,000 ms becomes
    // INT_MAX.
    const auto clamped = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0,
                                                                    std::numeric_limits<int>::max());
    std::string record;
    const protocol::ReceiveResult result = protocol::receiveRecord(m_socket.get(), record, int(clamped));
    if (result == protocol::ReceiveResult::record) {
        m_repliedOnConnection = true;
        return record;
    }
    // Only a close counts as a refusal, and only before the first reply on this connection. A
    // timeout, or a close after earlier replies, is not one.
    m_refused = result == protocol::ReceiveResult::closed && !m_repliedOnConnection;
    // Whatever failed, the connection may still carry the missing record later: start afresh.
    invalidate();
    return std::nullopt;
}

std::optional<protocol::Reply> HelperConnection::call(const protocol::Request& request,
                                                      std::chrono::milliseconds limit)
{
    // Cleared first so that wasRefused() describes this call alone.
    m_refused = false;
    if (!ensureConnected())
        return std::nullopt;
    const std::optional<std::string> record = protocol::encodeRequest(request);
    if (!record)
        return std::nullopt;
    if (!protocol::sendRecord(m_socket.get(), *record)) {
        // A daemon that closed a new connection at once may be noticed while sending.
        m_refused = !m_repliedOnConnection && (errno == EPIPE || errno == ECONNRESET);
        invalidate();
        return std::nullopt;
    }
    const std::optional<std::string> answer = receive(limit);
    if (!answer)
        return std::nullopt;
    std::optional<protocol::Reply> reply = protocol::decodeReply(*answer);
    // A reply that cannot be decoded leaves the stream's state unknown, so the connection goes.
    // The caller still gets nothing.
    if (!reply)
        invalidate();
    return reply;
}

HelperConnection::CheckOutcome HelperConnection::authenticate(const CheckPrompt& prompt,
                                                              std::chrono::milliseconds limit)
{
    m_refused = false;
    m_checkRefusal.reset();
    if (!ensureConnected())
        return CheckOutcome::lost;
    const std::optional<std::string> request = protocol::encodeRequest(protocol::authenticateRequest());
    if (!request || !protocol::sendRecord(m_socket.get(), *request)) {
        invalidate();
        return CheckOutcome::lost;
    }
    // Each record is either the final Reply or a Prompt. A Reply is tried first.
    for (;;) {
        const std::optional<std::string> record = receive(limit);
        if (!record)
            return CheckOutcome::lost;
        if (const std::optional<protocol::Reply> reply = protocol::decodeReply(*record)) {
            if (reply->success)
                return CheckOutcome::passed;
            m_checkRefusal = reply->message;
            return CheckOutcome::failed;
        }
        const std::optional<protocol::Prompt> message = protocol::decodePrompt(*record);
        if (!message) {
            invalidate();
            return CheckOutcome::lost;
        }
        // A missing prompt callback counts as the user cancelling.
        std::optional<QByteArray> answer = prompt ? prompt(*message) : std::nullopt;
        // For an informational message, an answer is wiped and thrown away; it is never sent.
        if (!message->expectsAnswer()) {
            if (answer)
                ::explicit_bzero(answer->data(), std::size_t(answer->size()));
            continue;
        }
        // The record is made straight from the answer's buffer, and both are wiped.
        protocol::Answer fields;
        // Without an answer the text stays empty. It is still encoded and sent, which is how the
        // daemon learns of the cancel.
        if (answer)
            fields.text = std::string_view(answer->constData(), std::size_t(answer->size()));
        std::optional<std::string> encoded = protocol::encodeAnswer(fields);
        // Wiped only after encoding, because fields.text views this buffer; wiping earlier would
        // send zeros.
        if (answer)
            ::explicit_bzero(answer->data(), std::size_t(answer->size()));
        const bool sent = encoded && protocol::sendRecord(m_socket.get(), *encoded);
        if (encoded)
            ::explicit_bzero(encoded->data(), encoded->size());
        // Checked before `sent`, so a cancel reports cancelled even if the send failed.
        if (!answer) {
            invalidate();
            return CheckOutcome::cancelled;
        }
        if (!sent) {
            invalidate();
            return CheckOutcome::lost;
        }
    }
}

} // namespace sw
