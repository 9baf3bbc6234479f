#include "helper/FileActions.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include <dirent.h>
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

SysResult<std::vector<std::string>> readEntries(int folderFd)
{
    // fdopendir takes over the descriptor it is given, so it gets a copy.
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return lastError("fcntl");
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        const SysError error = lastError("fdopendir");
        ::close(copy);
        return error;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0; // tells the end of the folder from an error
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            const int code = errno;
            ::closedir(stream);
            if (code != 0)
                return SysError{"readdir", code};
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
}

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
    SysResult<std::vector<std::string>> entries = readEntries(fd.get());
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
