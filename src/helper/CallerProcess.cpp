#include "helper/CallerProcess.h"

#include "helper/ProcFiles.h"

#include <array>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace sw::helper {

namespace {

// Closes the descriptors an SCM_RIGHTS message brought.
void closePassedDescriptors(const cmsghdr* rights)
{
    const std::size_t count = (rights->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(rights) + i * sizeof(int), sizeof fd);
        ::close(fd);
    }
}

} // namespace

CallerProcess::CallerProcess(pid_t pid, UniqueFd pidfd, UniqueFd procFolder)
    : m_pid(pid), m_pidfd(std::move(pidfd)), m_procFolder(std::move(procFolder))
{
}

bool CallerProcess::hasExited() const
{
    pollfd exit{m_pidfd.get(), POLLIN, 0};
    // Readable once the process has exited; a failed wait counts as an exit.
    return protocol::waitUntilReady(&exit, 1, 0) != protocol::ReceiveResult::timedOut;
}

bool CallerProcess::isExposed() const
{
    // Opened by name, so that the kernel looks the file up anew and gives it the owner the
    // process's dumpable state calls for now.
    const UniqueFd status(::openat(m_procFolder.get(), "status", O_RDONLY | O_CLOEXEC));
    struct stat owner {};
    if (!status.valid() || ::fstat(status.get(), &owner) != 0)
        return true;
    const std::optional<std::string> text = readWholeFile(status.get());
    if (!text)
        return true;
    const std::optional<unsigned long long> tracer = tracerIn(*text);
    return !tracer || *tracer != 0 || owner.st_uid != 0;
}

bool passCredentials(int fd)
{
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

protocol::ReceiveResult receiveFromCaller(int connection, const CallerProcess& caller, std::string& record,
                                          int timeoutMilliseconds)
{
    using protocol::ReceiveResult;
    std::array<pollfd, 2> waiting{{{connection, POLLIN, 0}, {caller.exitDescriptor(), POLLIN, 0}}};
    if (const std::optional<ReceiveResult> notReady =
            protocol::waitUntilReady(waiting.data(), waiting.size(), timeoutMilliseconds))
        return *notReady;
    if (waiting[1].revents != 0)
        return ReceiveResult::closed;

    record.resize(protocol::maxRecordSize);
    // Room for the credentials and for a few descriptors, which are closed.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(16 * sizeof(int))> control{};
    for (;;) {
        iovec data{record.data(), record.size()};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        // MSG_TRUNC makes the call return the record's real length even when it did not fit.
        const ssize_t length = ::recvmsg(connection, &message, MSG_TRUNC | MSG_CMSG_CLOEXEC);
        if (length < 0 && errno == EINTR)
            continue;
        std::optional<pid_t> sender;
        bool carriedDescriptors = false;
        if (length >= 0) {
            for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
                if (part->cmsg_level != SOL_SOCKET)
                    continue;
                if (part->cmsg_type == SCM_RIGHTS) {
                    closePassedDescriptors(part);
                    carriedDescriptors = true;
                } else if (part->cmsg_type == SCM_CREDENTIALS && part->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                    ucred credentials{};
                    std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
                    sender = credentials.pid;
                }
            }
        }
        if (length == 0 || (length < 0 && errno == ECONNRESET)) {
            record.clear();
            return ReceiveResult::closed;
        }
        if (length < 0) {
            record.clear();
            return ReceiveResult::failed;
        }
        if (std::size_t(length) > protocol::maxRecordSize || carriedDescriptors || (message.msg_flags & MSG_CTRUNC) != 0
            || !sender || *sender != caller.pid()) {
            record.clear();
            return ReceiveResult::malformed;
        }
        // The pid named the caller when the record was sent; that it has not exited since means it
        // was the caller and no other process that got its pid afterwards.
        if (caller.hasExited()) {
            record.clear();
            return ReceiveResult::closed;
        }
        record.resize(std::size_t(length));
        return ReceiveResult::record;
    }
}

} // namespace sw::helper
