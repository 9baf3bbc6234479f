// Feeds arbitrary bytes to the helper protocol's decoders, which the root daemon runs on whatever
// a connecting process sends, and to the pure path and text functions the daemon applies to the
// decoded strings. Any crash or sanitizer report is a finding, and so is a broken property:
//  - a record that decodes encodes back to exactly the same bytes (one form per value);
//  - standardizing a path twice changes nothing, and the result is absolute;
//  - the allow test refuses anything not absolute or with a NUL byte;
//  - the lossy UTF-8 decoding yields text that decodes to itself, and trimming keeps it valid;
//  - shortening a text or quoting a path stays within its bound and keeps valid text valid.
#include "helper/PathPolicy.h"
#include "helper/PathText.h"
#include "helper/ProcessRunner.h"
#include "helper/protocol/HelperProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

namespace protocol = sw::helper::protocol;

void checkPath(const std::string& path)
{
    static const sw::helper::PathPolicy policy(std::string("/Applications/Sweepwright.app"));
    const bool allowed = policy.isPathAllowed(path);
    if (allowed && (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos))
        __builtin_trap();
    if (!path.empty() && path.front() == '/') {
        const std::string once = sw::helper::standardizePath(path);
        if (once.empty() || once.front() != '/' || sw::helper::standardizePath(once) != once)
            __builtin_trap();
        (void)policy.isPathAllowed(once);
        (void)sw::helper::isTrashDestination(once);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const std::optional<protocol::Request> request = protocol::decodeRequest(input)) {
        const std::optional<std::string> again = protocol::encodeRequest(*request);
        if (!again || *again != input)
            __builtin_trap();
        for (const std::string& argument : request->arguments)
            checkPath(argument);
    }
    if (const std::optional<protocol::Reply> reply = protocol::decodeReply(input)) {
        const std::optional<std::string> again = protocol::encodeReply(*reply);
        if (!again || *again != input)
            __builtin_trap();
    }
    if (const std::optional<protocol::Prompt> prompt = protocol::decodePrompt(input)) {
        const std::optional<std::string> again = protocol::encodePrompt(*prompt);
        if (!again || *again != input)
            __builtin_trap();
    }
    if (const std::optional<protocol::Answer> answer = protocol::decodeAnswer(input)) {
        const std::optional<std::string> again = protocol::encodeAnswer(*answer);
        if (!again || *again != input)
            __builtin_trap();
    }
    // A record is of one kind at most: the tags keep requests, replies and the conversation apart.
    const int kinds = int(protocol::decodeRequest(input).has_value()) + int(protocol::decodeReply(input).has_value())
                      + int(protocol::decodePrompt(input).has_value()) + int(protocol::decodeAnswer(input).has_value());
    if (kinds > 1)
        __builtin_trap();

    const std::string text = sw::helper::decodeUtf8Lossy(input);
    if (sw::helper::decodeUtf8Lossy(text) != text)
        __builtin_trap();
    const std::string trimmed = sw::helper::trimWhitespace(text);
    if (sw::helper::decodeUtf8Lossy(trimmed) != trimmed || trimmed.size() > text.size())
        __builtin_trap();
    const std::size_t limit = input.empty() ? 0 : std::size_t(std::uint8_t(input.front())) * 8;
    const std::string shortened = protocol::shortenedText(text, limit);
    if ((text.size() > limit && shortened.size() > limit) || sw::helper::decodeUtf8Lossy(shortened) != shortened)
        __builtin_trap();
    const std::string quoted = sw::helper::quotedPath(text);
    if (quoted.size() > sw::helper::maxQuotedPathSize || sw::helper::decodeUtf8Lossy(quoted) != quoted)
        __builtin_trap();
    return 0;
}
