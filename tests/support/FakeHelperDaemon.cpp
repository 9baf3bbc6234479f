/*
 * Plays the helper daemon inside the test process on a SEQPACKET socket. An acceptor thread polls
 * the listening socket together with a stop pipe, and each accepted connection gets a thread that
 * runs serve(). serve() decodes requests, records them and replies through `answer` or the
 * password `check`. The destructor writes to the pipe, joins the acceptor, shuts every connection
 * down and joins their threads. State owns every descriptor until then.
 */
#include "support/FakeHelperDaemon.h"

#include "platform/Paths.h"
#include "base/UniqueFd.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sw::test {

namespace protocol = helper::protocol;

struct FakeHelperDaemon::State {
    Answer answer;
    Check check;
    UniqueFd listening;
    UniqueFd stopRead;
    UniqueFd stopWrite;
    std::thread acceptor;
    mutable std::mutex lock;
    std::vector<std::thread> connectionThreads;
    // Owned here, not by their threads, so no descriptor number is reused while still listed.
    std::vector<UniqueFd> openConnections;
    std::vector<protocol::Request> requests;
    int accepted = 0;

    // The loop ends on a failed receive, an undecodable request or a failed send; an empty answer
    // returns at once and the connection is then shut down.
    void serve(int connection)
    {
        if (!answer)
            return;
        std::string record;
        // Per connection: a passed check unlocks only the connection it ran on.
        bool proven = false;
        // An answer's text is a view into the record it came in, so the record is kept until the
        // next question.
        const auto received = std::make_shared<std::string>();
        // A prompt that expects no answer counts as sent once it is written, and an empty Answer
        // is returned without reading anything.
        const Ask ask = [connection, received](const protocol::Prompt& prompt) -> std::optional<protocol::Answer> {
            if (!protocol::sendRecord(connection, *protocol::encodePrompt(prompt)))
                return std::nullopt;
            if (!prompt.expectsAnswer())
                return protocol::Answer{};
            if (protocol::receiveRecord(connection, *received) != protocol::ReceiveResult::record)
                return std::nullopt;
            return protocol::decodeAnswer(*received);
        };
        while (protocol::receiveRecord(connection, record) == protocol::ReceiveResult::record) {
            const std::optional<protocol::Request> request = protocol::decodeRequest(record);
            if (!request)
                break;
            {
                std::lock_guard guard(lock);
                requests.push_back(*request);
            }
            std::optional<protocol::Reply> reply;
            // A failed authenticate resets proven to false, even after an earlier success.
            if (check && request->message == protocol::Message::authenticate) {
                reply = check(ask);
                proven = reply->success;
            } else if (check && !proven) {
                reply = protocol::Reply{false, std::string(protocol::authenticationRequiredText)};
            } else {
                reply = answer(*request);
            }
            // When the answer gives nothing, no reply is sent and the connection waits for the
            // next request.
            if (reply) {
                const std::optional<std::string> encoded = protocol::encodeReply(*reply);
                if (!encoded || !protocol::sendRecord(connection, *encoded))
                    break;
            }
        }
    }

    void acceptLoop()
    {
        for (;;) {
            pollfd waiting[2] = {{listening.get(), POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
            // Poll blocks with no timeout; after EINTR both revents are still zero, so the loop
            // simply polls again.
            if (::poll(waiting, 2, -1) < 0 && errno != EINTR)
                return;
            // Any event on the stop pipe ends the loop, even when a connection is waiting.
            if (waiting[1].revents != 0)
                return;
            if ((waiting[0].revents & POLLIN) == 0)
                continue;
            UniqueFd connection(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection.valid())
                continue;
            // The lock covers the count and both lists, so the destructor always sees them
            // complete.
            std::lock_guard guard(lock);
            ++accepted;
            const int fd = connection.get();
            openConnections.push_back(std::move(connection));
            // The raw State pointer stays valid because the destructor joins this thread first.
            connectionThreads.emplace_back([this, fd] {
                serve(fd);
                // Closed here (the descriptor stays listed until the end): the client sees the close.
                ::shutdown(fd, SHUT_RDWR);
            });
        }
    }
};

FakeHelperDaemon::FakeHelperDaemon(const QString& socketPath, Answer answer, Check check)
    : m_state(std::make_shared<State>())
{
    m_state->answer = std::move(answer);
    m_state->check = std::move(check);
    const QByteArray path = encodeFileName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address needs a trailing zero byte, so a path of sizeof sun_path bytes or more is
    // rejected.
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long");
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ::unlink(path.constData());
    m_state->listening = UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    int stop[2];
    if (!m_state->listening.valid()
        || ::bind(m_state->listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_state->listening.get(), 16) != 0 || ::pipe2(stop, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on " + path.toStdString());
    m_state->stopRead = UniqueFd(stop[0]);
    m_state->stopWrite = UniqueFd(stop[1]);
    m_state->acceptor = std::thread([state = m_state.get()] { state->acceptLoop(); });
}

FakeHelperDaemon::~FakeHelperDaemon()
{
    // One byte on the pipe wakes the acceptor's poll; the write's result is ignored.
    [[maybe_unused]] const ssize_t written = ::write(m_state->stopWrite.get(), "x", 1);
    // Joining the acceptor first means no connection thread is added after the list is swapped
    // out.
    m_state->acceptor.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(m_state->lock);
        // Wakes connection threads that wait for a request which will never come.
        for (const UniqueFd& fd : m_state->openConnections)
            ::shutdown(fd.get(), SHUT_RDWR);
        // Joined outside the lock, because connection threads take the same lock to record
        // requests.
        threads.swap(m_state->connectionThreads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

FakeHelperDaemon::Check FakeHelperDaemon::passwordCheck(std::string password)
{
    // A cancelled or wrong answer fails with the authentication-failed text; only an exact match
    // passes.
    return [password = std::move(password)](const Ask& ask) {
        const std::optional<protocol::Answer> answer = ask({protocol::PromptStyle::hiddenQuestion, "Password: "});
        if (answer && answer->text == password)
            return protocol::Reply{true, std::nullopt};
        return protocol::Reply{false, std::string(protocol::authenticationFailedText)};
    };
}

std::vector<protocol::Request> FakeHelperDaemon::requests() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->requests;
}

int FakeHelperDaemon::connections() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->accepted;
}

} // namespace sw::test
