#pragma once

// The request/reply protocol between Sweepwright and its privileged helper SweepwrightHelper, and
// the few socket calls both sides use to move its records. Header-only and free of Qt so that the
// root daemon and the application include the very same definitions.
//
// Transport: a Unix-domain SOCK_SEQPACKET connection; every send is one record and the kernel
// keeps record boundaries, so no outer framing is needed.
//
// Records (all integers big-endian, every record at most maxRecordSize bytes):
//
//   string   := u32 length | length bytes            (bytes, not text: NUL and any byte allowed)
//   request  := u8 0x51 | string name | u8 count | count x string
//   reply    := u8 0x52 | i8 success (1 or 0) | u8 present (1 or 0) | [string message]
//   prompt   := u8 0x50 | u8 style (0 to 3) | string text
//   answer   := u8 0x41 | u8 present (1 or 0) | [string text]
//
// A request names one of the messages in messageTable and carries exactly its number of
// arguments.

// The proof of presence. The daemon serves a caller other than root only while that connection
// holds a live proof that the person is there; a request without one is answered with
// (false, authenticationRequiredText). The application then sends the authenticate request, and
// the daemon runs its own check (PAM, for the connected user) and relays that check's
// conversation over the connection: each message of the check comes as a prompt record; a
// question (styles hiddenQuestion and visibleQuestion) is answered with exactly one answer record
// (absent: the user cancelled), a notice (information, error) with nothing. The conversation ends
// with the authenticate request's reply: success, or (false, authenticationFailedText). A reply's message is either absent (present = 0) or a string, which may be empty:
// absent and empty are different values. Anything else - an unknown name, a wrong count, a length
// running past the record, bytes left over, a flag other than 0 or 1, a record over the cap - is
// malformed, and a receiver that meets malformed input closes the connection without replying.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sw::helper::protocol {

// The daemon's service name; the systemd units carry it as their unit name.
inline constexpr std::string_view serviceName = "dev.kestrelhollows.Sweepwright.helper";
// Where the socket unit listens.
inline constexpr std::string_view defaultSocketPath = "/run/dev.kestrelhollows.Sweepwright.helper.sock";

// The largest record either side sends or accepts, in bytes.
inline constexpr std::size_t maxRecordSize = 64 * 1024;

inline constexpr std::uint8_t requestTag = 0x51;
inline constexpr std::uint8_t replyTag = 0x52;

// The refusal every path check answers with.
inline constexpr std::string_view pathNotAllowedText = "Path is not allowed.";
// The reply to a request that needs a proof of presence the connection does not hold.
inline constexpr std::string_view authenticationRequiredText = "Authentication required.";
// The reply to an authenticate request whose check did not succeed.
inline constexpr std::string_view authenticationFailedText = "Authentication failed.";
// The reply to a request on a proof whose process is being traced or may be read by other
// programs of its user; the proof is gone.
inline constexpr std::string_view callerExposedText =
    "The calling program is being traced or other programs may read its memory; nothing was done.";

inline constexpr std::uint8_t promptTag = 0x50;
inline constexpr std::uint8_t answerTag = 0x41;

enum class Message : std::uint8_t { removePath, movePath, eraseDiagnosticLogs, authenticate };

struct MessageEntry {
    Message message;
    std::string_view name;
    std::size_t argumentCount;
};

// The closed list of requests. Both sides match on these names.
inline constexpr std::array<MessageEntry, 4> messageTable{{
    {Message::removePath, "removePath:withReply:", 1},
    {Message::movePath, "movePath:to:withReply:", 2},
    {Message::eraseDiagnosticLogs, "eraseDiagnosticLogsWithReply:", 0},
    {Message::authenticate, "authenticateWithReply:", 0},
}};

inline const MessageEntry* findMessage(std::string_view name)
{
    for (const MessageEntry& entry : messageTable) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

inline const MessageEntry& entryOf(Message message)
{
    for (const MessageEntry& entry : messageTable) {
        if (entry.message == message)
            return entry;
    }
    return messageTable[0]; // unreachable: every Message has a row
}

struct Request {
    Message message = Message::removePath;
    std::vector<std::string> arguments;

    bool operator==(const Request&) const = default;
};

struct Reply {
    bool success = false;
    std::optional<std::string> message; // absent is not the same as empty

    bool operator==(const Reply&) const = default;
};

// The mark of a shortened text: "…".
inline constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// Where the UTF-8 character that holds byte `at` of `text` begins (a continuation byte belongs to
// the character before it); text.size() from the end on.
inline std::size_t characterStart(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return text.size();
    while (at > 0 && (std::uint8_t(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// `text` when it has at most `limit` bytes; otherwise as much of its beginning as fits before
// "…" (without it when not even that fits), cut between characters.
inline std::string shortenedText(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    if (limit < ellipsis.size())
        return std::string(text.substr(0, characterStart(text, limit)));
    return std::string(text.substr(0, characterStart(text, limit - ellipsis.size()))) + std::string(ellipsis);
}

// The longest message a reply's record holds: the cap less the tag, the two flags and the length.
inline constexpr std::size_t maxReplyMessageSize = maxRecordSize - 7;

// `reply` with its message shortened (see shortenedText()) to what a reply's record holds, so that
// every request gets its reply however long the text it would quote.
inline Reply fittedReply(Reply reply)
{
    if (reply.message && reply.message->size() > maxReplyMessageSize)
        reply.message = shortenedText(*reply.message, maxReplyMessageSize);
    return reply;
}

inline Request removePathRequest(std::string path)
{
    return Request{Message::removePath, {std::move(path)}};
}

inline Request movePathRequest(std::string source, std::string destination)
{
    return Request{Message::movePath, {std::move(source), std::move(destination)}};
}

inline Request eraseDiagnosticLogsRequest()
{
    return Request{Message::eraseDiagnosticLogs, {}};
}

inline Request authenticateRequest()
{
    return Request{Message::authenticate, {}};
}

// What a message of the check's conversation is.
enum class PromptStyle : std::uint8_t { hiddenQuestion, visibleQuestion, error, information };

// One message of the check's conversation, from the daemon.
struct Prompt {
    PromptStyle style = PromptStyle::hiddenQuestion;
    std::string text;

    bool expectsAnswer() const { return style == PromptStyle::hiddenQuestion || style == PromptStyle::visibleQuestion; }
    bool operator==(const Prompt&) const = default;
};

// The application's answer to a question; absent: the user cancelled. A view, never a copy: it
// names the bytes of the buffer the text was typed into (when encoding) or of the received
// record (when decoding), so that the owner of that one buffer can wipe it.
struct Answer {
    std::optional<std::string_view> text;

    bool operator==(const Answer&) const = default;
};

namespace detail {

class Writer {
public:
    Writer() = default;
    // Room for `expected` bytes at once, so that the record is never moved while it grows.
    explicit Writer(std::size_t expected) { m_bytes.reserve(expected); }

    void byte(std::uint8_t value) { m_bytes.push_back(char(value)); }
    void u32(std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            byte(std::uint8_t(value >> shift));
    }
    void string(std::string_view text)
    {
        u32(std::uint32_t(text.size()));
        m_bytes.append(text);
    }
    // The record, or nothing when it grew past the cap.
    std::optional<std::string> finish()
    {
        if (m_bytes.size() > maxRecordSize)
            return std::nullopt;
        return std::move(m_bytes);
    }

private:
    std::string m_bytes;
};

// Reads fields from a record; every getter checks what is left before it takes anything.
class Reader {
public:
    explicit Reader(std::string_view record) : m_rest(record) {}

    bool byte(std::uint8_t& value)
    {
        if (m_rest.empty())
            return false;
        value = std::uint8_t(m_rest.front());
        m_rest.remove_prefix(1);
        return true;
    }
    bool flag(bool& value)
    {
        std::uint8_t raw = 0;
        if (!byte(raw) || raw > 1)
            return false;
        value = raw == 1;
        return true;
    }
    bool u32(std::uint32_t& value)
    {
        if (m_rest.size() < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | std::uint8_t(m_rest[std::size_t(i)]);
        m_rest.remove_prefix(4);
        return true;
    }
    bool string(std::string_view& text)
    {
        std::uint32_t length = 0;
        if (!u32(length) || length > m_rest.size())
            return false;
        text = m_rest.substr(0, length);
        m_rest.remove_prefix(length);
        return true;
    }
    bool atEnd() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

} // namespace detail

// The record of a request, or nothing when the argument count does not fit the message or the
// record would exceed the cap.
inline std::optional<std::string> encodeRequest(const Request& request)
{
    const MessageEntry& entry = entryOf(request.message);
    if (request.arguments.size() != entry.argumentCount)
        return std::nullopt;
    std::size_t total = 1 + 4 + entry.name.size() + 1;
    for (const std::string& argument : request.arguments) {
        total += 4 + argument.size();
        if (total > maxRecordSize)
            return std::nullopt;
    }
    detail::Writer writer;
    writer.byte(requestTag);
    writer.string(entry.name);
    writer.byte(std::uint8_t(request.arguments.size()));
    for (const std::string& argument : request.arguments)
        writer.string(argument);
    return writer.finish();
}

// The request in a record, or nothing when the record is malformed. The name is looked up
// before any argument is read.
inline std::optional<Request> decodeRequest(std::string_view record)
{
    if (record.size() > maxRecordSize)
        return std::nullopt;
    detail::Reader reader(record);
    std::uint8_t tag = 0;
    std::string_view name;
    if (!reader.byte(tag) || tag != requestTag || !reader.string(name))
        return std::nullopt;
    const MessageEntry* entry = findMessage(name);
    std::uint8_t count = 0;
    if (entry == nullptr || !reader.byte(count) || count != entry->argumentCount)
        return std::nullopt;
    Request request{entry->message, {}};
    request.arguments.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        std::string_view argument;
        if (!reader.string(argument))
            return std::nullopt;
        request.arguments.emplace_back(argument);
    }
    if (!reader.atEnd())
        return std::nullopt;
    return request;
}

// The record of a reply, or nothing when its message would exceed the cap.
inline std::optional<std::string> encodeReply(const Reply& reply)
{
    if (reply.message && reply.message->size() > maxRecordSize)
        return std::nullopt;
    detail::Writer writer;
    writer.byte(replyTag);
    writer.byte(reply.success ? 1 : 0);
    writer.byte(reply.message ? 1 : 0);
    if (reply.message)
        writer.string(*reply.message);
    return writer.finish();
}

inline std::optional<Reply> decodeReply(std::string_view record)
{
    if (record.size() > maxRecordSize)
        return std::nullopt;
    detail::Reader reader(record);
    std::uint8_t tag = 0;
    Reply reply;
    bool present = false;
    if (!reader.byte(tag) || tag != replyTag || !reader.flag(reply.success) || !reader.flag(present))
        return std::nullopt;
    if (present) {
        std::string_view message;
        if (!reader.string(message))
            return std::nullopt;
        reply.message = std::string(message);
    }
    if (!reader.atEnd())
        return std::nullopt;
    return reply;
}

inline std::optional<std::string> encodePrompt(const Prompt& prompt)
{
    if (std::uint8_t(prompt.style) > std::uint8_t(PromptStyle::information) || prompt.text.size() > maxRecordSize)
        return std::nullopt;
    detail::Writer writer;
    writer.byte(promptTag);
    writer.byte(std::uint8_t(prompt.style));
    writer.string(prompt.text);
    return writer.finish();
}

inline std::optional<Prompt> decodePrompt(std::string_view record)
{
    if (record.size() > maxRecordSize)
        return std::nullopt;
    detail::Reader reader(record);
    std::uint8_t tag = 0;
    std::uint8_t style = 0;
    std::string_view text;
    if (!reader.byte(tag) || tag != promptTag || !reader.byte(style)
        || style > std::uint8_t(PromptStyle::information) || !reader.string(text) || !reader.atEnd())
        return std::nullopt;
    return Prompt{PromptStyle(style), std::string(text)};
}

inline std::optional<std::string> encodeAnswer(const Answer& answer)
{
    if (answer.text && answer.text->size() > maxRecordSize)
        return std::nullopt;
    // All the room at once and never less than a short string holds in place: the record then
    // lives in one heap block that moves by pointer and that the caller wipes.
    constexpr std::size_t shortStringRoom = 64;
    detail::Writer writer(std::max<std::size_t>(6 + (answer.text ? answer.text->size() : 0), shortStringRoom));
    writer.byte(answerTag);
    writer.byte(answer.text ? 1 : 0);
    if (answer.text)
        writer.string(*answer.text);
    return writer.finish();
}

// The answer in `record`; its text is a view into `record`.
inline std::optional<Answer> decodeAnswer(std::string_view record)
{
    if (record.size() > maxRecordSize)
        return std::nullopt;
    detail::Reader reader(record);
    std::uint8_t tag = 0;
    bool present = false;
    if (!reader.byte(tag) || tag != answerTag || !reader.flag(present))
        return std::nullopt;
    Answer answer;
    if (present) {
        std::string_view text;
        if (!reader.string(text))
            return std::nullopt;
        answer.text = text;
    }
    if (!reader.atEnd())
        return std::nullopt;
    return answer;
}

// ---- Transport -------------------------------------------------------------------------------

enum class ReceiveResult {
    record,    // one whole record was read
    closed,    // the peer closed or reset the connection
    malformed, // the record was larger than the cap; the caller closes the connection
    timedOut,  // nothing arrived in time
    failed,    // another socket error (errno is set)
};

// Connects to the helper's socket; a close-on-exec descriptor, or -1 with errno set.
inline int connectToHelper(std::string_view socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path
        || socketPath.find('\0') != std::string_view::npos) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Sends one record; false when the peer is gone or the record is over the cap.
inline bool sendRecord(int fd, std::string_view record)
{
    if (record.empty() || record.size() > maxRecordSize) {
        errno = EMSGSIZE;
        return false;
    }
    for (;;) {
        const ssize_t sent = ::send(fd, record.data(), record.size(), MSG_NOSIGNAL);
        if (sent >= 0)
            return std::size_t(sent) == record.size();
        if (errno != EINTR)
            return false;
    }
}

// Waits until one of the `count` descriptors of `waiting` is ready, as poll() tells it in their
// revents; a timeout below zero waits without limit, and an interrupted wait goes on. Nothing when
// one is ready, else timedOut, or failed with errno set.
inline std::optional<ReceiveResult> waitUntilReady(pollfd* waiting, nfds_t count, int timeoutMilliseconds)
{
    for (;;) {
        const int ready = ::poll(waiting, count, timeoutMilliseconds < 0 ? -1 : timeoutMilliseconds);
        if (ready > 0)
            return std::nullopt;
        if (ready == 0)
            return ReceiveResult::timedOut;
        if (errno != EINTR)
            return ReceiveResult::failed;
    }
}

// Receives one record into `record`. A timeout below zero waits without limit.
inline ReceiveResult receiveRecord(int fd, std::string& record, int timeoutMilliseconds = -1)
{
    if (timeoutMilliseconds >= 0) {
        pollfd waiting{fd, POLLIN, 0};
        if (const std::optional<ReceiveResult> notReady = waitUntilReady(&waiting, 1, timeoutMilliseconds))
            return *notReady;
    }
    record.resize(maxRecordSize);
    for (;;) {
        // MSG_TRUNC makes the call return the record's real length even when it did not fit.
        const ssize_t length = ::recv(fd, record.data(), record.size(), MSG_TRUNC);
        if (length > 0 && std::size_t(length) <= maxRecordSize) {
            record.resize(std::size_t(length));
            return ReceiveResult::record;
        }
        record.clear();
        if (length > 0)
            return ReceiveResult::malformed;
        if (length == 0 || errno == ECONNRESET)
            return ReceiveResult::closed;
        if (errno != EINTR)
            return ReceiveResult::failed;
        record.resize(maxRecordSize);
    }
}

// True when the process at the other end of `fd` runs as root; the application talks only to
// such a server.
inline bool peerIsRoot(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return length == sizeof credentials && credentials.uid == 0;
}

// Sends a request and waits for its one reply. Nothing comes back when the request cannot be
// encoded, the connection fails or closes, the time runs out or the reply is malformed.
inline std::optional<Reply> call(int fd, const Request& request, int timeoutMilliseconds = -1)
{
    const std::optional<std::string> record = encodeRequest(request);
    if (!record || !sendRecord(fd, *record))
        return std::nullopt;
    std::string answer;
    if (receiveRecord(fd, answer, timeoutMilliseconds) != ReceiveResult::record)
        return std::nullopt;
    return decodeReply(answer);
}

} // namespace sw::helper::protocol
