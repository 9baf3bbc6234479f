#pragma once

// Path strings as the daemon compares them: bytes, "/"-separated, compared exactly.

#include <string>
#include <string_view>

namespace sw::helper {

// The standardized form of an absolute path: no "." or ".." components, no repeated or trailing
// "/". ".." takes away the component before it and stays at "/" at the top.
std::string standardizePath(std::string_view absolutePath);

// True when `path` is `anchor` or lies below it ("/a/b" below "/a", "/ab" not).
bool isSameOrBelow(std::string_view path, std::string_view anchor);

// True when `path` lies below `anchor` and is not `anchor` itself.
bool isStrictlyBelow(std::string_view path, std::string_view anchor);

// The last component of a standardized path ("" for "/").
std::string_view lastComponent(std::string_view standardized);

// The folder part of a standardized path ("/" for "/a" and for "/").
std::string_view parentPath(std::string_view standardized);

// `folder` + "/" + `name`, without doubling the "/" after the root.
std::string joinPath(std::string_view folder, std::string_view name);

// The longest path a message quotes whole, in bytes.
inline constexpr std::size_t maxQuotedPathSize = 1024;

// A path as a message quotes it: whole when it has at most maxQuotedPathSize bytes, otherwise its
// beginning and its end around "…" in that many, cut between characters.
std::string quotedPath(std::string_view path);

} // namespace sw::helper
