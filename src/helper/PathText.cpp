/*
 * Standardizes absolute paths by splitting them on "/" and folding "." and "..". It compares paths
 * as byte prefixes that must end at a component boundary, splits and joins components, and
 * shortens long paths for messages. The functions share no state, and lastComponent and parentPath
 * expect standardized input.
 */
#include "helper/PathText.h"

#include "helper/protocol/HelperProtocol.h"

#include <vector>

namespace sw::helper {

std::string standardizePath(std::string_view absolutePath)
{
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // "<=" makes the loop also visit the piece after the last "/", so "/a/../b" yields "", "a",
    // "..", "b" and gives "/b".
    while (start <= absolutePath.size()) {
        std::size_t end = absolutePath.find('/', start);
        if (end == std::string_view::npos)
            end = absolutePath.size();
        const std::string_view component = absolutePath.substr(start, end - start);
        if (component == "..") {
            // A ".." with nothing before it is dropped, so "/.." gives "/".
            if (!components.empty())
                components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    if (components.empty())
        return "/";
    std::string result;
    for (const std::string_view component : components) {
        result += '/';
        result += component;
    }
    return result;
}

bool isStrictlyBelow(std::string_view path, std::string_view anchor)
{
    if (anchor == "/")
        return path.size() > 1 && path.front() == '/';
    // The size test asks for at least one byte after the separating "/", so "/a/" is not strictly
    // below "/a".
    return path.size() > anchor.size() + 1 && path.starts_with(anchor) && path[anchor.size()] == '/';
}

bool isSameOrBelow(std::string_view path, std::string_view anchor)
{
    return path == anchor || isStrictlyBelow(path, anchor);
}

std::string_view lastComponent(std::string_view standardized)
{
    const std::size_t slash = standardized.rfind('/');
    return slash == std::string_view::npos ? standardized : standardized.substr(slash + 1);
}

std::string_view parentPath(std::string_view standardized)
{
    const std::size_t slash = standardized.rfind('/');
    // A slash at 0 means a top-level path such as "/a", whose folder is the root.
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return standardized.substr(0, slash);
}

std::string joinPath(std::string_view folder, std::string_view name)
{
    std::string result(folder);
    if (result.empty() || result.back() != '/')
        result += '/';
    result += name;
    return result;
}

std::string quotedPath(std::string_view path)
{
    if (path.size() <= maxQuotedPathSize)
        return std::string(path);
    // Each side gets half of what the ellipsis leaves. The tail start moves forward until
    // characterStart reports it as a character start, so no character is split.
    const std::size_t half = (maxQuotedPathSize - protocol::ellipsis.size()) / 2;
    const std::size_t headEnd = protocol::characterStart(path, half);
    std::size_t tailStart = path.size() - half;
    while (protocol::characterStart(path, tailStart) != tailStart)
        ++tailStart;
    return std::string(path.substr(0, headEnd)) + std::string(protocol::ellipsis) + std::string(path.substr(tailStart));
}

} // namespace sw::helper
