#include "helper/PathPolicy.h"

#include "helper/PathText.h"

#include <array>
#include <vector>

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

// Where a macOS-shaped tree keeps what its "/etc", "/var" and "/tmp" links lead to.
constexpr std::string_view macPrivate = "/private";

// A protected tree with its paths spelled out; no exception when `exception` is empty.
struct Tree {
    std::string root;
    std::string exception;
};

// The protected places of one test, each as spelled and, with a root, where it really is.
struct Places {
    std::vector<std::string> exact;
    std::vector<Tree> trees;
    std::vector<std::string> homes;
};

class PlaceCollector {
public:
    explicit PlaceCollector(const PathResolver* root) : m_root(root) {}

    // `path` and its real location, when that is another one. A Linux system place whose real
    // location lies below "/private" (`systemPlace`) is taken as spelled only: in a macOS-shaped
    // tree "/etc", "/var" and "/tmp" are the links into "/private", whose own rules hold there.
    std::vector<std::string> locations(std::string_view path, bool systemPlace) const
    {
        std::vector<std::string> found{std::string(path)};
        if (m_root == nullptr)
            return found;
        std::optional<std::string> real = m_root->realLocation(path);
        if (real && *real != path && !(systemPlace && isSameOrBelow(*real, macPrivate)))
            found.push_back(std::move(*real));
        return found;
    }

    void addExact(Places& places, std::string_view path, bool systemPlace) const
    {
        for (std::string& location : locations(path, systemPlace))
            places.exact.push_back(std::move(location));
    }

    void addTree(Places& places, const ProtectedTree& tree, bool systemPlace) const
    {
        const std::vector<std::string> roots = locations(tree.root, systemPlace);
        for (const std::string& root : roots) {
            std::string exception;
            if (!tree.exception.empty()) {
                // The exception where it really is, or, when it does not resolve, at its place
                // in the real root.
                const std::string_view rest = tree.exception.substr(tree.root.size());
                exception = root == tree.root ? std::string(tree.exception) : root + std::string(rest);
                if (root != tree.root && m_root != nullptr) {
                    if (std::optional<std::string> real = m_root->realLocation(tree.exception))
                        exception = std::move(*real);
                }
            }
            places.trees.push_back(Tree{root, std::move(exception)});
        }
    }

    Places collect() const
    {
        Places places;
        for (const std::string_view path : exactProtectedPaths)
            addExact(places, path, false);
        for (const std::string_view path : linuxExactPaths)
            addExact(places, path, true);
        addTree(places, usrTree, false);
        addTree(places, linuxVarTree, true);
        for (const std::string_view root : protectedRootPaths)
            addTree(places, ProtectedTree{root, {}}, false);
        for (const std::string_view root : linuxSystemRootPaths)
            addTree(places, ProtectedTree{root, {}}, true);
        for (const std::string_view root : linuxUserRootPaths)
            addTree(places, ProtectedTree{root, {}}, false);
        places.homes = locations(linuxHomes, false);
        return places;
    }

private:
    const PathResolver* m_root;
};

// True for `homes` and for "<homes>/<name>".
bool isHomeOrHomes(std::string_view path, std::string_view homes)
{
    if (path == homes)
        return true;
    if (!isStrictlyBelow(path, homes))
        return false;
    return path.find('/', homes.size() + 1) == std::string_view::npos;
}

// The homes folder `path` lies inside a home folder of ("<homes>/<name>/..."), if any.
std::optional<std::string_view> homesHolding(std::string_view path, const std::vector<std::string>& homes)
{
    for (const std::string& folder : homes) {
        if (isStrictlyBelow(path, folder) && !isHomeOrHomes(path, folder))
            return std::string_view(folder);
    }
    return std::nullopt;
}

bool isInTree(std::string_view path, const Tree& tree)
{
    return isSameOrBelow(path, tree.root) && (tree.exception.empty() || !isStrictlyBelow(path, tree.exception));
}

bool isProtectedItself(std::string_view path, const Places& places)
{
    for (const std::string& exact : places.exact) {
        if (path == exact)
            return true;
    }
    for (const std::string& homes : places.homes) {
        if (isHomeOrHomes(path, homes))
            return true;
    }
    // A home's content is not judged by the folders that hold the homes folder.
    const std::optional<std::string_view> homes = homesHolding(path, places.homes);
    for (const Tree& tree : places.trees) {
        if (homes && isStrictlyBelow(*homes, tree.root))
            continue;
        if (isInTree(path, tree))
            return true;
    }
    return false;
}

bool holdsProtectedPlace(std::string_view path, const Places& places)
{
    const auto holds = [path](std::string_view place) { return isStrictlyBelow(place, path); };
    for (const std::string& exact : places.exact) {
        if (holds(exact))
            return true;
    }
    for (const Tree& tree : places.trees) {
        if (holds(tree.root))
            return true;
    }
    for (const std::string& homes : places.homes) {
        if (holds(homes))
            return true;
    }
    return false;
}

} // namespace

PathPolicy::PathPolicy(std::optional<std::string> ownBundle)
    : m_ownBundle(std::move(ownBundle))
{
}

PathPolicy::PathPolicy(const PathResolver& root, std::optional<std::string> ownBundle)
    : m_ownBundle(std::move(ownBundle))
{
    SysResult<PathResolver> copy = root.duplicate();
    if (copy)
        m_root.emplace(std::move(copy).value());
    else
        m_refusesEverything = true;
}

bool PathPolicy::isPathAllowed(std::string_view canonicalPath) const
{
    if (canonicalPath.empty() || canonicalPath.front() != '/'
        || canonicalPath.find('\0') != std::string_view::npos || m_refusesEverything)
        return false;
    if (m_ownBundle && (isSameOrBelow(canonicalPath, *m_ownBundle) || isStrictlyBelow(*m_ownBundle, canonicalPath)))
        return false;
    const Places places = PlaceCollector(m_root ? &*m_root : nullptr).collect();
    return !isProtectedItself(canonicalPath, places) && !holdsProtectedPlace(canonicalPath, places);
}

bool isTrashDestination(std::string_view canonicalPath)
{
    return canonicalPath.find("/.Trash/") != std::string_view::npos;
}

} // namespace sw::helper
