#include "helper/PathPolicy.h"

#include "helper/PathText.h"

#include <algorithm>
#include <vector>

#include <fcntl.h>

namespace sw::helper {

namespace {

// True when a path of `sorted` is `path` or lies above it.
bool isSameOrBelowAny(std::string_view path, const std::vector<std::string>& sorted)
{
    if (sorted.empty())
        return false;
    // Each folder of the path, from the path itself up to "/".
    for (std::string_view folder = path;;) {
        if (std::binary_search(sorted.begin(), sorted.end(), folder))
            return true;
        if (folder == "/" || folder.empty())
            return false;
        folder = parentPath(folder);
    }
}

// True when a path of `sorted` lies strictly below `path`.
bool holdsAny(std::string_view path, const std::vector<std::string>& sorted)
{
    if (path == "/")
        return std::any_of(sorted.begin(), sorted.end(), [](const std::string& each) { return each != "/"; });
    const std::string prefix = std::string(path) + "/";
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), prefix);
    return first != sorted.end() && std::string_view(*first).starts_with(prefix) && first->size() > prefix.size();
}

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
    if (std::binary_search(places.exact.begin(), places.exact.end(), path)
        || std::binary_search(places.homeLocations.begin(), places.homeLocations.end(), path)
        || isSameOrBelowAny(path, places.unreachable))
        return true;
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
    if (holdsAny(path, places.exact) || holdsAny(path, places.homeLocations) || holdsAny(path, places.unreachable))
        return true;
    const auto holds = [path](std::string_view place) { return isStrictlyBelow(place, path); };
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

// The folders from `parentFd` up to the root folder `root`, each by its identity, reached through
// ".." from the open descriptor, one fstat each. Nothing when the walk does not reach the root
// (the folder was moved out of it meanwhile).
std::optional<std::vector<FileIdentity>> foldersUpToRoot(int parentFd, const FileIdentity& root)
{
    // No path inside the root has more components than a path can have characters.
    constexpr int maxLevels = 4096;
    std::vector<FileIdentity> folders;
    UniqueFd folder(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
    for (int level = 0; folder.valid() && level < maxLevels; ++level) {
        const SysResult<FileIdentity> identity = identityOf(folder.get());
        if (!identity)
            return std::nullopt;
        if (!folders.empty() && folders.back() == identity.value())
            return std::nullopt; // the top of the host, past the root
        folders.push_back(identity.value());
        if (identity.value() == root)
            return folders;
        folder = UniqueFd(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return std::nullopt;
}

// The identity test of a target whose folders up to the root are `folders` (the nearest first):
// one of the places itself or a home, or inside a protected tree, where a tree above a home the
// target lies in does not count.
bool isProtectedByIdentity(const std::optional<FileIdentity>& target, const std::vector<FileIdentity>& folders,
                           const Places& places)
{
    if (target && (containsIdentity(places.exactIdentities, *target) || containsIdentity(places.homeIdentities, *target)))
        return true;
    std::size_t home = folders.size();
    for (std::size_t level = 0; level < folders.size(); ++level) {
        if (containsIdentity(places.homeIdentities, folders[level])) {
            home = level;
            break;
        }
    }
    for (const TreeIdentity& tree : places.treeIdentities) {
        for (std::size_t level = 0; level < folders.size(); ++level) {
            if (tree.exception && folders[level] == *tree.exception)
                break;
            if (folders[level] == tree.root) {
                if (level < home)
                    return true;
                break;
            }
        }
    }
    return false;
}

} // namespace

PathPolicy::PathPolicy(std::optional<std::string> ownBundle)
    : m_ownBundle(std::move(ownBundle)), m_places(std::make_shared<const PlaceTable>(nullptr, PlaceTableSettings{}))
{
}

PathPolicy::PathPolicy(const PathResolver& root, std::optional<std::string> ownBundle, PlaceTableSettings settings)
    : m_ownBundle(std::move(ownBundle))
{
    SysResult<PathResolver> copy = root.duplicate();
    if (copy) {
        m_root = std::make_shared<const PathResolver>(std::move(copy).value());
        m_places = std::make_shared<const PlaceTable>(m_root, std::move(settings));
    } else {
        m_refusesEverything = true;
    }
}

namespace {

// The test by path text, `places` collected already; `throughMounts`: a path below a mount that
// shows a folder elsewhere as well is judged as the path it is there too.
PathDecision decideByText(std::string_view canonicalPath, const std::optional<std::string>& ownBundle,
                          const Places& places, bool throughMounts = true)
{
    if (canonicalPath.empty() || canonicalPath.front() != '/' || canonicalPath.find('\0') != std::string_view::npos)
        return {};
    if (ownBundle && (isSameOrBelow(canonicalPath, *ownBundle) || isStrictlyBelow(*ownBundle, canonicalPath)))
        return {};
    if (places.failure)
        return PathDecision{false, places.failure};
    if (isProtectedItself(canonicalPath, places) || holdsProtectedPlace(canonicalPath, places))
        return {};
    if (!throughMounts)
        return PathDecision{true, std::nullopt};
    for (const MountAlias& alias : places.aliases) {
        std::string shown;
        if (isSameOrBelow(canonicalPath, alias.mountPoint))
            shown = alias.shown + std::string(canonicalPath.substr(alias.mountPoint == "/" ? 0 : alias.mountPoint.size()));
        else if (isStrictlyBelow(alias.mountPoint, canonicalPath))
            shown = alias.shown; // what holds the mount takes the folder it shows along
        else
            continue;
        if (!decideByText(standardizePath(shown), ownBundle, places, false).allowed)
            return {};
    }
    return PathDecision{true, std::nullopt};
}

} // namespace

std::shared_ptr<const Places> PathPolicy::currentPlaces() const
{
    return m_refusesEverything ? nullptr : m_places->current();
}

PathDecision PathPolicy::decide(std::string_view canonicalPath) const
{
    return decide(canonicalPath, currentPlaces().get());
}

PathDecision PathPolicy::screen(std::string_view requestPath) const
{
    return screen(requestPath, currentPlaces().get());
}

PathDecision PathPolicy::decide(const CanonicalTarget& target) const
{
    return decide(target, currentPlaces().get());
}

PathDecision PathPolicy::decide(std::string_view canonicalPath, const Places* places) const
{
    if (m_refusesEverything || !places)
        return {};
    return decideByText(canonicalPath, m_ownBundle, *places);
}

PathDecision PathPolicy::screen(std::string_view requestPath, const Places* places) const
{
    if (m_refusesEverything || !places)
        return {};
    if (requestPath.empty() || requestPath.front() != '/' || requestPath.find('\0') != std::string_view::npos)
        return PathDecision{true, std::nullopt}; // refused when it is resolved
    return PathDecision{!isSameOrBelowAny(standardizePath(requestPath), places->unreachable), std::nullopt};
}

PathDecision PathPolicy::decide(const CanonicalTarget& target, const Places* places) const
{
    if (m_refusesEverything || !places)
        return {};
    PathDecision decision = decideByText(target.path, m_ownBundle, *places);
    if (!decision.allowed || !m_root)
        return decision;

    std::optional<FileIdentity> identity;
    if (SysResult<FileIdentity> own = identityOf(target.parent.get(), target.name.c_str()))
        identity = own.value();
    else if (own.error().code != ENOENT)
        return PathDecision{false, quotedPath(target.path) + " cannot be examined (" + describeErrno(own.error().code) + ")."};
    const SysResult<FileIdentity> root = m_root->rootIdentity();
    if (!root)
        return PathDecision{false, "The root folder cannot be examined (" + describeErrno(root.error().code) + ")."};
    const std::optional<std::vector<FileIdentity>> folders = foldersUpToRoot(target.parent.get(), root.value());
    if (!folders || isProtectedByIdentity(identity, *folders, *places))
        return {};
    return decision;
}

bool isTrashDestination(std::string_view canonicalPath)
{
    return canonicalPath.find("/.Trash/") != std::string_view::npos;
}

} // namespace sw::helper
