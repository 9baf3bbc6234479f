#include "helper/HelperListener.h"

#include "helper/HelperService.h"
#include "helper/PeerVerifier.h"
#include "helper/protocol/HelperProtocol.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace sw::helper {

namespace {

constexpr int activatedSocketFd = 3;
constexpr int listenBacklog = 64;

std::optional<long> parseLong(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    long value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

int socketOption(int fd, int option)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0)
        return -1;
    return value;
}

// Waits a little after a failed accept that would fail again at once (out of descriptors or
// memory), so that the loop does not spin.
void pauseAfterResourceError()
{
    const timespec pause{0, 50 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

} // namespace

std::optional<SysResult<Fd>> takeActivatedSocket()
{
    const std::optional<long> listenPid = parseLong(::getenv("LISTEN_PID"));
    const std::optional<long> listenFds = parseLong(::getenv("LISTEN_FDS"));
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!listenPid || !listenFds || *listenPid != ::getpid() || *listenFds < 1)
        return std::nullopt;
    const int fd = activatedSocketFd;
    if (socketOption(fd, SO_DOMAIN) != AF_UNIX || socketOption(fd, SO_TYPE) != SOCK_SEQPACKET
        || socketOption(fd, SO_ACCEPTCONN) != 1)
        return SysResult<Fd>(SysError{"getsockopt", ENOTSOCK});
    // Nothing the daemon starts (the log tool) may inherit it.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return SysResult<Fd>(Fd(fd));
}

SysResult<Fd> bindListeningSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return SysError{"bind", ENAMETOOLONG};
    std::memcpy(address.sun_path, path.data(), path.size());

    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            return SysError{"bind", EEXIST};
        if (::unlink(path.c_str()) != 0)
            return lastError("unlink");
    }
    Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return lastError("socket");
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return lastError("bind");
    if (::chmod(path.c_str(), 0666) != 0)
        return lastError("chmod");
    if (::listen(fd.get(), listenBacklog) != 0)
        return lastError("listen");
    return fd;
}

HelperListener::HelperListener(Fd listening, const HelperService& service, ClientRequirement requirement)
    : m_listening(std::move(listening)), m_service(service), m_requirement(std::move(requirement))
{
}

SysStatus HelperListener::run()
{
    for (;;) {
        Fd connection(::accept4(m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED || error == EPROTO)
                continue;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                pauseAfterResourceError();
                continue;
            }
            return SysError{"accept4", error};
        }
        if (m_active.fetch_add(1) >= maxConnections) {
            m_active.fetch_sub(1);
            continue; // closes the connection
        }
        try {
            std::thread([this, accepted = std::move(connection)]() mutable {
                serve(std::move(accepted));
                m_active.fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            m_active.fetch_sub(1); // the connection closed with the lambda that never ran
            pauseAfterResourceError();
        }
    }
}

void HelperListener::serve(Fd connection) const
{
    if (!isValidClient(connection.get(), m_requirement).accepted)
        return;
    std::string record;
    for (;;) {
        if (protocol::receiveRecord(connection.get(), record) != protocol::ReceiveResult::record)
            return;
        const std::optional<protocol::Request> request = protocol::decodeRequest(record);
        if (!request)
            return;
        const std::optional<std::string> reply = protocol::encodeReply(m_service.handle(*request));
        if (!reply || !protocol::sendRecord(connection.get(), *reply))
            return;
    }
}

} // namespace sw::helper
