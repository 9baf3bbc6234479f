#include "helper/PathPolicy.h"

#include "helper/PathText.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pwd.h>

namespace sw::helper {

namespace {

// Refused as themselves; items inside them may be allowed.
constexpr std::array<std::string_view, 7> exactProtectedPaths{
    "/", "/Applications", "/Library", "/private", "/opt", "/usr", "/usr/local",
};
// The same, for places that belong to people rather than to the system: the folder of the homes
// of a macOS-shaped tree, and Homebrew's folder, which belongs to whoever installed it.
constexpr std::array<std::string_view, 2> exactPeoplePaths{"/Users", "/opt/homebrew"};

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
// The users' and the administrator's own places, and where other file systems are mounted
// (people's places, see Unreachable).
constexpr std::array<std::string_view, 6> linuxUserRootPaths{
    "/root", "/srv", "/mnt", "/media", "/snap", "/lost+found",
};
// The folder of the home folders: refused as itself, and so is every home folder directly in
// it; what the homes hold may be allowed (as in "/Users").
constexpr std::string_view linuxHomes = "/home";

// Where a macOS-shaped tree keeps what its "/etc", "/var" and "/tmp" links lead to.
constexpr std::string_view macPrivate = "/private";

// What a place that cannot be looked up (for another reason than that it does not exist) does to
// the rules. The system's own folders must be where they are: without them nothing is judged.
// A place of people or of mounts is what a person or a broken mount may make unreachable (their
// own FUSE file system on their home, which root may not enter): it stays protected as spelled,
// and what it would have told (its real location, what it is) is simply not known; a request
// that needs it cannot reach it either, since its own path is looked up the same way.
enum class Unreachable { refusesEverything, protectsAsSpelled };

// A protected tree with its paths spelled out; no exception when `exception` is empty.
struct Tree {
    std::string root;
    std::string exception;
};

// A protected tree by identity: the folders themselves, whatever paths lead to them.
struct TreeIdentity {
    FileIdentity root;
    std::optional<FileIdentity> exception;
};

// The protected places of one test, each as spelled and, with a root, where it really is and
// what it is.
struct Places {
    std::vector<std::string> exact;
    std::vector<Tree> trees;
    std::vector<std::string> homes;
    // The real locations of the entries of the homes folder that are elsewhere (links).
    std::vector<std::string> homeLocations;
    // The exact places, the homes folder and the protected roots of trees.
    std::vector<FileIdentity> exactIdentities;
    // Each entry directly in the homes folder.
    std::vector<FileIdentity> homeIdentities;
    std::vector<TreeIdentity> treeIdentities;
    // Why a place could not be looked up, when one could not.
    std::optional<std::string> failure;
};

// A place as spelled, where it really is and the other paths mounts give it, and what it is.
struct Found {
    std::vector<std::string> paths; // as spelled first
    std::optional<std::string> real;
    std::optional<FileIdentity> identity;
};

bool contains(const std::vector<FileIdentity>& identities, const FileIdentity& identity)
{
    for (const FileIdentity& each : identities) {
        if (each == identity)
            return true;
    }
    return false;
}

// The home folder of every account in the account database (through the system's name service,
// so directory accounts count too), standardized, each once. The database's walk has one
// position per process: one thread walks it at a time.
std::vector<std::string> accountHomes()
{
    static std::mutex walking;
    const std::lock_guard lock(walking);
    // Enough for any entry; a longer one is read again into a larger buffer.
    constexpr std::size_t firstBuffer = 16 * 1024;
    constexpr std::size_t largestBuffer = 1024 * 1024;
    std::vector<char> buffer(firstBuffer);
    std::vector<std::string> homes;
    ::setpwent();
    for (;;) {
        passwd entry{};
        passwd* read = nullptr;
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &read);
        if (error == ERANGE && buffer.size() < largestBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || read == nullptr)
            break;
        if (entry.pw_dir != nullptr && entry.pw_dir[0] == '/')
            homes.push_back(standardizePath(entry.pw_dir));
    }
    ::endpwent();
    std::sort(homes.begin(), homes.end());
    homes.erase(std::unique(homes.begin(), homes.end()), homes.end());
    return homes;
}

class PlaceCollector {
public:
    explicit PlaceCollector(const PathResolver* root) : m_root(root) {}

    // `path`, its real location when that is another one, the other paths the mounts of its file
    // system give it (the source of a bind mount), and what it is. A Linux system place
    // whose real location lies below "/private" (`systemPlace`) is taken as spelled only: in a
    // macOS-shaped tree "/etc", "/var" and "/tmp" are the links into "/private", whose own rules
    // hold there. A place that does not exist is taken as spelled; so is one that cannot be looked
    // up for another reason, which sets the failure of `places` as well when `unreachable` says so.
    Found find(std::string_view path, bool systemPlace, Unreachable unreachable, Places& places) const
    {
        Found found{{std::string(path)}, std::nullopt, std::nullopt};
        if (m_root == nullptr)
            return found;
        SysResult<Location> real = m_root->locate(path);
        if (!real) {
            if (real.error().code != ENOENT && unreachable == Unreachable::refusesEverything && !places.failure)
                places.failure = "The protected place " + quotedPath(path) + " cannot be looked up ("
                    + describeErrno(real.error().code) + "); nothing was done.";
            return found;
        }
        if (systemPlace && isSameOrBelow(real.value().path, macPrivate))
            return found;
        const auto add = [&found](const std::string& location) {
            for (const std::string& known : found.paths) {
                if (known == location)
                    return;
            }
            found.paths.push_back(location);
        };
        add(real.value().path);
        for (const std::string& other : m_root->otherMountedPaths(real.value(), m_mounts))
            add(other);
        found.real = std::move(real.value().path);
        found.identity = real.value().identity;
        return found;
    }

    void addExact(Places& places, std::string_view path, bool systemPlace, Unreachable unreachable) const
    {
        Found found = find(path, systemPlace, unreachable, places);
        for (std::string& location : found.paths)
            places.exact.push_back(std::move(location));
        if (found.identity)
            places.exactIdentities.push_back(*found.identity);
    }

    void addTree(Places& places, const ProtectedTree& tree, bool systemPlace, Unreachable unreachable) const
    {
        const Found roots = find(tree.root, systemPlace, unreachable, places);
        std::optional<Found> exceptionFound;
        if (!tree.exception.empty() && roots.identity)
            exceptionFound = find(tree.exception, false, unreachable, places);
        for (const std::string& root : roots.paths) {
            std::string exception;
            if (!tree.exception.empty()) {
                // The exception where it really is, or, when it does not resolve, at its place
                // in the real root.
                const std::string_view rest = tree.exception.substr(tree.root.size());
                exception = root == tree.root ? std::string(tree.exception) : root + std::string(rest);
                if (root == roots.real && exceptionFound && exceptionFound->real)
                    exception = *exceptionFound->real;
            }
            places.trees.push_back(Tree{root, std::move(exception)});
        }
        if (roots.identity) {
            places.exactIdentities.push_back(*roots.identity);
            places.treeIdentities.push_back(
                TreeIdentity{*roots.identity, exceptionFound ? exceptionFound->identity : std::nullopt});
        }
    }

    // The homes folder, and each entry directly in it where it really is. Every entry is a home
    // as spelled whatever becomes of its lookup, and so, when the folder cannot be read, is
    // every name in it.
    void addHomes(Places& places) const
    {
        const Found homes = find(linuxHomes, false, Unreachable::protectsAsSpelled, places);
        places.homes = homes.paths;
        if (!homes.identity)
            return;
        places.exactIdentities.push_back(*homes.identity);
        const std::string realHomes = homes.real.value_or(std::string(linuxHomes));
        SysResult<std::vector<std::string>> names = m_root->listFolder(realHomes);
        if (!names)
            return;
        for (const std::string& name : names.value()) {
            Found home = find(joinPath(realHomes, name), false, Unreachable::protectsAsSpelled, places);
            for (std::size_t other = 1; other < home.paths.size(); ++other)
                places.homeLocations.push_back(std::move(home.paths[other]));
            if (home.identity)
                places.homeIdentities.push_back(*home.identity);
        }
    }

    Places collect()
    {
        Places places;
        if (m_root != nullptr) {
            SysResult<std::vector<MountEntry>> mounts = readMountTable();
            if (!mounts) {
                places.failure = "The mount table cannot be read (" + describeErrno(mounts.error().code)
                    + "); nothing was done.";
                return places;
            }
            m_mounts = std::move(mounts).value();
        }
        constexpr Unreachable system = Unreachable::refusesEverything;
        constexpr Unreachable people = Unreachable::protectsAsSpelled;
        for (const std::string_view path : exactProtectedPaths)
            addExact(places, path, false, system);
        for (const std::string_view path : exactPeoplePaths)
            addExact(places, path, false, people);
        for (const std::string_view path : linuxExactPaths)
            addExact(places, path, true, system);
        addTree(places, usrTree, false, system);
        addTree(places, linuxVarTree, true, system);
        for (const std::string_view root : protectedRootPaths)
            addTree(places, ProtectedTree{root, {}}, false, system);
        for (const std::string_view root : linuxSystemRootPaths)
            addTree(places, ProtectedTree{root, {}}, true, system);
        for (const std::string_view root : linuxUserRootPaths)
            addTree(places, ProtectedTree{root, {}}, false, people);
        addHomes(places);
        // Every account's home as itself, wherever it lies: a home outside the homes folder, and
        // one whose entry there cannot be looked up, stay protected by what the account says.
        for (const std::string& home : accountHomes())
            addExact(places, home, false, people);
        return places;
    }

private:
    const PathResolver* m_root;
    std::vector<MountEntry> m_mounts;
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
    for (const std::string& home : places.homeLocations) {
        if (path == home)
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
    for (const std::string& home : places.homeLocations) {
        if (holds(home))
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
    if (target && (contains(places.exactIdentities, *target) || contains(places.homeIdentities, *target)))
        return true;
    std::size_t home = folders.size();
    for (std::size_t level = 0; level < folders.size(); ++level) {
        if (contains(places.homeIdentities, folders[level])) {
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

namespace {

// The test by path text, `places` collected already.
PathDecision decideByText(std::string_view canonicalPath, const std::optional<std::string>& ownBundle,
                          const Places& places)
{
    if (canonicalPath.empty() || canonicalPath.front() != '/' || canonicalPath.find('\0') != std::string_view::npos)
        return {};
    if (ownBundle && (isSameOrBelow(canonicalPath, *ownBundle) || isStrictlyBelow(*ownBundle, canonicalPath)))
        return {};
    if (places.failure)
        return PathDecision{false, places.failure};
    return PathDecision{!isProtectedItself(canonicalPath, places) && !holdsProtectedPlace(canonicalPath, places),
                        std::nullopt};
}

} // namespace

PathDecision PathPolicy::decide(std::string_view canonicalPath) const
{
    if (m_refusesEverything)
        return {};
    return decideByText(canonicalPath, m_ownBundle, PlaceCollector(m_root ? &*m_root : nullptr).collect());
}

PathDecision PathPolicy::decide(const CanonicalTarget& target) const
{
    if (m_refusesEverything)
        return {};
    const Places places = PlaceCollector(m_root ? &*m_root : nullptr).collect();
    PathDecision decision = decideByText(target.path, m_ownBundle, places);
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
    if (!folders || isProtectedByIdentity(identity, *folders, places))
        return {};
    return decision;
}

bool isTrashDestination(std::string_view canonicalPath)
{
    return canonicalPath.find("/.Trash/") != std::string_view::npos;
}

} // namespace sw::helper
