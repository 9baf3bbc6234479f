// Feeds arbitrary bytes, as a stream of records, through a connected SOCK_SEQPACKET socket pair
// into the very function the root daemon reads its connections with (protocol::receiveRecord),
// and decodes what it returns as the daemon does (as a request, or as an answer of its password
// check). Any crash or sanitizer report is a finding, and
// so is a broken property:
//  - each record up to the size cap arrives whole and alone, byte for byte;
//  - a record over the cap is reported as malformed and leaves nothing behind in the buffer;
//  - a closed peer is reported as closed, and nothing waiting as a timeout.
//
// Input: repeated [u8 shape | u16 length | length bytes]. The shape's low bit stretches the
// record past the cap (by `length` bytes of padding), so that oversized records are fuzzed too.
#include "helper/protocol/HelperProtocol.h"
#include "helper/SystemCall.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/socket.h>

namespace protocol = sw::helper::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    sw::UniqueFd sender(ends[0]);
    sw::UniqueFd receiver(ends[1]);
    int buffer = 1 << 20;
    ::setsockopt(sender.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string record;
    while (input.size() >= 3) {
        const std::uint8_t shape = std::uint8_t(input[0]);
        std::size_t length = (std::size_t(std::uint8_t(input[1])) << 8) | std::uint8_t(input[2]);
        input.remove_prefix(3);
        length = std::min(length, input.size());
        std::string sent(input.substr(0, length));
        input.remove_prefix(length);
        if ((shape & 1) != 0)
            sent = std::string(protocol::maxRecordSize + 1 - std::min<std::size_t>(sent.size(), 1), '\x51') + sent;
        if (sent.empty())
            continue; // a zero-length send is no record on this transport
        if (::send(sender.get(), sent.data(), sent.size(), MSG_NOSIGNAL) != ssize_t(sent.size()))
            return 0;

        const protocol::ReceiveResult result = protocol::receiveRecord(receiver.get(), record, 0);
        if (sent.size() <= protocol::maxRecordSize) {
            if (result != protocol::ReceiveResult::record || record != sent)
                __builtin_trap();
            if (const std::optional<protocol::Request> request = protocol::decodeRequest(record)) {
                if (protocol::encodeRequest(*request) != record)
                    __builtin_trap();
            }
            // What the daemon reads while its password check waits for an answer.
            if (const std::optional<protocol::Answer> answer = protocol::decodeAnswer(record)) {
                if (protocol::encodeAnswer(*answer) != record)
                    __builtin_trap();
            }
        } else if (result != protocol::ReceiveResult::malformed || !record.empty()) {
            __builtin_trap();
        }
        // Each record was read alone: nothing is left waiting.
        if (protocol::receiveRecord(receiver.get(), record, 0) != protocol::ReceiveResult::timedOut)
            __builtin_trap();
    }
    sender.reset();
    if (protocol::receiveRecord(receiver.get(), record, 0) != protocol::ReceiveResult::closed)
        __builtin_trap();
    return 0;
}
