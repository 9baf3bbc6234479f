#include "helper/PathPolicy.h"

#include "helper/PathText.h"

#include <array>

namespace sw::helper {

namespace {

// Refused as themselves; items inside them may be allowed.
constexpr std::array<std::string_view, 9> exactProtectedPaths{
    "/", "/Applications", "/Library", "/Users", "/private", "/opt", "/usr", "/usr/local", "/opt/homebrew",
};

// Refused as themselves and with everything below them.
constexpr std::array<std::string_view, 7> protectedRootPaths{
    "/System", "/bin", "/sbin", "/private/etc", "/private/var/db", "/Library/Apple", "/Library/OSAnalytics",
};

// A folder refused with everything below it, except what lies below its exception.
struct ProtectedTree {
    std::string_view root;
    std::string_view exception;
};

// "/usr" except "/usr/local/..." ("/usr/local" itself is in the exact list).
constexpr ProtectedTree usrTree{"/usr", "/usr/local"};

// The folders a Linux system keeps at its top. On a Linux host with the root "/" they are the
// system; a macOS-shaped tree has none of them, and "/etc", "/var" and "/tmp" there are the links
// into "/private" that every path through them needs.
constexpr std::array<std::string_view, 11> linuxSystemRootPaths{
    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/proc", "/run", "/sbin", "/sys",
};
constexpr ProtectedTree linuxVarTree{"/var", "/var/tmp"};
constexpr std::array<std::string_view, 2> linuxExactPaths{"/var/tmp", "/tmp"};
// The users' and the administrator's own places, and where other file systems are mounted.
constexpr std::array<std::string_view, 6> linuxUserRootPaths{
    "/root", "/srv", "/mnt", "/media", "/snap", "/lost+found",
};
// The folder of the home folders: refused as itself, and so is every home folder directly in
// it; what the homes hold may be allowed (as in "/Users").
constexpr std::string_view linuxHomes = "/home";

// True for "/home" and for "/home/<name>".
bool isLinuxHomeOrHomes(std::string_view path)
{
    if (path == linuxHomes)
        return true;
    if (!isStrictlyBelow(path, linuxHomes))
        return false;
    return path.find('/', linuxHomes.size() + 1) == std::string_view::npos;
}

bool isInTree(std::string_view path, const ProtectedTree& tree)
{
    return isSameOrBelow(path, tree.root) && !isStrictlyBelow(path, tree.exception);
}

} // namespace

PathPolicy::PathPolicy(std::optional<std::string> ownBundle)
    : m_ownBundle(std::move(ownBundle))
{
}

bool PathPolicy::isProtectedItself(std::string_view path) const
{
    for (const std::string_view exact : exactProtectedPaths) {
        if (path == exact)
            return true;
    }
    if (isInTree(path, usrTree))
        return true;
    for (const std::string_view root : protectedRootPaths) {
        if (isSameOrBelow(path, root))
            return true;
    }
    if (m_ownBundle && isSameOrBelow(path, *m_ownBundle))
        return true;
    for (const std::string_view root : linuxSystemRootPaths) {
        if (isSameOrBelow(path, root))
            return true;
    }
    if (isInTree(path, linuxVarTree))
        return true;
    for (const std::string_view exact : linuxExactPaths) {
        if (path == exact)
            return true;
    }
    for (const std::string_view root : linuxUserRootPaths) {
        if (isSameOrBelow(path, root))
            return true;
    }
    return isLinuxHomeOrHomes(path);
}

bool PathPolicy::holdsProtectedPlace(std::string_view path) const
{
    const auto holds = [path](std::string_view place) { return isStrictlyBelow(place, path); };
    for (const std::string_view exact : exactProtectedPaths) {
        if (holds(exact))
            return true;
    }
    for (const std::string_view root : protectedRootPaths) {
        if (holds(root))
            return true;
    }
    for (const std::string_view root : linuxSystemRootPaths) {
        if (holds(root))
            return true;
    }
    for (const std::string_view exact : linuxExactPaths) {
        if (holds(exact))
            return true;
    }
    for (const std::string_view root : linuxUserRootPaths) {
        if (holds(root))
            return true;
    }
    return holds(linuxHomes) || holds(usrTree.root) || holds(linuxVarTree.root) || (m_ownBundle && holds(*m_ownBundle));
}

bool PathPolicy::isPathAllowed(std::string_view canonicalPath) const
{
    if (canonicalPath.empty() || canonicalPath.front() != '/'
        || canonicalPath.find('\0') != std::string_view::npos)
        return false;
    return !isProtectedItself(canonicalPath) && !holdsProtectedPlace(canonicalPath);
}

bool isTrashDestination(std::string_view canonicalPath)
{
    return canonicalPath.find("/.Trash/") != std::string_view::npos;
}

} // namespace sw::helper
