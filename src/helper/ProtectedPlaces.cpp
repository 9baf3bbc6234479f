#include "helper/ProtectedPlaces.h"

#include "helper/DeadlineLookups.h"
#include "helper/PathText.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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
// own FUSE file system on their home): it stays protected as spelled, with everything in it,
// and what it would have told (its real location, what it is) is simply not known.
enum class Unreachable { refusesEverything, protectsAsSpelled };

bool identityBefore(const FileIdentity& a, const FileIdentity& b)
{
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
}

template <typename T, typename Less = std::less<>>
void sortUnique(std::vector<T>& values, Less less = {})
{
    std::sort(values.begin(), values.end(), less);
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

std::string describeDeadline(std::chrono::milliseconds deadline)
{
    if (deadline.count() % 1000 == 0)
        return "it did not answer within " + std::to_string(deadline.count() / 1000) + " s";
    return "it did not answer within " + std::to_string(deadline.count()) + " ms";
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
    sortUnique(homes);
    return homes;
}

// What the kernel says of a file for the table's freshness, without asking the file system for
// fresh attributes; all zero when it cannot be examined.
struct Stamp {
    FileIdentity identity;
    long long size = 0;
    long long modified = 0; // nanoseconds
    long long changed = 0;  // nanoseconds
    int error = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(int folderFd, const char* name, int flags)
{
    struct statx status {};
    Stamp stamp;
    if (::statx(folderFd, name, flags | AT_STATX_DONT_SYNC, STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME, &status)
        != 0) {
        stamp.error = errno;
        return stamp;
    }
    stamp.identity = FileIdentity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    stamp.size = (long long)status.stx_size;
    stamp.modified = (long long)status.stx_mtime.tv_sec * 1000000000LL + status.stx_mtime.tv_nsec;
    stamp.changed = (long long)status.stx_ctime.tv_sec * 1000000000LL + status.stx_ctime.tv_nsec;
    return stamp;
}

// The answers of the lookups of one build, by the path looked up: where the place leads, or why
// it cannot be looked up (nothing: it did not answer in time).
using Answers = std::map<std::string, std::optional<SysResult<Location>>, std::less<>>;

// A place as spelled, where it really is and the other paths mounts give it, and what it is.
struct Found {
    std::vector<std::string> paths; // as spelled first
    std::optional<std::string> real;
    std::optional<FileIdentity> identity;
    // It cannot be looked up (for another reason than that it does not exist).
    bool unreachable = false;
    // The mounts that show a part of it elsewhere.
    std::vector<MountAlias> parts;
};

class Collector {
public:
    Collector(const PathResolver* root, std::vector<MountEntry> mounts, const Answers& answers,
              std::chrono::milliseconds deadline)
        : m_root(root), m_mounts(std::move(mounts)), m_answers(answers), m_deadline(deadline)
    {
    }

    // `path`, its real location when that is another one, the other paths the mounts of its file
    // system give it (the source of a bind mount), and what it is. A Linux system place whose real
    // location lies below "/private" (`systemPlace`) is taken as spelled only: in a macOS-shaped
    // tree "/etc", "/var" and "/tmp" are the links into "/private", whose own rules hold there. A
    // place that does not exist is taken as spelled; so is one that cannot be looked up for another
    // reason, which sets the failure of `places` as well when `unreachable` says so. A home
    // (`home`) on a FUSE or network file system counts as one that cannot be looked up.
    Found find(std::string_view path, bool systemPlace, Unreachable unreachable, Places& places, bool home = false) const
    {
        Found found{{std::string(path)}, std::nullopt, std::nullopt};
        if (m_root == nullptr)
            return found;
        const auto answer = m_answers.find(path);
        if (answer == m_answers.end())
            return found;
        const std::optional<SysResult<Location>>& real = answer->second;
        if (!real || (!*real && real->error().code != ENOENT)) {
            found.unreachable = true;
            if (unreachable == Unreachable::refusesEverything && !places.failure)
                places.failure = "The protected place " + quotedPath(path) + " cannot be looked up ("
                    + (real ? describeErrno(real->error().code) : describeDeadline(m_deadline)) + "); nothing was done.";
            return found;
        }
        if (!*real)
            return found;
        const Location& location = real->value();
        if (home && liesOnRemoteOrUserFileSystem(location)) {
            found.unreachable = true;
            if (location.path != path)
                found.paths.push_back(location.path);
            return found;
        }
        if (systemPlace && isSameOrBelow(location.path, macPrivate))
            return found;
        const auto add = [&found](const std::string& other) {
            for (const std::string& known : found.paths) {
                if (known == other)
                    return;
            }
            found.paths.push_back(other);
        };
        add(location.path);
        for (const std::string& other : m_root->otherMountedPaths(location, m_mounts))
            add(other);
        if (!home)
            found.parts = m_root->mountedParts(location, m_mounts);
        found.real = location.path;
        found.identity = location.identity;
        return found;
    }

    void addExact(Places& places, std::string_view path, bool systemPlace, Unreachable unreachable,
                  bool home = false) const
    {
        Found found = find(path, systemPlace, unreachable, places, home);
        addFound(places, found);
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
        places.aliases.insert(places.aliases.end(), roots.parts.begin(), roots.parts.end());
        if (roots.unreachable && unreachable == Unreachable::protectsAsSpelled)
            places.unreachable.insert(places.unreachable.end(), roots.paths.begin(), roots.paths.end());
        if (roots.identity) {
            places.exactIdentities.push_back(*roots.identity);
            places.treeIdentities.push_back(
                TreeIdentity{*roots.identity, exceptionFound ? exceptionFound->identity : std::nullopt});
        }
    }

    // The homes folder at each of its paths; nothing when it does not exist or cannot be looked
    // up (its entries are then homes as spelled only).
    Found addHomesFolder(Places& places) const
    {
        Found homes = find(linuxHomes, false, Unreachable::protectsAsSpelled, places);
        places.homes = homes.paths;
        places.aliases.insert(places.aliases.end(), homes.parts.begin(), homes.parts.end());
        if (homes.unreachable)
            places.unreachable.insert(places.unreachable.end(), homes.paths.begin(), homes.paths.end());
        if (homes.identity)
            places.exactIdentities.push_back(*homes.identity);
        return homes;
    }

    // Each entry of the homes folder (`names`, listed at `realHomes`) as a home where it really
    // is. Every entry is a home as spelled whatever becomes of its lookup.
    void addHomeEntries(Places& places, const std::string& realHomes, const std::vector<std::string>& names) const
    {
        for (const std::string& name : names) {
            Found home = find(joinPath(realHomes, name), false, Unreachable::protectsAsSpelled, places, true);
            if (home.unreachable) {
                for (const std::string& homes : places.homes)
                    places.unreachable.push_back(joinPath(homes, name));
                for (std::size_t other = 1; other < home.paths.size(); ++other)
                    places.unreachable.push_back(home.paths[other]);
                continue;
            }
            for (std::size_t other = 1; other < home.paths.size(); ++other)
                places.homeLocations.push_back(std::move(home.paths[other]));
            if (home.identity)
                places.homeIdentities.push_back(*home.identity);
        }
    }

    void addFound(Places& places, const Found& found) const
    {
        places.aliases.insert(places.aliases.end(), found.parts.begin(), found.parts.end());
        if (found.unreachable)
            places.unreachable.insert(places.unreachable.end(), found.paths.begin(), found.paths.end());
        places.exact.insert(places.exact.end(), found.paths.begin(), found.paths.end());
        if (found.identity)
            places.exactIdentities.push_back(*found.identity);
    }

private:
    bool liesOnRemoteOrUserFileSystem(const Location& location) const
    {
        const MountEntry* own = m_root->mountOf(location, m_mounts);
        return own != nullptr && isRemoteOrUserFileSystem(own->type);
    }

    const PathResolver* m_root;
    std::vector<MountEntry> m_mounts;
    const Answers& m_answers;
    std::chrono::milliseconds m_deadline;
};

} // namespace

bool containsIdentity(const std::vector<FileIdentity>& identities, const FileIdentity& identity)
{
    return std::binary_search(identities.begin(), identities.end(), identity, identityBefore);
}

struct PlaceTable::State {
    std::shared_ptr<const PathResolver> root; // shared with lookups that outlive a build
    PlaceTableSettings settings;
    std::shared_ptr<WaitingLookups> waiting = std::make_shared<WaitingLookups>();
    // Polled for a change of the mount table.
    UniqueFd mountWatch;

    std::mutex mutex;
    std::condition_variable built;
    bool building = false;                 // guarded by mutex
    std::shared_ptr<const Places> table;   // guarded by mutex
    // What the table was built from (set by the build, read under the mutex once it is done).
    Stamp accountStamp;
    std::pair<Stamp, Stamp> folderStamps;
    std::optional<std::string> watchedHomes;

    Stamp currentAccountStamp() const { return stampOf(AT_FDCWD, settings.accountFile.c_str(), 0); }

    // The top of the root (where "/home", "/root" and the other places are, or the links to them)
    // and the homes folder where it really is, when that lies on a file system of this machine's:
    // looking at them never waits on anything else.
    std::pair<Stamp, Stamp> currentFolderStamps() const
    {
        if (!root)
            return {};
        return {folderStamp("/"), watchedHomes ? folderStamp(*watchedHomes) : Stamp{}};
    }

    // The stamp of the folder at the logical path `path` (root set).
    Stamp folderStamp(const std::string& path) const
    {
        const UniqueFd folder = root->openCanonicalFolder(path);
        Stamp each;
        if (!folder.valid())
            each.error = errno;
        else
            each = stampOf(folder.get(), "", AT_EMPTY_PATH);
        return each;
    }

    // True when what the table was built from changed since (called with the mutex held).
    bool outOfDate()
    {
        bool changed = false;
        if (mountWatch.valid()) {
            pollfd watch{mountWatch.get(), POLLPRI, 0};
            // Reports a change once; the build that follows reads the table anew.
            if (::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLPRI | POLLERR)) != 0)
                changed = true;
        }
        if (waiting->takeLateAnswer())
            changed = true;
        return changed || currentAccountStamp() != accountStamp || currentFolderStamps() != folderStamps;
    }

    std::shared_ptr<const Places> build()
    {
        auto places = std::make_shared<Places>();
        // Taken before what they stand for is read: a change meanwhile makes another build.
        accountStamp = currentAccountStamp();
        watchedHomes.reset();
        folderStamps = currentFolderStamps();
        std::vector<MountEntry> mounts;
        if (root) {
            SysResult<std::vector<MountEntry>> table = readMountTable();
            if (!table) {
                places->failure = "The mount table cannot be read (" + describeErrno(table.error().code)
                    + "); nothing was done.";
                return places;
            }
            mounts = std::move(table).value();
        }
        // The account database may come from a directory server that does not answer.
        std::vector<std::function<std::vector<std::string>()>> accountJobs{&accountHomes};
        std::optional<std::vector<std::string>> listedHomes =
            runWithDeadline(std::move(accountJobs), {"accounts"}, settings.lookupDeadline, waiting).front();
        if (!listedHomes) {
            places->failure = "The account database did not answer (" + describeDeadline(settings.lookupDeadline)
                + "): the homes it names cannot be protected; nothing was done.";
            return places;
        }
        const std::vector<std::string> homes = std::move(*listedHomes);

        // Every place is looked up first, side by side, each within the deadline.
        std::vector<std::string> paths;
        for (const auto* list : {&exactProtectedPaths, &protectedRootPaths})
            paths.insert(paths.end(), list->begin(), list->end());
        paths.insert(paths.end(), exactPeoplePaths.begin(), exactPeoplePaths.end());
        paths.insert(paths.end(), linuxExactPaths.begin(), linuxExactPaths.end());
        paths.insert(paths.end(), linuxSystemRootPaths.begin(), linuxSystemRootPaths.end());
        paths.insert(paths.end(), linuxUserRootPaths.begin(), linuxUserRootPaths.end());
        for (const ProtectedTree& tree : {usrTree, linuxVarTree}) {
            paths.emplace_back(tree.root);
            paths.emplace_back(tree.exception);
        }
        paths.emplace_back(linuxHomes);
        paths.insert(paths.end(), homes.begin(), homes.end());
        Answers answers;
        lookUp(paths, answers);

        // The entries of the homes folder where it really is, then those not looked up yet.
        std::optional<std::string> realHomes;
        const auto homesAnswer = answers.find(linuxHomes);
        if (root && homesAnswer->second && *homesAnswer->second) {
            realHomes = homesAnswer->second->value().path;
            const MountEntry* mount = root->mountOf(homesAnswer->second->value(), mounts);
            if (mount != nullptr && !isRemoteOrUserFileSystem(mount->type)) {
                // Taken before it is listed, as the others.
                watchedHomes = *realHomes;
                folderStamps.second = folderStamp(*realHomes);
            }
        }
        std::optional<std::vector<std::string>> names;
        if (realHomes) {
            const std::shared_ptr<const PathResolver> resolver = root;
            const std::string folder = *realHomes;
            std::vector<std::function<SysResult<std::vector<std::string>>()>> listing{
                [resolver, folder] { return resolver->listFolder(folder); }};
            std::optional<SysResult<std::vector<std::string>>> listed =
                runWithDeadline(std::move(listing), {"list " + folder}, settings.lookupDeadline, waiting).front();
            if (!listed || (!*listed && listed->error().code != ENOENT && listed->error().code != ENOTDIR)) {
                // Which homes it holds, and where they really are, cannot be known: none of them
                // could be protected there.
                places->failure = "The homes folder " + quotedPath(linuxHomes) + " can be looked up but not listed ("
                    + (listed ? describeErrno(listed->error().code) : describeDeadline(settings.lookupDeadline))
                    + "): the system is set up so that root cannot see which homes it holds, so none of them can "
                      "be protected; nothing was done.";
                return places;
            }
            if (*listed) {
                names = std::move(listed->value());
                std::vector<std::string> entries;
                for (const std::string& name : *names)
                    entries.push_back(joinPath(folder, name));
                lookUp(entries, answers);
            }
        }

        Collector collector(root.get(), std::move(mounts), answers, settings.lookupDeadline);
        constexpr Unreachable system = Unreachable::refusesEverything;
        constexpr Unreachable people = Unreachable::protectsAsSpelled;
        for (const std::string_view path : exactProtectedPaths)
            collector.addExact(*places, path, false, system);
        for (const std::string_view path : exactPeoplePaths)
            collector.addExact(*places, path, false, people);
        for (const std::string_view path : linuxExactPaths)
            collector.addExact(*places, path, true, system);
        collector.addTree(*places, usrTree, false, system);
        collector.addTree(*places, linuxVarTree, true, system);
        for (const std::string_view path : protectedRootPaths)
            collector.addTree(*places, ProtectedTree{path, {}}, false, system);
        for (const std::string_view path : linuxSystemRootPaths)
            collector.addTree(*places, ProtectedTree{path, {}}, true, system);
        for (const std::string_view path : linuxUserRootPaths)
            collector.addTree(*places, ProtectedTree{path, {}}, false, people);
        const Found homesFolder = collector.addHomesFolder(*places);
        if (names && homesFolder.real)
            collector.addHomeEntries(*places, *homesFolder.real, *names);

        // Every account's home as itself, wherever it lies: a home outside the homes folder, and
        // one whose entry there cannot be looked up, stay protected by what the account says.
        for (const std::string& home : homes)
            collector.addExact(*places, home, false, people, true);

        sortUnique(places->aliases, [](const MountAlias& a, const MountAlias& b) {
            return std::tie(a.mountPoint, a.shown) < std::tie(b.mountPoint, b.shown);
        });
        sortUnique(places->exact);
        sortUnique(places->homeLocations);
        sortUnique(places->unreachable);
        std::sort(places->exactIdentities.begin(), places->exactIdentities.end(), identityBefore);
        std::sort(places->homeIdentities.begin(), places->homeIdentities.end(), identityBefore);
        return places;
    }

    // Looks up each path not looked up yet, side by side, each within the deadline.
    void lookUp(const std::vector<std::string>& paths, Answers& answers) const
    {
        if (!root) {
            return;
        }
        std::vector<std::string> keys;
        std::vector<std::function<SysResult<Location>()>> jobs;
        for (const std::string& path : paths) {
            if (answers.count(path) != 0)
                continue;
            answers.emplace(path, std::nullopt);
            keys.push_back(path);
            jobs.push_back([resolver = root, path] { return resolver->locate(path); });
        }
        std::vector<std::optional<SysResult<Location>>> found =
            runWithDeadline(std::move(jobs), keys, settings.lookupDeadline, waiting);
        for (std::size_t i = 0; i < keys.size(); ++i)
            answers[keys[i]] = std::move(found[i]);
    }
};

PlaceTable::PlaceTable(std::shared_ptr<const PathResolver> root, PlaceTableSettings settings)
    : m_state(std::make_unique<State>())
{
    m_state->root = std::move(root);
    m_state->settings = std::move(settings);
    if (m_state->root)
        m_state->mountWatch = UniqueFd(::open("/proc/thread-self/mountinfo", O_RDONLY | O_CLOEXEC));
}

PlaceTable::~PlaceTable() = default;

std::shared_ptr<const Places> PlaceTable::current() const
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    for (;;) {
        if (state.building) {
            state.built.wait(lock);
            continue;
        }
        // A table that refuses everything is built again for every request: what failed may
        // answer now (and what still waits costs nothing, see runWithDeadline()).
        if (state.table && !state.table->failure && !state.outOfDate())
            return state.table;
        state.building = true;
        lock.unlock();
        std::shared_ptr<const Places> table;
        try {
            table = state.build();
        } catch (...) {
            lock.lock();
            state.building = false;
            state.built.notify_all();
            throw;
        }
        lock.lock();
        state.table = std::move(table);
        state.building = false;
        state.built.notify_all();
        return state.table;
    }
}

} // namespace sw::helper
