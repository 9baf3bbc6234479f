#include "helper/HelperListener.h"

#include "helper/AdministratorGroups.h"
#include "helper/CallerProcess.h"
#include "helper/HelperService.h"
#include "helper/PeerVerifier.h"
#include "helper/protocol/HelperProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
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

// The user of the process that connected, as the kernel recorded it at connect().
std::optional<uid_t> peerUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

// Time since boot, counting time spent suspended (CLOCK_MONOTONIC stops then): a proof's age is
// measured on it, so a machine that slept for hours wakes with its proofs expired.
std::chrono::nanoseconds sinceBoot()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Waits a little after a failed accept that would fail again at once (out of descriptors or
// memory), so that the loop does not spin.
void pauseAfterResourceError()
{
    const timespec pause{0, 50 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
}

} // namespace

std::optional<SysResult<UniqueFd>> takeActivatedSocket()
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
        return SysResult<UniqueFd>(SysError{"getsockopt", ENOTSOCK});
    // Nothing the daemon starts (the log tool) may inherit it.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return SysResult<UniqueFd>(UniqueFd(fd));
}

SysResult<UniqueFd> bindListeningSocket(const std::string& path)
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
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return lastError("socket");
    // Before anyone can connect: a connection made earlier would carry records without a sender.
    if (!passCredentials(fd.get()))
        return lastError("setsockopt");
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return lastError("bind");
    if (::chmod(path.c_str(), 0666) != 0)
        return lastError("chmod");
    if (::listen(fd.get(), listenBacklog) != 0)
        return lastError("listen");
    return fd;
}

HelperListener::HelperListener(UniqueFd listening, const HelperService& service, ClientRequirement requirement,
                               ConnectionRules rules)
    : m_listening(std::move(listening)), m_service(service), m_requirement(std::move(requirement)),
      m_rules(std::move(rules)), m_failedChecks(m_rules.failures)
{
}

bool HelperListener::admit(uid_t uid)
{
    const std::lock_guard lock(m_mutex);
    int& ofUser = m_activeByUser[uid];
    if (m_active >= maxConnections || ofUser >= maxConnectionsPerUser) {
        if (ofUser == 0)
            m_activeByUser.erase(uid);
        return false;
    }
    ++m_active;
    ++ofUser;
    return true;
}

void HelperListener::release(uid_t uid)
{
    const std::lock_guard lock(m_mutex);
    --m_active;
    const auto found = m_activeByUser.find(uid);
    if (found != m_activeByUser.end() && --found->second <= 0)
        m_activeByUser.erase(found);
}

SysStatus HelperListener::run()
{
    // Every connection names the sender of each record, from its first on. A socket systemd made
    // has it from the start (the unit's PassCredentials=yes); set here too for one made elsewhere,
    // whose connections made before this line cannot name their senders and are refused.
    if (!passCredentials(m_listening.get()))
        return lastError("setsockopt");
    for (;;) {
        UniqueFd connection(::accept4(m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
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
        const auto accepted = std::chrono::steady_clock::now();
        const std::optional<uid_t> uid = peerUser(connection.get());
        if (!uid || !admit(*uid))
            continue; // closes the connection
        try {
            std::thread([this, accepted, user = *uid, connected = std::move(connection)]() mutable {
                serve(std::move(connected), user, accepted);
                release(user);
            }).detach();
        } catch (const std::system_error&) {
            release(*uid); // the connection closed with the lambda that never ran
            pauseAfterResourceError();
        }
    }
}

void HelperListener::serve(UniqueFd connection, uid_t uid, std::chrono::steady_clock::time_point accepted)
{
    if (!isAdministrator(uid, m_rules.administratorGroups))
        return;
    PeerVerdict verdict = isValidClient(connection.get(), m_requirement);
    // The user is checked again from the verifier's own reading, so both name the same caller.
    if (!verdict.accepted || verdict.uid != uid)
        return;
    // The process that connected is the only one served on the connection, and only while it lives.
    const CallerProcess caller(verdict.pid, std::move(verdict.pidfd), std::move(verdict.procFolder));
    if (!passCredentials(connection.get()))
        return;
    const auto sendLimit = std::chrono::duration_cast<std::chrono::microseconds>(m_rules.sendTimeout);
    const timeval sendTimeout{time_t(sendLimit.count() / 1000000), suseconds_t(sendLimit.count() % 1000000)};
    if (::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout) != 0)
        return;
    std::string record;
    int timeout = millisecondsUntil(accepted + m_rules.firstRecordTimeout);
    bool proven = false;
    std::chrono::nanoseconds provenAt{}; // since boot, while proven
    int failedChecks = 0;
    // How long the proof has yet to live; zero when there is none.
    const auto proofLeft = [&] {
        const std::chrono::nanoseconds left = proven ? m_rules.proofLifetime - (sinceBoot() - provenAt) : std::chrono::nanoseconds(0);
        return std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(0));
    };
    for (;;) {
        if (receiveFromCaller(connection.get(), caller, record, timeout) != protocol::ReceiveResult::record)
            return;
        const std::optional<protocol::Request> request = protocol::decodeRequest(record);
        if (!request)
            return;
        protocol::Reply reply;
        if (request->message == protocol::Message::authenticate) {
            // Asking again gives up the proof held so far: only a check that passes now proves.
            proven = false;
            const std::optional<protocol::Reply> outcome = authenticate(connection.get(), caller, uid);
            if (!outcome)
                return;
            reply = *outcome;
            proven = reply.success;
            provenAt = sinceBoot();
            failedChecks += reply.success ? 0 : 1;
        } else if (uid != 0 && proofLeft() <= std::chrono::milliseconds(0)) {
            reply = protocol::Reply{false, std::string(protocol::authenticationRequiredText)};
        } else if (uid != 0 && caller.isExposed()) {
            // Whatever reached into the process may have been acting through it: the proof is gone.
            proven = false;
            reply = protocol::Reply{false, std::string(protocol::callerExposedText)};
        } else {
            reply = m_service.handle(*request);
        }
        const std::optional<std::string> encoded = protocol::encodeReply(protocol::fittedReply(std::move(reply)));
        if (!encoded || !protocol::sendRecord(connection.get(), *encoded) || failedChecks >= failedChecksAllowed)
            return;
        // A connection holding a proof stays open while the proof lives: its person confirmed
        // the session once and is not asked again for a pause between two requests.
        timeout = int(std::max(m_rules.idleTimeout, proofLeft()).count());
    }
}

std::optional<protocol::Reply> HelperListener::authenticate(int connection, const CallerProcess& caller, uid_t uid)
{
    if (uid == 0)
        return protocol::Reply{true, std::nullopt};
    // Waits for the account's delay first, so that a caller that keeps asking, on as many
    // connections as it likes, gets no more checks (nor refusals of a locked account) than one.
    if (const std::optional<std::chrono::milliseconds> locked = m_failedChecks.begin(uid))
        return protocol::Reply{false, lockedAccountText(*locked)};
    const std::optional<std::string> user = userName(uid);
    const PresenceOutcome outcome =
        user ? checkPresenceInProcess(connection, caller, *user, m_rules.presence) : PresenceOutcome::refused;
    switch (outcome) {
    case PresenceOutcome::proven:
        m_failedChecks.passed(uid);
        return protocol::Reply{true, std::nullopt};
    case PresenceOutcome::disconnected:
        m_failedChecks.abandoned(uid);
        return std::nullopt;
    case PresenceOutcome::refused:
        break;
    }
    m_failedChecks.failed(uid);
    return protocol::Reply{false, std::string(protocol::authenticationFailedText)};
}

} // namespace sw::helper
