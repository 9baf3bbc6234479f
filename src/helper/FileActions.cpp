#include "helper/FileActions.h"

#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw::helper {

namespace {

// A folder being emptied: its descriptor, its name in the folder above and what it held when it
// was read.
struct FolderInWalk {
    Fd fd;
    std::string nameInParent;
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
// opened is not that folder (a link or another folder was swapped in meanwhile).
SysResult<FolderInWalk> openFolder(int parentFd, const std::string& name, const struct stat& examined)
{
    Fd fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return lastError("open");
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return lastError("fstat");
    if (opened.st_dev != examined.st_dev || opened.st_ino != examined.st_ino)
        return SysError{"open", EAGAIN};
    SysResult<std::vector<std::string>> entries = readEntries(fd.get());
    if (!entries)
        return entries.error();
    return FolderInWalk{std::move(fd), name, std::move(entries).value(), 0};
}

} // namespace

SysStatus removeItem(int parentFd, const std::string& name)
{
    struct stat examined {};
    if (::fstatat(parentFd, name.c_str(), &examined, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError("lstat");
    if (!S_ISDIR(examined.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0)
            return lastError("unlink");
        return Done{};
    }

    std::vector<FolderInWalk> walk;
    SysResult<FolderInWalk> top = openFolder(parentFd, name, examined);
    if (!top)
        return top.error();
    walk.push_back(std::move(top).value());

    while (!walk.empty()) {
        FolderInWalk& folder = walk.back();
        if (folder.next == folder.entries.size()) {
            const std::string finished = std::move(folder.nameInParent);
            walk.pop_back();
            const bool isTop = walk.empty();
            const int above = isTop ? parentFd : walk.back().fd.get();
            if (::unlinkat(above, finished.c_str(), AT_REMOVEDIR) != 0 && (isTop || errno != ENOENT))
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
            if (::unlinkat(folderFd, entry.c_str(), 0) != 0 && errno != ENOENT)
                return lastError("unlink");
            continue;
        }
        SysResult<FolderInWalk> below = openFolder(folderFd, entry, status);
        if (!below) {
            if (below.error().code == ENOENT)
                continue;
            return below.error();
        }
        walk.push_back(std::move(below).value()); // `folder` is not used past this point
    }
    return Done{};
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
