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
// Standard output: for each frame, 'R' + u32 length + the reply record; or 'C' when the daemon
//                  closed the connection; or 'E' on another socket error; for a question,
//                  'P' + u32 count. Before the first frame: 'K' once every connection is made,
//                  'F' when one failed.

#include "helper/protocol/HelperProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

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
    if (argc != 2 && argc != 3)
        return 64;
    namespace protocol = sw::helper::protocol;
    const int count = argc == 3 ? std::atoi(argv[2]) : 1;
    if (count < 1)
        return 64;
    std::vector<int> connections;
    for (int i = 0; i < count; ++i) {
        const int connection = protocol::connectToHelper(argv[1]);
        if (connection < 0)
            return writeAll("F") ? 3 : 3;
        connections.push_back(connection);
    }
    const int fd = connections.front();
    if (!writeAll("K"))
        return 1;
    std::string record;
    for (;;) {
        char header[4];
        if (!readExactly(0, header, sizeof header))
            return 0;
        std::uint32_t length = 0;
        for (const char byte : header)
            length = (length << 8) | std::uint8_t(byte);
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
            ssize_t sent = -1;
            do
                sent = ::send(fd, record.data(), record.size(), MSG_NOSIGNAL);
            while (sent < 0 && errno == EINTR);
            if (sent < 0 && errno != EPIPE && errno != ECONNRESET)
                return writeAll("E") ? 1 : 1;
        }
        std::string reply;
        switch (protocol::receiveRecord(fd, reply)) {
        case protocol::ReceiveResult::record:
            if (!writeAll("R" + lengthPrefix(reply.size()) + reply))
                return 1;
            break;
        case protocol::ReceiveResult::closed:
            writeAll("C");
            return 0;
        default:
            writeAll("E");
            return 1;
        }
    }
}
