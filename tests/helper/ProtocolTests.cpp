// The request/reply codec shared by the application and the daemon.

#include "helper/protocol/HelperProtocol.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace sw::helper::protocol {
namespace {

// Writes the four bytes of `value` most significant first, so the tests can build records by hand;
// for example, 258 becomes the bytes 00 00 01 02.
std::string bigEndian(std::uint32_t value)
{
    std::string bytes;
    // Shifts of 24, 16, 8 and 0 take each byte in turn, and the uint8_t cast keeps only those
    // eight bits.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char(std::uint8_t(value >> shift));
    return bytes;
}

// A length-prefixed field as the records carry it: four big-endian length bytes, then the bytes
// themselves, so field("/a") is the six bytes 00 00 00 02 '/' 'a'.
std::string field(std::string_view text)
{
    return bigEndian(std::uint32_t(text.size())) + std::string(text);
}

// Paths are raw bytes: a NUL inside, bytes that are not UTF-8 and an empty path must all decode to
// an equal request.
TEST(HelperProtocol, RequestsRoundTripWithTheirBytesIntact)
{
    // The explicit length of 11 keeps the embedded NUL, which the pointer-only constructor would
    // stop at; the round trip must preserve it.
    const std::string withNul("/Users/a\0/b", 11);
    const std::string notUtf8 = "/Users/\xff\xfe";
    const std::vector<Request> requests{
        removePathRequest("/Users/tester/file"),
        removePathRequest(withNul),
        removePathRequest(notUtf8),
        removePathRequest(""),
        movePathRequest("/Users/tester/a", "/Users/tester/.Trash/a"),
        eraseDiagnosticLogsRequest(),
        authenticateRequest(),
    };
    for (const Request& request : requests) {
        const std::optional<std::string> record = encodeRequest(request);
        ASSERT_TRUE(record);
        const std::optional<Request> decoded = decodeRequest(*record);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, request);
    }
}

// A request is the request tag, the message name as a field, a one-byte argument count, then one
// field for each argument.
TEST(HelperProtocol, RequestWireFormat)
{
    const std::optional<std::string> record = encodeRequest(movePathRequest("/a", "/b"));
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, "\x51" + field("movePath:to:withReply:") + "\x02" + field("/a") + field("/b"));
    // The zero count is added as std::string(1, '\0'), because a "\0" literal read as a C string
    // would add nothing.
    EXPECT_EQ(*encodeRequest(eraseDiagnosticLogsRequest()), "\x51" + field("eraseDiagnosticLogsWithReply:") + std::string(1, '\0'));
}

// A reply carries a success byte and a present byte, and the message field follows only when the
// present byte is 1, so an absent message and an empty one encode differently.
TEST(HelperProtocol, RepliesKeepAbsentAndEmptyMessagesApart)
{
    const std::vector<Reply> replies{
        {true, std::nullopt},
        {false, std::nullopt},
        {false, std::string()},
        {false, std::string("Path is not allowed.")},
        {true, std::string("odd but representable")},
    };
    for (const Reply& reply : replies) {
        const std::optional<std::string> record = encodeReply(reply);
        ASSERT_TRUE(record);
        EXPECT_EQ(decodeReply(*record), reply);
    }
    EXPECT_EQ(*encodeReply({true, std::nullopt}), std::string("\x52\x01\x00", 3));
    EXPECT_EQ(*encodeReply({false, std::string()}), std::string("\x52\x00\x01", 3) + bigEndian(0));
    EXPECT_NE(*encodeReply({false, std::nullopt}), *encodeReply({false, std::string()}));
}

TEST(HelperProtocol, MalformedRecordsDecodeToNothing)
{
    // A removal header whose count claims one argument but which has none yet; several cases
    // append to it or cut it.
    const std::string remove = "\x51" + field("removePath:withReply:") + "\x01";
    struct Case {
        const char* what;
        std::string record;
    };
    // "too many arguments" drops the final count byte of `remove` and puts a count of 2 with two
    // fields in its place; "over the cap" makes the whole record longer than maxRecordSize.
    const std::vector<Case> requestCases{
        {"empty", ""},
        {"reply tag", "\x52" + field("removePath:withReply:") + "\x01" + field("/a")},
        {"unknown message", "\x51" + field("removeItem:") + "\x01" + field("/a")},
        {"name differs in case", "\x51" + field("RemovePath:withReply:") + "\x01" + field("/a")},
        {"too few arguments", "\x51" + field("movePath:to:withReply:") + "\x01" + field("/a")},
        {"too many arguments", remove.substr(0, remove.size() - 1) + "\x02" + field("/a") + field("/b")},
        {"argument count missing", "\x51" + field("removePath:withReply:")},
        {"length past the end", remove + bigEndian(10) + "/a"},
        {"truncated length", remove + std::string("\x00\x00", 2)},
        {"bytes left over", remove + field("/a") + "x"},
        {"name length past the end", "\x51" + bigEndian(1000) + "removePath:withReply:"},
        {"over the cap", remove + field(std::string(maxRecordSize, 'a'))},
    };
    for (const Case& c : requestCases)
        EXPECT_FALSE(decodeRequest(c.record)) << c.what;

    // Each flag byte must be 0 or 1; any other value, including 0xff, makes the reply malformed.
    const std::vector<Case> replyCases{
        {"empty", ""},
        {"request tag", std::string("\x51\x01\x00", 3)},
        {"success flag 2", std::string("\x52\x02\x00", 3)},
        {"success flag -1", std::string("\x52\xff\x00", 3)},
        {"present flag 2", std::string("\x52\x00\x02", 3)},
        {"message missing", std::string("\x52\x00\x01", 3)},
        {"message past the end", std::string("\x52\x00\x01", 3) + bigEndian(5) + "abc"},
        {"bytes left over", std::string("\x52\x01\x00", 3) + "x"},
        {"flags missing", std::string("\x52\x01", 2)},
    };
    for (const Case& c : replyCases)
        EXPECT_FALSE(decodeReply(c.record)) << c.what;
}

// The records of the password check's conversation: every style of message, and an answer that is
// absent (the person cancelled) apart from an empty one.
TEST(HelperProtocol, ConversationRecordsRoundTripAndRefuseWhatIsMalformed)
{
    // The explicit length keeps the NUL, so an answer's bytes travel as they are.
    const std::string withNul("pass\0word", 9);
    const std::vector<Prompt> prompts{
        {PromptStyle::hiddenQuestion, "Password: "},
        {PromptStyle::visibleQuestion, "Login: "},
        {PromptStyle::error, "Authentication token expired"},
        {PromptStyle::information, ""},
    };
    for (const Prompt& prompt : prompts) {
        const std::optional<std::string> record = encodePrompt(prompt);
        ASSERT_TRUE(record);
        EXPECT_EQ(decodePrompt(*record), prompt);
        EXPECT_FALSE(decodeReply(*record));
        EXPECT_FALSE(decodeRequest(*record));
    }
    // A prompt is the prompt tag, a style byte (0 for hiddenQuestion here), then the text as a
    // field.
    EXPECT_EQ(*encodePrompt({PromptStyle::hiddenQuestion, "P"}), std::string("\x50\x00", 2) + field("P"));
    // Only the two question styles expect an answer; error and information messages do not.
    EXPECT_TRUE(prompts[0].expectsAnswer() && prompts[1].expectsAnswer());
    EXPECT_FALSE(prompts[2].expectsAnswer() || prompts[3].expectsAnswer());

    // Answer{std::string_view()} is a present but empty answer, which is kept apart from the
    // absent Answer{std::nullopt}.
    for (const Answer& answer : {Answer{std::nullopt}, Answer{std::string_view()}, Answer{withNul}}) {
        const std::optional<std::string> record = encodeAnswer(answer);
        ASSERT_TRUE(record);
        EXPECT_EQ(decodeAnswer(*record), answer);
        EXPECT_FALSE(decodeRequest(*record));
    }
    // An absent answer is just the tag and a present byte of 0, with no text field after it.
    EXPECT_EQ(*encodeAnswer({std::nullopt}), std::string("\x41\x00", 2));
    EXPECT_NE(*encodeAnswer({std::nullopt}), *encodeAnswer({std::string()}));

    struct Case {
        const char* what;
        std::string record;
    };
    const std::vector<Case> promptCases{
        {"empty", ""},
        {"answer tag", std::string("\x41\x00", 2) + field("P")},
        {"style 4", std::string("\x50\x04", 2) + field("P")},
        {"text missing", std::string("\x50\x00", 2)},
        {"text past the end", std::string("\x50\x00", 2) + bigEndian(5) + "abc"},
        {"bytes left over", std::string("\x50\x00", 2) + field("P") + "x"},
        {"over the cap", std::string("\x50\x00", 2) + field(std::string(maxRecordSize, 'a'))},
    };
    for (const Case& c : promptCases)
        EXPECT_FALSE(decodePrompt(c.record)) << c.what;
    const std::vector<Case> answerCases{
        {"empty", ""},
        {"prompt tag", std::string("\x50\x00", 2)},
        {"present flag 2", std::string("\x41\x02", 2)},
        {"text missing", std::string("\x41\x01", 2)},
        {"bytes left over", std::string("\x41\x00", 2) + "x"},
        {"text past the end", std::string("\x41\x01", 2) + bigEndian(9) + "abc"},
    };
    for (const Case& c : answerCases)
        EXPECT_FALSE(decodeAnswer(c.record)) << c.what;
    // The encoders refuse what the decoders would refuse: style 7, and an answer whose field alone
    // would exceed the cap.
    EXPECT_FALSE(encodePrompt({PromptStyle(7), "P"}));
    EXPECT_FALSE(encodeAnswer({std::string(maxRecordSize, 'a')}));
}

TEST(HelperProtocol, EncodingRefusesWhatTheOtherSideWouldRefuse)
{
    // A removal needs exactly one argument and the log erasure needs none; the wrong count is
    // refused when encoding, not sent.
    EXPECT_FALSE(encodeRequest(Request{Message::removePath, {}}));
    EXPECT_FALSE(encodeRequest(Request{Message::eraseDiagnosticLogs, {"extra"}}));
    EXPECT_FALSE(encodeRequest(removePathRequest(std::string(maxRecordSize, 'a'))));
    // One tag byte, four name-length bytes, the 21-byte name, one count byte and four path-length
    // bytes make 31. A path of maxRecordSize − 31 bytes therefore yields a record of exactly
    // maxRecordSize, which shows the cap itself is allowed.
    const std::size_t overhead = 1 + 4 + std::string_view("removePath:withReply:").size() + 1 + 4;
    const std::optional<std::string> largest = encodeRequest(removePathRequest(std::string(maxRecordSize - overhead, 'a')));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size(), maxRecordSize);
    EXPECT_TRUE(decodeRequest(*largest));
    // A message of maxRecordSize bytes cannot fit once the reply header is added.
    EXPECT_FALSE(encodeReply({false, std::string(maxRecordSize, 'a')}));
}

// A reply whose text would not fit its record is shortened to fit, between characters and with
// "…" where it was cut; one that fits stays as it is, and so does an absent message.
TEST(HelperProtocol, EveryReplyIsShortenedToFitItsRecord)
{
    // A two-byte character placed so that a byte-wise cut would split it.
    const std::string eAcute = "\xC3\xA9"; // two bytes
    struct Case {
        const char* what;
        std::optional<std::string> message;
        std::optional<std::string> fitted; // nothing: unchanged
    };
    const std::string longest(maxReplyMessageSize, 'a');
    // With N = maxReplyMessageSize, an overlong message keeps N − 3 bytes plus the three-byte
    // ellipsis, N in all. In the last case "é" sits at bytes N−4 and N−3, so a cut after N−3 bytes
    // would split it; the whole character is dropped, and the result is N−4 'a's plus the
    // ellipsis, N−1 bytes.
    const std::vector<Case> cases{
        {"absent", std::nullopt, std::nullopt},
        {"empty", std::string(), std::nullopt},
        {"the longest that fits", longest, std::nullopt},
        {"one byte more", longest + "b", std::string(maxReplyMessageSize - 3, 'a') + "\xE2\x80\xA6"},
        {"the cap itself", std::string(maxRecordSize, 'a'), std::string(maxReplyMessageSize - 3, 'a') + "\xE2\x80\xA6"},
        // The cut would fall inside "é": the whole character goes.
        {"a character across the cut", std::string(maxReplyMessageSize - 4, 'a') + eAcute + "bbbb",
         std::string(maxReplyMessageSize - 4, 'a') + "\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply fitted = fittedReply(Reply{false, c.message});
        // When c.fitted is empty, the message must come back unchanged, whether absent or present.
        EXPECT_EQ(fitted.message, c.fitted ? c.fitted : c.message);
        const std::optional<std::string> record = encodeReply(fitted);
        ASSERT_TRUE(record);
        // Whatever fittedReply returns must encode within the record cap and decode back equal.
        EXPECT_LE(record->size(), maxRecordSize);
        EXPECT_EQ(decodeReply(*record), fitted);
    }
}

TEST(HelperProtocol, TransportKeepsRecordsAndRefusesOversizedOnes)
{
    int fds[2];
    // SOCK_SEQPACKET keeps message boundaries, so two sends come back as two separate records, in
    // order.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    const std::optional<std::string> first = encodeRequest(removePathRequest("/a"));
    const std::optional<std::string> second = encodeRequest(eraseDiagnosticLogsRequest());
    ASSERT_TRUE(sendRecord(fds[0], *first));
    ASSERT_TRUE(sendRecord(fds[0], *second));
    std::string record;
    ASSERT_EQ(receiveRecord(fds[1], record), ReceiveResult::record);
    EXPECT_EQ(record, *first);
    // With a record queued, a wait of 1000 returns it; with none queued, a wait of 0 reports
    // timedOut instead of blocking.
    ASSERT_EQ(receiveRecord(fds[1], record, 1000), ReceiveResult::record);
    EXPECT_EQ(record, *second);
    EXPECT_EQ(receiveRecord(fds[1], record, 0), ReceiveResult::timedOut);

    const std::string oversized(maxRecordSize + 1, 'a');
    // sendRecord refuses a record one byte over the cap, so the raw send bypasses it to show the
    // receiver reports malformed rather than handing back a cut-off record.
    EXPECT_FALSE(sendRecord(fds[0], oversized));
    ASSERT_EQ(::send(fds[0], oversized.data(), oversized.size(), 0), ssize_t(oversized.size()));
    EXPECT_EQ(receiveRecord(fds[1], record), ReceiveResult::malformed);

    ::close(fds[0]);
    // Once the peer is closed and nothing is queued, the receiver reports closed.
    EXPECT_EQ(receiveRecord(fds[1], record), ReceiveResult::closed);
    ::close(fds[1]);
}

} // namespace
} // namespace sw::helper::protocol
