/*
 * Finds the application bundle holding the running executable. containingAppBundlePath reads the
 * executable's path from /proc/self/exe, findAppBundle walks up from it to the first path ending
 * in ".app", and the resolver turns that into the logical path that requests name.
 */
#include "helper/OwnBundle.h"

#include "helper/CanonicalPath.h"
#include "helper/PathText.h"

#include <climits>

#include <unistd.h>

namespace sw::helper {

namespace {

bool hasAppExtension(std::string_view path)
{
    const std::string_view name = lastComponent(path);
    // The last dot counts: "A.b.app" is a bundle, while ".app" has its dot at 0 and is not.
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "app";
}

} // namespace

std::optional<std::string> findAppBundle(std::string_view executablePath)
{
    std::string path = standardizePath(executablePath);
    for (int examined = 0; examined < ownBundleSearchDepth; ++examined) {
        if (hasAppExtension(path))
            return path;
        const std::string parent(parentPath(path));
        // At the top the parent equals the path, which ends the walk early.
        if (parent == path)
            return std::nullopt;
        path = parent;
    }
    return std::nullopt;
}

std::optional<std::string> containingAppBundlePath(const PathResolver& resolver)
{
    // readlink writes no terminating NUL, so the length it returns is used; a result that fills
    // the whole buffer may be cut short and is refused.
    std::string executable(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size());
    if (length <= 0 || std::size_t(length) >= executable.size())
        return std::nullopt;
    executable.resize(std::size_t(length));
    const std::optional<std::string> bundle = findAppBundle(executable);
    if (!bundle)
        return std::nullopt;
    return resolver.logicalPathOf(*bundle);
}

} // namespace sw::helper
