#include "helper/FileActions.h"

#include "helper/PathText.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sw::helper {

namespace {

// Which file system and which mount an item lies on.
struct Placement {
    dev_t device = 0;
    std::optional<std::uint64_t> mount; // the mount's id, when the kernel tells it
    bool mountRoot = false;             // the item is the root of a mount
};

// The placement of `name` in `folderFd` (links not followed), or of `folderFd` itself for "".
SysResult<Placement> placementOf(int folderFd, const char* name)
{
    struct statx status {};
    const int flags = (*name == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW) | AT_NO_AUTOMOUNT;
    if (::statx(folderFd, name, flags, STATX_INO | STATX_MNT_ID, &status) != 0)
        return lastError("statx");
    Placement placement;
    placement.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    if ((status.stx_mask & STATX_MNT_ID) != 0)
        placement.mount = status.stx_mnt_id;
    placement.mountRoot = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
        && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return placement;
}

// True when `item` lies on another file system or mount than the folder that holds it: a
// mount point (a bind mount of the same file system too).
bool isMountedOn(const Placement& folder, const Placement& item)
{
    return item.device != folder.device || item.mountRoot || (folder.mount && item.mount && *folder.mount != *item.mount);
}

// A folder being emptied: its descriptor, its name in the folder above, where it lies and what
// it held when it was read.
struct FolderInWalk {
    UniqueFd fd;
    std::string nameInParent;
    Placement placement;
    std::vector<std::string> entries;
    std::size_t next = 0;
};

// Opens the folder `name` of `parentFd` that fstatat described as `examined`; fails when what
// opened is not that folder (a link or another folder was swapped in meanwhile). Reads nothing
// of a folder on another mount than `parent`: that fails with EXDEV.
SysResult<FolderInWalk> openFolder(int parentFd, const Placement& parent, const std::string& name,
                                   const struct stat& examined)
{
    const SysResult<Placement> before = placementOf(parentFd, name.c_str());
    if (!before)
        return before.error();
    if (isMountedOn(parent, before.value()))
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
    SysResult<Placement> placement = placementOf(fd.get(), "");
    if (!placement)
        return placement.error();
    if (isMountedOn(parent, placement.value()))
        return SysError{"open", EXDEV};
    SysResult<std::vector<std::string>> entries = readFolderEntries(fd.get());
    if (!entries)
        return entries.error();
    return FolderInWalk{std::move(fd), name, placement.value(), std::move(entries).value(), 0};
}

// Walks the item `name` of `parentFd` and everything below it without entering another file
// system; `removing`: removes what it walked, each folder once it is empty.
SysStatus walkItem(int parentFd, const std::string& name, std::string* mountPoint, bool removing)
{
    struct stat examined {};
    if (::fstatat(parentFd, name.c_str(), &examined, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError("lstat");
    if (!S_ISDIR(examined.st_mode)) {
        if (removing && ::unlinkat(parentFd, name.c_str(), 0) != 0)
            return lastError("unlink");
        return Done{};
    }

    // Where the walk stopped at another mount, as a path below the item ("" for the item).
    const auto stoppedAt = [&](const std::vector<FolderInWalk>& walk, const std::string& entry) {
        if (mountPoint == nullptr)
            return;
        std::string path;
        for (std::size_t level = 1; level < walk.size(); ++level)
            path += walk[level].nameInParent + "/";
        *mountPoint = walk.empty() ? std::string() : path + entry;
    };

    const SysResult<Placement> parent = placementOf(parentFd, "");
    if (!parent)
        return parent.error();
    std::vector<FolderInWalk> walk;
    SysResult<FolderInWalk> top = openFolder(parentFd, parent.value(), name, examined);
    if (!top) {
        if (top.error().code == EXDEV)
            stoppedAt(walk, name);
        return top.error();
    }
    walk.push_back(std::move(top).value());

    while (!walk.empty()) {
        FolderInWalk& folder = walk.back();
        if (folder.next == folder.entries.size()) {
            const std::string finished = std::move(folder.nameInParent);
            walk.pop_back();
            const bool isTop = walk.empty();
            const int above = isTop ? parentFd : walk.back().fd.get();
            if (removing && ::unlinkat(above, finished.c_str(), AT_REMOVEDIR) != 0 && (isTop || errno != ENOENT))
                return lastError("rmdir");
            continue;
        }
        const std::string entry = folder.entries[folder.next++];
        const int folderFd = folder.fd.get();
        struct stat status {};
        if (::fstatat(folderFd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return lastError("lstat");
        }
        if (!S_ISDIR(status.st_mode)) {
            if (removing && ::unlinkat(folderFd, entry.c_str(), 0) != 0 && errno != ENOENT)
                return lastError("unlink");
            continue;
        }
        SysResult<FolderInWalk> below = openFolder(folderFd, folder.placement, entry, status);
        if (!below) {
            if (below.error().code == ENOENT)
                continue;
            if (below.error().code == EXDEV)
                stoppedAt(walk, entry);
            return below.error();
        }
        walk.push_back(std::move(below).value()); // `folder` is not used past this point
    }
    return Done{};
}

constexpr char volumeTrashesName[] = ".Trashes";
// How many names a move into a volume's Trash tries: "name", "name 2", ... "name 10000".
constexpr int maxTrashNameAttempts = 10000;

bool onSameVolume(const Placement& first, const Placement& second)
{
    return first.device == second.device && (!first.mount || !second.mount || *first.mount == *second.mount);
}

// "name" and "name N" before the extension ("a 2.txt"); a leading dot starts no extension.
std::string numberedName(const std::string& name, int attempt)
{
    if (attempt == 1)
        return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + " " + std::to_string(attempt);
    return name.substr(0, dot) + " " + std::to_string(attempt) + name.substr(dot);
}

// The folder `name` of the folder `parentFd`, opened to be read, made (mode 0700) when missing;
// `made` tells whether this call made it. A link or anything else that is not a folder fails
// (ELOOP, ENOTDIR).
SysResult<UniqueFd> openOrMakeFolder(int parentFd, const char* name, bool& made)
{
    made = false;
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::openat(parentFd, name, flags));
    if (fd.valid())
        return fd;
    if (errno != ENOENT)
        return lastError("open");
    made = ::mkdirat(parentFd, name, 0700) == 0;
    if (!made && errno != EEXIST)
        return lastError("mkdir");
    fd = UniqueFd(::openat(parentFd, name, flags));
    if (!fd.valid())
        return lastError("open");
    return fd;
}

// True when `fd` is the folder just made in a folder on `device`: this process's own, empty, with
// no mode bits beyond those it was made with, on that device. Anything else was swapped in
// between the making and the opening.
bool isFolderJustMade(int fd, dev_t device)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 07077) != 0 || status.st_dev != device)
        return false;
    const SysResult<std::vector<std::string>> entries = readFolderEntries(fd);
    return entries && entries.value().empty();
}

std::string volumeTrashFailure(const std::string& path, const std::string& trash, const std::string& reason)
{
    return path + ": cannot be moved to the Trash of its volume (" + trash + "): " + reason;
}

} // namespace

std::string describeMountPoint(const std::string& path)
{
    return "Another file system is mounted at " + path + "; nothing on it was removed.";
}

SysStatus removeItem(int parentFd, const std::string& name, std::string* mountPoint)
{
    return walkItem(parentFd, name, mountPoint, true);
}

SysStatus checkOneFileSystem(int parentFd, const std::string& name, std::string* mountPoint)
{
    return walkItem(parentFd, name, mountPoint, false);
}

std::optional<std::string> moveToTrash(const PathResolver& resolver, const PathPolicy& policy,
                                       const CanonicalTarget& from, const CanonicalTarget& to)
{
    const SysStatus moved = moveItem(from.parent.get(), from.name, to.parent.get(), to.name);
    if (moved)
        return std::nullopt;
    if (moved.error().code != EXDEV)
        return describeErrno(moved.error().code);

    // The Trash of the item's own volume, for the user whose Trash `to` is.
    struct stat trashOwner {};
    if (::fstat(to.parent.get(), &trashOwner) != 0)
        return describeErrno(errno);
    const SysResult<Placement> volume = placementOf(from.parent.get(), "");
    if (!volume)
        return describeErrno(volume.error().code);
    std::string mountPoint(parentPath(from.path));
    while (mountPoint != "/") {
        const std::string up(parentPath(mountPoint));
        const UniqueFd upFd = resolver.openCanonicalFolder(up);
        const SysResult<Placement> upVolume = upFd.valid() ? placementOf(upFd.get(), "") : SysResult<Placement>(SysError{"open", ENOENT});
        if (!upVolume || !onSameVolume(upVolume.value(), volume.value()))
            break;
        mountPoint = up;
    }
    const std::string uid = std::to_string(trashOwner.st_uid);
    const std::string trashes = joinPath(mountPoint, volumeTrashesName);
    const std::string trash = joinPath(trashes, uid);
    const auto failure = [&](const std::string& reason) { return volumeTrashFailure(from.path, trash, reason); };

    // The daemon makes nothing where it would remove nothing.
    const PathDecision place = policy.decide(joinPath(trash, to.name));
    if (!place.allowed)
        return failure(place.failure.value_or("the folder lies in a protected place"));
    // It would take what is mounted below it along, away from the volume it is on.
    std::string mountedBelow;
    const SysStatus oneFileSystem = checkOneFileSystem(from.parent.get(), from.name, &mountedBelow);
    if (!oneFileSystem && oneFileSystem.error().code == EXDEV)
        return describeMountPoint(mountedBelow.empty() ? from.path : from.path + "/" + mountedBelow);
    if (!oneFileSystem)
        return describeErrno(oneFileSystem.error().code);

    const UniqueFd mountFd = resolver.openCanonicalFolder(mountPoint);
    if (!mountFd.valid())
        return failure(describeErrno(errno));
    struct stat mountStatus {};
    if (::fstat(mountFd.get(), &mountStatus) != 0)
        return failure(describeErrno(errno));
    // Shared by every user of the volume: each may add a folder, none may list them, and none
    // may take away or swap another's. Only one of root's, with the sticky bit, is used.
    bool made = false;
    const SysResult<UniqueFd> trashesFd = openOrMakeFolder(mountFd.get(), volumeTrashesName, made);
    if (!trashesFd) {
        const int code = trashesFd.error().code;
        return failure(code == ELOOP || code == ENOTDIR ? trashes + " is not a folder" : describeErrno(code));
    }
    if (made) {
        if (!isFolderJustMade(trashesFd.value().get(), mountStatus.st_dev))
            return failure(trashes + " changed while it was made");
        if (::fchmod(trashesFd.value().get(), 01333) != 0)
            return failure(describeErrno(errno));
    }
    struct stat trashesStatus {};
    if (::fstat(trashesFd.value().get(), &trashesStatus) != 0)
        return failure(describeErrno(errno));
    if (trashesStatus.st_uid != 0)
        return failure(trashes + " does not belong to root");
    if ((trashesStatus.st_mode & S_ISVTX) == 0)
        return failure(trashes + " does not have the sticky bit");
    // The user's own Trash there: a folder of the user's, closed to everyone else. One just made
    // is checked to be that one before it is given away, through its descriptor only.
    const SysResult<UniqueFd> trashResult = openOrMakeFolder(trashesFd.value().get(), uid.c_str(), made);
    if (!trashResult) {
        const int code = trashResult.error().code;
        return failure(code == ELOOP || code == ENOTDIR ? trash + " is not a folder" : describeErrno(code));
    }
    const UniqueFd& trashFd = trashResult.value();
    if (made) {
        if (!isFolderJustMade(trashFd.get(), trashesStatus.st_dev))
            return failure(trash + " changed while it was made");
        if (::fchown(trashFd.get(), trashOwner.st_uid, trashOwner.st_gid) != 0 || ::fchmod(trashFd.get(), 0700) != 0)
            return failure(describeErrno(errno));
    }
    struct stat status {};
    if (::fstat(trashFd.get(), &status) != 0)
        return failure(describeErrno(errno));
    if (status.st_uid != trashOwner.st_uid || (status.st_mode & 022) != 0)
        return failure("the folder belongs to someone else or others may write in it");
    const SysResult<Placement> trashVolume = placementOf(trashFd.get(), "");
    if (!trashVolume || !onSameVolume(trashVolume.value(), volume.value()))
        return failure("the folder is on another file system");

    for (int attempt = 1; attempt <= maxTrashNameAttempts; ++attempt) {
        const std::string candidate = numberedName(to.name, attempt);
        const SysStatus renamed = moveItem(from.parent.get(), from.name, trashFd.get(), candidate);
        if (renamed)
            return std::nullopt;
        if (renamed.error().code != EEXIST)
            return failure(describeErrno(renamed.error().code));
    }
    return failure(describeErrno(EEXIST));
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
