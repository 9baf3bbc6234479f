#include "helper/FileActions.h"

#include "helper/PathText.h"

#include "base/VolumeIdentity.h"
#include "base/VolumeTrash.h"

#include <cstdio>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw::helper {

namespace {

// A folder being emptied: its descriptor, its name in the folder above, where it lies, what it
// held when it was read, and whether something below it stays.
struct FolderInWalk {
    UniqueFd fd;
    std::string nameInParent;
    VolumeIdentity volume;
    std::vector<std::string> entries;
    std::size_t next = 0;
    bool keepsSomething = false;
};

// Opens the folder `name` of `parentFd` that fstatat described as `examined`; fails when what
// opened is not that folder (a link or another folder was swapped in meanwhile). Reads nothing
// of a folder on another mount than `parent`: that fails with EXDEV.
SysResult<FolderInWalk> openFolder(int parentFd, const VolumeIdentity& parent, const std::string& name,
                                   const struct stat& examined)
{
    const std::optional<VolumeIdentity> before = volumeIdentityAt(parentFd, name.c_str());
    if (!before)
        return lastError("statx");
    if (isMountedOn(parent, *before))
        return SysError{"open", EXDEV};
    UniqueFd fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return lastError("open");
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return lastError("fstat");
    if (opened.st_dev != examined.st_dev || opened.st_ino != examined.st_ino)
        return SysError{"open", EAGAIN};
    // What opened is checked as well: a mount made over the folder meanwhile is not entered.
    const std::optional<VolumeIdentity> volume = volumeIdentity(fd.get());
    if (!volume)
        return lastError("statx");
    if (isMountedOn(parent, *volume))
        return SysError{"open", EXDEV};
    SysResult<std::vector<std::string>> entries = readFolderEntries(fd.get());
    if (!entries)
        return entries.error();
    return FolderInWalk{std::move(fd), name, *volume, std::move(entries).value(), 0, false};
}

// Walks the item `name` of `parentFd` and everything below it without entering another file
// system. `removing`: removes what it walks, each folder once it is empty, and goes on past what
// it cannot remove (a folder that keeps something stays); else stops at the first failure.
SysStatus walkItem(int parentFd, const std::string& name, std::vector<std::string>* mountPoints, bool removing)
{
    struct stat examined {};
    if (::fstatat(parentFd, name.c_str(), &examined, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError("lstat");
    if (!S_ISDIR(examined.st_mode)) {
        if (removing && ::unlinkat(parentFd, name.c_str(), 0) != 0)
            return lastError("unlink");
        return Done{};
    }

    std::vector<std::string> found;
    std::optional<SysError> firstFailure;
    std::vector<FolderInWalk> walk;
    // Notes what the walk could not take below the folder on top of `walk`: true when the walk
    // goes on.
    const auto leaves = [&](const SysError& error, const std::string& entry) {
        if (error.code == EXDEV) {
            std::string path;
            for (std::size_t level = 1; level < walk.size(); ++level)
                path += walk[level].nameInParent + "/";
            found.push_back(walk.empty() ? std::string() : path + entry);
        } else if (!firstFailure) {
            firstFailure = error;
        }
        if (!walk.empty())
            walk.back().keepsSomething = true;
        return removing;
    };
    const auto outcome = [&]() -> SysStatus {
        if (mountPoints != nullptr)
            *mountPoints = found;
        if (firstFailure)
            return *firstFailure;
        if (!found.empty())
            return SysError{"open", EXDEV};
        return Done{};
    };

    const std::optional<VolumeIdentity> parent = volumeIdentity(parentFd);
    if (!parent)
        return lastError("statx");
    SysResult<FolderInWalk> top = openFolder(parentFd, *parent, name, examined);
    if (!top) {
        leaves(top.error(), name);
        return outcome();
    }
    walk.push_back(std::move(top).value());

    while (!walk.empty()) {
        FolderInWalk& folder = walk.back();
        if (folder.next == folder.entries.size()) {
            const std::string finished = std::move(folder.nameInParent);
            const bool keeps = folder.keepsSomething;
            walk.pop_back();
            const bool isTop = walk.empty();
            const int above = isTop ? parentFd : walk.back().fd.get();
            if (keeps) {
                if (!isTop)
                    walk.back().keepsSomething = true;
            } else if (removing && ::unlinkat(above, finished.c_str(), AT_REMOVEDIR) != 0 && (isTop || errno != ENOENT)) {
                leaves(lastError("rmdir"), finished);
            }
            continue;
        }
        const std::string entry = folder.entries[folder.next++];
        const int folderFd = folder.fd.get();
        struct stat status {};
        if (::fstatat(folderFd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            if (!leaves(lastError("lstat"), entry))
                return outcome();
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            if (removing && ::unlinkat(folderFd, entry.c_str(), 0) != 0 && errno != ENOENT)
                leaves(lastError("unlink"), entry);
            continue;
        }
        SysResult<FolderInWalk> below = openFolder(folderFd, folder.volume, entry, status);
        if (!below) {
            if (below.error().code == ENOENT)
                continue;
            if (!leaves(below.error(), entry))
                return outcome();
            continue;
        }
        walk.push_back(std::move(below).value()); // `folder` is not used past this point
    }
    return outcome();
}

// The user whose Trash `to` is: the owner of the folder it lies in.
SysResult<struct stat> trashOwnerOf(const CanonicalTarget& to)
{
    struct stat owner {};
    if (::fstat(to.parent.get(), &owner) != 0)
        return lastError("fstat");
    return owner;
}

// Why an item with another file system mounted on or below it is not moved to the Trash of its
// volume (a move there must copy and remove, and would take what is mounted along); nothing when
// it may go.
std::optional<std::string> mountedBelowFailure(const CanonicalTarget& from)
{
    std::vector<std::string> mountPoints;
    const SysStatus oneFileSystem = checkOneFileSystem(from.parent.get(), from.name, &mountPoints);
    if (oneFileSystem)
        return std::nullopt;
    if (oneFileSystem.error().code != EXDEV || mountPoints.empty())
        return describeErrno(oneFileSystem.error().code);
    return volumetrash::describeMountsInTrashItem(
        {quotedPath(mountPoints.front().empty() ? from.path : from.path + "/" + mountPoints.front())});
}

// Why an item with another file system mounted below it stays where it is, wherever its Trash
// lies: a rename would take what is mounted there along. The check the application makes as well
// (base/VolumeTrash.h); nothing when there is none.
std::optional<std::string> mountsBelowFailure(const CanonicalTarget& from)
{
    // The item itself first: a rename of a mount point fails with no more than "busy".
    const std::optional<VolumeIdentity> folder = volumeIdentity(from.parent.get());
    const std::optional<VolumeIdentity> item = volumeIdentityAt(from.parent.get(), from.name.c_str());
    if (folder && item && isMountedOn(*folder, *item))
        return volumetrash::describeMountsInTrashItem({quotedPath(from.path)});
    const volumetrash::Outcome<std::vector<std::string>> below =
        volumetrash::mountPointsBelowEntry(from.parent.get(), from.name);
    if (const volumetrash::Failure* failure = std::get_if<volumetrash::Failure>(&below))
        return failure->reason.empty() ? describeErrno(failure->code) : failure->reason;
    const std::vector<std::string>& mountPoints = std::get<std::vector<std::string>>(below);
    if (mountPoints.empty())
        return std::nullopt;
    std::vector<std::string> paths;
    for (const std::string& mountPoint : mountPoints)
        paths.push_back(quotedPath(from.path + "/" + mountPoint));
    return volumetrash::describeMountsInTrashItem(paths);
}

// The move of `from` into the Trash of its own volume for the user whose Trash `to` lies in (the
// mount point not yet opened); `mountPoint` gets the volume's mount point inside the root.
SysResult<volumetrash::Move> volumeTrashMove(const PathResolver& resolver, const CanonicalTarget& from,
                                             const CanonicalTarget& to, std::string& mountPoint)
{
    const SysResult<struct stat> owner = trashOwnerOf(to);
    if (!owner)
        return owner.error();
    const std::optional<VolumeIdentity> volume = volumeIdentity(from.parent.get());
    if (!volume)
        return lastError("statx");
    const auto openFolder = [&](const std::string& folder) { return resolver.openCanonicalFolder(folder); };
    mountPoint = volumetrash::mountPointOf(std::string(parentPath(from.path)), *volume, openFolder);
    return volumetrash::Move{from.parent.get(), from.name, to.name, *volume, -1,
                             joinPath(mountPoint, volumetrash::trashesName), owner.value().st_uid, owner.value().st_gid,
                             quotedPath};
}

// Moves `from` into the Trash of its own volume for the user whose Trash `to` lies in, as
// moveToTrash() describes.
std::optional<std::string> moveToVolumeTrash(const PathResolver& resolver, const PathPolicy& policy,
                                             const CanonicalTarget& from, const CanonicalTarget& to)
{
    std::string mountPoint;
    SysResult<volumetrash::Move> planned = volumeTrashMove(resolver, from, to, mountPoint);
    if (!planned)
        return describeErrno(planned.error().code);
    volumetrash::Move move = std::move(planned).value();
    const std::string trash = volumetrash::userTrashPath(move);
    const auto failure = [&](const std::string& reason) {
        return quotedPath(from.path) + ": cannot be moved to the Trash of its volume (" + quotedPath(trash) + "): " + reason;
    };

    // The daemon makes nothing where it would remove nothing.
    const PathDecision place = policy.decide(joinPath(trash, to.name));
    if (!place.allowed)
        return failure(place.failure.value_or("the folder lies in a protected place"));
    if (std::optional<std::string> mounted = mountedBelowFailure(from))
        return mounted;
    const UniqueFd mountFd = resolver.openCanonicalFolder(mountPoint);
    if (!mountFd.valid())
        return failure(describeErrno(errno));
    move.mountFd = mountFd.get();
    const volumetrash::Outcome<std::string> moved = volumetrash::moveToVolumeTrash(move);
    if (const volumetrash::Failure* refused = std::get_if<volumetrash::Failure>(&moved))
        return failure(refused->reason.empty() ? describeErrno(refused->code) : refused->reason);
    return std::nullopt;
}

} // namespace

SysStatus removeItem(int parentFd, const std::string& name, std::vector<std::string>* mountPoints)
{
    return walkItem(parentFd, name, mountPoints, true);
}

SysStatus checkOneFileSystem(int parentFd, const std::string& name, std::vector<std::string>* mountPoints)
{
    return walkItem(parentFd, name, mountPoints, false);
}

std::optional<std::string> moveToTrash(const PathResolver& resolver, const PathPolicy& policy,
                                       const CanonicalTarget& from, const CanonicalTarget& to)
{
    if (std::optional<std::string> mounted = mountsBelowFailure(from))
        return mounted;
    const SysStatus moved = moveItem(from.parent.get(), from.name, to.parent.get(), to.name);
    if (moved)
        return std::nullopt;
    if (moved.error().code != EXDEV)
        return describeErrno(moved.error().code);
    // Another file system than the user's Trash: the Trash of the item's own volume.
    return moveToVolumeTrash(resolver, policy, from, to);
}

SysStatus moveItem(int sourceParentFd, const std::string& sourceName, int destinationParentFd,
                   const std::string& destinationName)
{
    if (::renameat2(sourceParentFd, sourceName.c_str(), destinationParentFd, destinationName.c_str(),
                    RENAME_NOREPLACE)
        != 0)
        return lastError("renameat2");
    return Done{};
}

} // namespace sw::helper
