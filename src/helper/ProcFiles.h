#pragma once

// Reading the small text files of /proc/<pid>: what the caller check and the caller's watch both
// read of a process.

#include <array>
#include <charconv>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace sw::helper {

// The rest of the open file `fd`, read whole (at most a little over 64 KiB); nothing when it
// cannot be read.
inline std::optional<std::string> readWholeFile(int fd)
{
    std::string content;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t length = ::read(fd, buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            return std::nullopt;
        if (length == 0 || content.size() > 64 * 1024)
            return content;
        content.append(buffer.data(), std::size_t(length));
    }
}

// The decimal number `text` starts with; nothing when it starts with none.
inline std::optional<unsigned long long> parseNumber(std::string_view text)
{
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// The TracerPid of a /proc status text (0 when nothing traces the process); nothing when it is
// not there.
inline std::optional<unsigned long long> tracerIn(std::string_view status)
{
    constexpr std::string_view field = "\nTracerPid:";
    const std::size_t at = status.find(field);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view value = status.substr(at + field.size());
    const std::size_t begin = value.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return std::nullopt;
    return parseNumber(value.substr(begin));
}

} // namespace sw::helper
