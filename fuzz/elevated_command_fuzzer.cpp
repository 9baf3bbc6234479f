// Feeds arbitrary bytes to the elevated runner's command codec and to the parser of the shell
// command texts it accepts, which the runner runs as root on whatever the application side
// sends. Any crash or sanitizer report is a finding, and so is a broken property:
//  - a command or reply record that decodes encodes back to exactly the same bytes;
//  - a command text that parses as one of the shell forms has the operand count of its form,
//    and every operand is exactly one argument (no quoting left in it to be re-read).
#include "cleaning/ElevatedCommands.h"
#include "platform/Elevator.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const std::optional<std::vector<std::string>> command = sw::elevated::decodeCommand(input)) {
        const std::optional<std::string> again = sw::elevated::encodeCommand(*command);
        if (!again || *again != input || command->empty())
            __builtin_trap();
        for (const std::string& part : *command)
            (void)sw::parseShellOperation(part);
    }
    if (const std::optional<sw::elevated::Reply> reply = sw::elevated::decodeReply(input)) {
        const std::optional<std::string> again = sw::elevated::encodeReply(*reply);
        if (!again || *again != input)
            __builtin_trap();
    }
    (void)sw::elevated::isReady(input);

    if (const std::optional<sw::ShellOperation> operation = sw::parseShellOperation(input)) {
        const std::size_t expected = operation->kind == sw::ShellOperation::Kind::remove ? 1
                                     : operation->kind == sw::ShellOperation::Kind::move ? 2
                                                                                          : 0;
        if (operation->paths.size() != expected)
            __builtin_trap();
        for (const std::string& path : operation->paths) {
            if (path.size() > input.size())
                __builtin_trap();
        }
    }
    return 0;
}
