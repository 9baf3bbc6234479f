// A stand-in for the application in the helper daemon's tests: it connects to the daemon's socket
// and relays records between its standard streams and the socket, so that the daemon checks the
// identity of this small program while the test decides what it sends.
//
//   helper_test_client SOCKET [COUNT]   relay (below); COUNT connections are opened, records
//                                       go over the first
//   helper_test_client --marker         prints the patch area that tests alter to "change" the
//                                       program
//
// Standard input:  frames of u32 length (big-endian) + one record, sent as is. A frame header of
//                  0xFFFFFFFF (no record) asks how many of the connections the daemon has closed;
//                  0xFFFFFFFE (no record) waits for the next record without sending one;
//                  0xFFFFFFFD followed by a frame sends that frame's record again and again
//                  without reading a reply, until the daemon takes no more for two seconds, then
//                  waits up to a minute for the daemon to close the connection ('C', else 'T').
//                  Other processes than this one on the first connection:
//                  0xFFFFFFFC followed by a frame sends its record from a forked child over the
//                  inherited descriptor; 0xFFFFFFFB followed by a frame sends it from a program
//                  this one forks and executes (itself, "--send-on FD HEX"), which inherits the
//                  descriptor; 0xFFFFFFFA followed by a frame holding a socket path hands the
//                  descriptor (SCM_RIGHTS) to the process listening there ('D' done, 'E' not).
//                  This process itself: 0xFFFFFFF9 makes it dumpable and lets any process of
//                  its user attach, 0xFFFFFFF7 non-dumpable again ('D' or 'E'); 0xFFFFFFF8 asks
//                  the first connection's descriptor number ('P' + u32).
// Standard output: for each frame, 'R' + u32 length + the reply record; or 'C' when the daemon
//                  closed the connection; or 'E' on another socket error; for a question,
//                  'P' + u32 count. Before the first frame: 'K' once every connection is made,
//                  'F' when one failed.
//
// Like the application, it makes itself non-dumpable before any library's start-up code runs.
//
// It also plays the processes that get hold of another one's connection, with the same relay on
// the connection they got (instead of SOCKET [COUNT]):
//   helper_test_client --take PID FD    copies descriptor FD of process PID (pidfd_getfd)
//   helper_test_client --receive PATH   listens at PATH (mode 0777) and, at the first frame,
//                                       takes the descriptor a process sends there (SCM_RIGHTS)

#include "base/ProcessProtection.h"
#include "helper/protocol/HelperProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

SW_NON_DUMPABLE_BEFORE_LIBRARIES

namespace {

// Bytes the tests look for in this executable and alter after it was signed.
const char patchArea[] = "SWEEPWRIGHT-TEST-CLIENT-PATCH-AREA";

bool readExactly(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

bool writeAll(std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(1, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(std::size_t(written));
    }
    return true;
}

std::string lengthPrefix(std::size_t length)
{
    std::string prefix;
    for (int shift = 24; shift >= 0; shift -= 8)
        prefix += char(std::uint8_t(length >> shift));
    return prefix;
}

// True when the daemon closed `fd` (nothing more will come on it).
bool closedByPeer(int fd)
{
    char byte = 0;
    ssize_t got = -1;
    do
        got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

constexpr std::uint32_t questionHeader = 0xFFFFFFFFu;
constexpr std::uint32_t receiveHeader = 0xFFFFFFFEu;
constexpr std::uint32_t floodHeader = 0xFFFFFFFDu;
constexpr std::uint32_t forkedSendHeader = 0xFFFFFFFCu;
constexpr std::uint32_t executedSendHeader = 0xFFFFFFFBu;
constexpr std::uint32_t handOverHeader = 0xFFFFFFFAu;
constexpr std::uint32_t dumpableHeader = 0xFFFFFFF9u;
constexpr std::uint32_t descriptorHeader = 0xFFFFFFF8u;
constexpr std::uint32_t nonDumpableHeader = 0xFFFFFFF7u;

// Reads a frame (u32 length + record) from standard input.
bool readFrame(std::string& record)
{
    char header[4];
    if (!readExactly(0, header, sizeof header))
        return false;
    std::uint32_t length = 0;
    for (const char byte : header)
        length = (length << 8) | std::uint8_t(byte);
    record.resize(length);
    return readExactly(0, record.data(), length);
}

// Sends `record` on `fd` as one record; false when that failed otherwise than by a daemon that
// already closed the connection (the reply then tells the closing).
bool sendRecord(int fd, const std::string& record)
{
    ssize_t sent = -1;
    do
        sent = ::send(fd, record.data(), record.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent >= 0 || errno == EPIPE || errno == ECONNRESET;
}

// Receives one reply on `fd` and writes it as a frame: "R" and the reply, "C" for a closed
// connection, "E" for anything else. What it received; `failed` also when the frame could not be
// written.
sw::helper::protocol::ReceiveResult reportReply(int fd)
{
    using sw::helper::protocol::ReceiveResult;
    std::string reply;
    const ReceiveResult received = sw::helper::protocol::receiveRecord(fd, reply);
    switch (received) {
    case ReceiveResult::record:
        return writeAll("R" + lengthPrefix(reply.size()) + reply) ? received : ReceiveResult::failed;
    case ReceiveResult::closed:
        return writeAll("C") ? received : ReceiveResult::failed;
    default:
        writeAll("E");
        return received;
    }
}

// Sends `record` on `fd` and writes what came back, as for a frame.
int sendAndReport(int fd, const std::string& record)
{
    if (!sendRecord(fd, record)) {
        writeAll("E");
        return 1;
    }
    const sw::helper::protocol::ReceiveResult received = reportReply(fd);
    return received == sw::helper::protocol::ReceiveResult::record
            || received == sw::helper::protocol::ReceiveResult::closed
        ? 0
        : 1;
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        hex += digits[std::uint8_t(byte) >> 4];
        hex += digits[std::uint8_t(byte) & 15];
    }
    return hex;
}

std::string fromHex(std::string_view hex)
{
    const auto value = [](char digit) { return digit <= '9' ? digit - '0' : digit - 'a' + 10; };
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes += char(value(hex[at]) << 4 | value(hex[at + 1]));
    return bytes;
}

// Waits for a child that reports on standard output itself.
void waitForChild(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Sends `record` from a child forked now, on the descriptor it inherits; it reports.
void sendFromForkedChild(int fd, const std::string& record)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(sendAndReport(fd, record));
    if (child < 0)
        writeAll("E");
    else
        waitForChild(child);
}

// Sends `record` from this program executed anew in a child, which inherits the descriptor (as a
// descriptor open across exec, under another number); it reports.
void sendFromExecutedProgram(int fd, const std::string& record)
{
    std::string self = "/proc/self/exe";
    std::string option = "--send-on";
    std::string number = std::to_string(100);
    std::string hex = toHex(record);
    char* const argv[] = {self.data(), option.data(), number.data(), hex.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(fd, 100) != 100) // dup2 leaves close-on-exec off
            ::_exit(1);
        ::execv(self.c_str(), argv);
        ::_exit(127);
    }
    if (child < 0)
        writeAll("E");
    else
        waitForChild(child);
}

// Hands `fd` to the process listening at `path`.
bool handOver(int fd, const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    const int channel = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (channel < 0)
        return false;
    bool handed = false;
    if (::connect(channel, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        char byte = 'H';
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
        // Queued for the other side, which takes it when it accepts.
        handed = ::sendmsg(channel, &message, MSG_NOSIGNAL) == 1;
    }
    ::close(channel);
    return handed;
}

// Takes the descriptor a process sends to `listening`.
int receiveHandedOver(int listening)
{
    const int channel = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (channel < 0)
        return -1;
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    int fd = -1;
    if (::recvmsg(channel, &message, MSG_CMSG_CLOEXEC) == 1) {
        const cmsghdr* rights = CMSG_FIRSTHDR(&message);
        if (rights != nullptr && rights->cmsg_level == SOL_SOCKET && rights->cmsg_type == SCM_RIGHTS)
            std::memcpy(&fd, CMSG_DATA(rights), sizeof fd);
    }
    ::close(channel);
    return fd;
}

// Listens at `path`, open to every user.
int listenAt(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(path.c_str(), 0777) != 0 || ::listen(fd, 1) != 0)
        return -1;
    return fd;
}

// Sends `record` over `fd` until the peer stops taking records, never reading; then waits for the
// peer to hang up. True when it did.
bool floodUntilClosed(int fd, const std::string& record)
{
    const timeval patience{2, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience) != 0)
        return false;
    for (int i = 0; i < 100000; ++i) {
        const ssize_t sent = ::send(fd, record.data(), record.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno != EINTR)
            break;
    }
    pollfd waiting{fd, POLLRDHUP, 0};
    for (;;) {
        const int ready = ::poll(&waiting, 1, 60 * 1000);
        if (ready > 0)
            return (waiting.revents & (POLLHUP | POLLRDHUP)) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--marker") {
        std::puts(patchArea);
        return 0;
    }
    namespace protocol = sw::helper::protocol;
    const std::string_view mode = argc >= 2 ? std::string_view(argv[1]) : std::string_view();
    if (argc == 4 && mode == "--send-on")
        return sendAndReport(std::atoi(argv[2]), fromHex(argv[3]));
    std::vector<int> connections;
    int listening = -1; // --receive: the connection comes at the first frame
    if (argc == 4 && mode == "--take") {
        const int pidfd = int(::syscall(SYS_pidfd_open, std::atoi(argv[2]), 0));
        const int taken = pidfd < 0 ? -1 : int(::syscall(SYS_pidfd_getfd, pidfd, std::atoi(argv[3]), 0));
        if (taken < 0)
            return writeAll("F") ? 3 : 3;
        connections.push_back(taken);
    } else if (argc == 3 && mode == "--receive") {
        listening = listenAt(argv[2]);
        if (listening < 0)
            return writeAll("F") ? 3 : 3;
    } else {
        if (argc != 2 && argc != 3)
            return 64;
        const int count = argc == 3 ? std::atoi(argv[2]) : 1;
        if (count < 1)
            return 64;
        for (int i = 0; i < count; ++i) {
            const int connection = protocol::connectToHelper(argv[1]);
            if (connection < 0)
                return writeAll("F") ? 3 : 3;
            connections.push_back(connection);
        }
    }
    if (!writeAll("K"))
        return 1;
    int fd = connections.empty() ? -1 : connections.front();
    std::string record;
    for (;;) {
        char header[4];
        if (!readExactly(0, header, sizeof header))
            return 0;
        std::uint32_t length = 0;
        for (const char byte : header)
            length = (length << 8) | std::uint8_t(byte);
        if (fd < 0) {
            fd = receiveHandedOver(listening);
            if (fd < 0)
                return writeAll("E") ? 1 : 1;
            connections.push_back(fd);
        }
        if (length == forkedSendHeader || length == executedSendHeader || length == handOverHeader) {
            if (!readFrame(record))
                return 1;
            if (length == forkedSendHeader)
                sendFromForkedChild(fd, record);
            else if (length == executedSendHeader)
                sendFromExecutedProgram(fd, record);
            else if (!writeAll(handOver(fd, record) ? "D" : "E"))
                return 1;
            continue;
        }
        if (length == dumpableHeader || length == nonDumpableHeader) {
            const bool dumpable = length == dumpableHeader;
            bool done = ::prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0, 0, 0, 0) == 0;
            // Where Yama restricts who may attach, any process of the user may now (EINVAL: no Yama).
            if (dumpable && ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0) != 0 && errno != EINVAL)
                done = false;
            if (!writeAll(done ? "D" : "E"))
                return 1;
            continue;
        }
        if (length == descriptorHeader) {
            if (!writeAll("P" + lengthPrefix(std::size_t(fd))))
                return 1;
            continue;
        }
        if (length == questionHeader) {
            std::uint32_t closed = 0;
            for (const int connection : connections)
                closed += closedByPeer(connection) ? 1 : 0;
            if (!writeAll("P" + lengthPrefix(closed)))
                return 1;
            continue;
        }
        if (length == floodHeader) {
            if (!readExactly(0, header, sizeof header))
                return 1;
            length = 0;
            for (const char byte : header)
                length = (length << 8) | std::uint8_t(byte);
            record.resize(length);
            if (!readExactly(0, record.data(), length))
                return 1;
            writeAll(floodUntilClosed(fd, record) ? "C" : "T");
            return 0;
        }
        if (length != receiveHeader) {
            record.resize(length);
            if (!readExactly(0, record.data(), length))
                return 1;
            // A record over the cap is still sent: the tests check that the daemon refuses it.
            if (!sendRecord(fd, record)) {
                writeAll("E");
                return 1;
            }
        }
        switch (reportReply(fd)) {
        case protocol::ReceiveResult::record:
            break;
        case protocol::ReceiveResult::closed:
            return 0;
        default:
            return 1;
        }
    }
}
