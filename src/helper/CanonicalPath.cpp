/*
 * Resolves request paths inside a root folder held open as a descriptor. Every look-up goes
 * through openat2 with RESOLVE_IN_ROOT and without magic links, so it stays below that root.
 * "Logical" paths are relative to the root, and "host" paths are what the kernel reports in /proc;
 * logicalPathOf and hostPathOf convert between them by text on the root's recorded host path. A
 * Location records the device, inode and mount id of what was opened. Against the parsed mountinfo
 * table, otherMountedPaths and mountedParts use it to find where the same folders also appear.
 * canonicalTarget returns an open parent folder and a name, after re-walking the parent without
 * symlinks to confirm it.
 */
#include "helper/CanonicalPath.h"

#include "helper/PathText.h"

#include "base/VolumeIdentity.h"

#include <climits>
#include <cstdio>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sw::helper {

namespace {

// openat2 answers EAGAIN when a rename raced with the lookup. A bounded number of retries keeps
// a caller that renames in a loop from holding a request forever; the request is then refused.
constexpr int maxLookupAttempts = 16;

// Compares device and inode. A failed statx on either side counts as different, so callers refuse.
bool sameObject(int first, int second)
{
    const SysResult<FileIdentity> a = identityOf(first);
    const SysResult<FileIdentity> b = identityOf(second);
    return a && b && a.value() == b.value();
}

// statx without asking the file system for fresh attributes (see identityOf()).
int statWithoutAsking(int fd, const char* name, int flags, unsigned mask, struct statx& status)
{
    // Only the device and inode are asked for, and cached values serve for them, so no round trip
    // to a remote file system is made.
    return ::statx(fd, name, flags | AT_STATX_DONT_SYNC, mask, &status);
}

} // namespace

SysResult<std::vector<MountEntry>> readMountTable()
{
    // thread-self gives the mount table of the calling thread's mount namespace.
    UniqueFd fd(::open("/proc/thread-self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return lastError("open");
    std::string text;
    char buffer[8192];
    // The whole file is read before parsing, so that lines are split from complete text. EINTR
    // retries the read.
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return lastError("read");
        if (got == 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long mountId = 0;
        // A line begins with mount id, parent id, major:minor, root and mount point. One line that
        // does not parse fails the whole table with EINVAL rather than being skipped.
        if (!(fields >> id >> parent >> numbers >> root >> mountPoint)
            || std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2
            || std::sscanf(id.c_str(), "%llu", &mountId) != 1)
            return SysError{"read", EINVAL};
        // The optional fields end with "-"; the file system's type follows.
        std::string field;
        // Skips the mount options and optional fields up to the "-" separator.
        while (fields >> field && field != "-") {
        }
        std::string type;
        // A line with no type after the separator leaves the type empty.
        fields >> type;
        mounts.push_back(MountEntry{mountId, makedev(major, minor), unescapedMountField(root), unescapedMountField(mountPoint),
                                    unescapedMountField(type)});
    }
    return mounts;
}

bool isRemoteOrUserFileSystem(std::string_view type)
{
    static constexpr std::string_view remote[] = {
        "fuse", "fuseblk", "nfs", "nfs4", "cifs", "smb3", "smbfs", "ceph", "glusterfs", "9p",
        "afs", "coda", "lustre", "ncpfs", "davfs", "autofs", "orangefs", "gfs2", "ocfs2",
    };
    // Any FUSE subtype, written "fuse." plus a name, counts here.
    if (type.starts_with("fuse."))
        return true;
    for (const std::string_view each : remote) {
        if (type == each)
            return true;
    }
    return false;
}

SysResult<FileIdentity> identityOf(int fd, const char* name)
{
    struct statx status {};
    // An empty name describes `fd` itself. Otherwise the entry `name` in folder `fd` is described,
    // and a final symlink gives the link's own identity.
    const int flags = *name == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
    if (statWithoutAsking(fd, name, flags, STATX_INO, status) != 0)
        return lastError("statx");
    return FileIdentity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
}

SysResult<std::vector<std::string>> readFolderEntries(int folderFd)
{
    // fdopendir takes over the descriptor it is given, so it gets a copy.
    const int copy = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return lastError("fcntl");
    // On failure the copy is still ours and is closed below. On success closedir closes the copy,
    // and the caller's descriptor stays open.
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
            // Saved before closedir, which may change errno.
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

SysResult<std::string> hostPathOfDescriptor(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink does not terminate the text. A result that fills all PATH_MAX + 1 bytes may be cut
    // short, so it is refused below.
    std::string target(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0)
        return lastError("readlink");
    if (std::size_t(length) >= target.size())
        return SysError{"readlink", ENAMETOOLONG};
    target.resize(std::size_t(length));
    return target;
}

PathResolver::PathResolver(UniqueFd root, std::string rootHostPath)
    : m_root(std::move(root)), m_rootHostPath(std::move(rootHostPath))
{
}

SysResult<PathResolver> PathResolver::open(const std::string& rootFolder)
{
    // Only an absolute root is taken; a relative one would depend on the working folder.
    if (rootFolder.empty() || rootFolder.front() != '/')
        return SysError{"open", EINVAL};
    // O_PATH is enough, because the descriptor only anchors look-ups and is never read.
    UniqueFd root(::open(rootFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return lastError("open");
    // Taken once and kept. logicalPathOf and hostPathOf compare against this text.
    SysResult<std::string> hostPath = hostPathOfDescriptor(root.get());
    if (!hostPath)
        return hostPath.error();
    return PathResolver(std::move(root), std::move(hostPath).value());
}

int PathResolver::openInRoot(std::string_view logicalPath, int flags, unsigned long long resolve) const
{
    // The logical path is standardized and absolute; below the root it is taken relative.
    std::string relative(logicalPath.size() > 1 ? logicalPath.substr(1) : std::string_view("."));
    // "/" becomes "." and "/a/b" becomes "a/b", because the path is resolved relative to the root
    // descriptor.
    open_how how{};
    how.flags = std::uint64_t(flags | O_CLOEXEC);
    // RESOLVE_IN_ROOT keeps ".." and absolute symlinks inside the root, and the caller's resolve
    // bits are added.
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS | resolve;
    // Only EAGAIN and EINTR retry. Any other error returns -1 at once, leaving errno for
    // lastError. After 16 attempts -1 is returned with the last errno.
    for (int attempt = 0; attempt < maxLookupAttempts; ++attempt) {
        const long fd = ::syscall(SYS_openat2, m_root.get(), relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != EAGAIN && errno != EINTR))
            return int(fd);
    }
    return -1;
}

SysResult<Location> PathResolver::locate(std::string_view logicalPath) const
{
    // A relative path or an embedded NUL is refused before the path is used as a C string.
    if (logicalPath.empty() || logicalPath.front() != '/' || logicalPath.find('\0') != std::string_view::npos)
        return SysError{"open", EINVAL};
    UniqueFd fd(openInRoot(standardizePath(logicalPath), O_PATH, 0));
    if (!fd.valid())
        return lastError("openat2");
    struct statx status {};
    // The mount id may not be reported, so the mask is checked before use.
    if (statWithoutAsking(fd.get(), "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, status) != 0)
        return lastError("statx");
    SysResult<std::string> hostPath = hostPathOfDescriptor(fd.get());
    if (!hostPath)
        return hostPath.error();
    // When the kernel's path for the opened file does not lie under the root's recorded host path,
    // the result is refused with EXDEV.
    std::optional<std::string> logical = logicalPathOf(hostPath.value());
    if (!logical)
        return SysError{"readlink", EXDEV};
    // 0 stands for "not reported". mountOf then falls back to the longest mount point.
    const unsigned long long mountId = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
    return Location{std::move(*logical), FileIdentity{makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino},
                    mountId};
}

SysResult<std::vector<std::string>> PathResolver::listFolder(std::string_view logicalPath) const
{
    if (logicalPath.empty() || logicalPath.front() != '/' || logicalPath.find('\0') != std::string_view::npos)
        return SysError{"open", EINVAL};
    // Opened for reading, not O_PATH, because readdir needs a readable descriptor.
    UniqueFd fd(openInRoot(standardizePath(logicalPath), O_RDONLY | O_DIRECTORY, 0));
    if (!fd.valid())
        return lastError("openat2");
    return readFolderEntries(fd.get());
}

std::vector<std::string> PathResolver::otherMountedPaths(const Location& location,
                                                        const std::vector<MountEntry>& mounts) const
{
    std::vector<std::string> found;
    // Where it lies in its file system, then everywhere that folder is mounted.
    const std::optional<PlaceInFileSystem> place = placeInFileSystem(location, mounts);
    if (!place)
        return found;
    const MountEntry* own = place->own;
    const std::string& inFileSystem = place->inFileSystem;
    for (const MountEntry& mount : mounts) {
        // Only mounts of the same device whose root contains the folder can show it.
        if (mount.device != own->device || !isSameOrBelow(inFileSystem, mount.root))
            continue;
        // Example: inFileSystem "/home/u/x", mount root "/home", mount point "/mnt/h" gives below
        // "/u/x" and other "/mnt/h/u/x". With root "/", the whole path is kept.
        const std::string_view below = std::string_view(inFileSystem).substr(mount.root == "/" ? 0 : mount.root.size());
        const std::string other = standardizePath(mount.mountPoint + "/" + std::string(below));
        std::optional<std::string> logical = logicalPathOf(other);
        // The location's own path and repeats are left out. A mount point outside the resolver's
        // root is dropped, since logicalPathOf yields nothing for it.
        if (logical && *logical != location.path) {
            bool known = false;
            for (const std::string& each : found)
                known = known || each == *logical;
            if (!known)
                found.push_back(std::move(*logical));
        }
    }
    return found;
}

std::string PathResolver::hostPathOf(std::string_view logicalPath) const
{
    // Example with root host path "/srv/r": "/" gives "/srv/r", and "/a" gives "/srv/r/a".
    if (m_rootHostPath == "/")
        return std::string(logicalPath);
    return logicalPath == "/" ? m_rootHostPath : m_rootHostPath + std::string(logicalPath);
}

const MountEntry* PathResolver::mountOf(const Location& location, const std::vector<MountEntry>& mounts) const
{
    const std::string hostPath = hostPathOf(location.path);
    // The one it was reached through, when the kernel told; otherwise the one with the longest
    // mount point above it, the last made of those.
    const MountEntry* own = nullptr;
    for (const MountEntry& mount : mounts) {
        // When the mount id is known, the entry with that id is used, provided the path lies under
        // its mount point. The last such entry wins.
        if (location.mountId != 0 && mount.id == location.mountId && isSameOrBelow(hostPath, mount.mountPoint))
            own = &mount;
    }
    for (const MountEntry& mount : mounts) {
        // Without a mount id, ">=" lets a later entry win over an earlier one with an equally long
        // mount point. Example: entries for "/", "/home" and again "/home" make "/home/u" pick the
        // last one.
        if (location.mountId == 0 && isSameOrBelow(hostPath, mount.mountPoint)
            && (own == nullptr || mount.mountPoint.size() >= own->mountPoint.size()))
            own = &mount;
    }
    return own;
}

std::optional<PathResolver::PlaceInFileSystem> PathResolver::placeInFileSystem(const Location& location,
                                                                               const std::vector<MountEntry>& mounts) const
{
    const MountEntry* own = mountOf(location, mounts);
    // A device that differs from the file's own means the chosen mount does not hold the file, so
    // no place is given.
    if (own == nullptr || own->device != location.identity.device)
        return std::nullopt;
    std::string hostPath = hostPathOf(location.path);
    // Example: mount point "/data", root "/vol", host path "/data/x" give rest "/x" and
    // inFileSystem "/vol/x".
    const std::string_view rest = std::string_view(hostPath).substr(own->mountPoint == "/" ? 0 : own->mountPoint.size());
    std::string inFileSystem = standardizePath(own->root + "/" + std::string(rest));
    return PlaceInFileSystem{own, std::move(hostPath), std::move(inFileSystem)};
}

std::vector<MountAlias> PathResolver::mountedParts(const Location& location, const std::vector<MountEntry>& mounts) const
{
    std::vector<MountAlias> parts;
    const std::optional<PlaceInFileSystem> place = placeInFileSystem(location, mounts);
    if (!place)
        return parts;
    const MountEntry* own = place->own;
    const std::string& hostPath = place->hostPath;
    const std::string& inFileSystem = place->inFileSystem;
    // Adds a pair only when an equal pair is not already listed.
    const auto add = [&parts](MountAlias part) {
        for (const MountAlias& known : parts) {
            if (known == part)
                return;
        }
        parts.push_back(std::move(part));
    };
    // `mount` shows the folder `folder` of the file system `shownFrom` shows at `shownAt` (a
    // logical path) when both are of one device and the folder lies at or below `shownFrom`'s root.
    const auto addShowing = [&](const MountEntry& shownFrom, const std::string& shownAt, bool strictly) {
        for (const MountEntry& mount : mounts) {
            // Skips the entry being compared against. `strictly` decides whether a mount of
            // exactly shownFrom's root counts.
            if (mount.device != shownFrom.device || &mount == &shownFrom
                || !(strictly ? isStrictlyBelow(mount.root, shownFrom.root) : isSameOrBelow(mount.root, shownFrom.root)))
                continue;
            const std::optional<std::string> mountPoint = logicalPathOf(mount.mountPoint);
            // Example: shownFrom root "/vol/x", mount root "/vol/x/y", shownAt "/p" give inside
            // "/y" and shown "/p/y". A mount point equal to that path adds no pair.
            const std::string_view inside =
                std::string_view(mount.root).substr(shownFrom.root == "/" ? 0 : shownFrom.root.size());
            std::string shown = standardizePath(shownAt + std::string(inside));
            if (mountPoint && *mountPoint != shown)
                add(MountAlias{*mountPoint, std::move(shown)});
        }
    };
    // The place's own file system, from the folder the place is in it.
    MountEntry placeInOwn = *own;
    // A copy whose root is the place's folder, so that only mounts of folders strictly below it
    // count. Being a copy, it never matches an entry of the table by address.
    placeInOwn.root = inFileSystem;
    placeInOwn.mountPoint.clear();
    addShowing(placeInOwn, location.path, true);
    // Another file system mounted inside the place (a separate /boot/efi in /boot) is part of the
    // place too, and so is whatever else shows that file system's folders (/boot/efi bound on
    // /data/efi). Mounts of the place's own file system are the ones above.
    for (const MountEntry& inner : mounts) {
        // Only file systems of another device mounted strictly below the place's host path count
        // here.
        if (inner.device == own->device || !isStrictlyBelow(inner.mountPoint, hostPath))
            continue;
        const std::optional<std::string> innerPath = logicalPathOf(inner.mountPoint);
        if (innerPath)
            addShowing(inner, *innerPath, false);
    }
    return parts;
}

UniqueFd PathResolver::openCanonicalFolder(std::string_view logicalPath) const
{
    if (logicalPath.empty() || logicalPath.front() != '/' || logicalPath.find('\0') != std::string_view::npos)
        return UniqueFd();
    // RESOLVE_NO_SYMLINKS fails the open on any symlink in the path, so only a spelling without
    // links succeeds.
    return UniqueFd(openInRoot(logicalPath, O_PATH | O_DIRECTORY, RESOLVE_NO_SYMLINKS));
}

SysResult<PathResolver> PathResolver::duplicate() const
{
    // The copy owns its own root descriptor and keeps the same host path text.
    UniqueFd root(::fcntl(m_root.get(), F_DUPFD_CLOEXEC, 0));
    if (!root.valid())
        return lastError("fcntl");
    return PathResolver(std::move(root), m_rootHostPath);
}

std::optional<std::string> PathResolver::logicalPathOf(std::string_view hostPath) const
{
    if (hostPath.empty() || hostPath.front() != '/')
        return std::nullopt;
    // With the root at "/", host and logical paths are the same.
    if (m_rootHostPath == "/")
        return std::string(hostPath);
    if (hostPath == m_rootHostPath)
        return std::string("/");
    if (!isStrictlyBelow(hostPath, m_rootHostPath))
        return std::nullopt;
    // Example with root host path "/srv/r": "/srv/r/a" gives "/a".
    return std::string(hostPath.substr(m_rootHostPath.size()));
}

std::optional<CanonicalTarget> PathResolver::canonicalTarget(std::string_view requestPath) const
{
    // The NUL test comes before anything treats the path as a C string.
    if (requestPath.empty() || requestPath.front() != '/' || requestPath.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string standardized = standardizePath(requestPath);
    const std::string_view name = lastComponent(standardized);
    // A standardized path with no last component has nothing to name in a parent, so it is
    // refused.
    if (name.empty())
        return std::nullopt;

    // Only the parent is resolved. The last component stays a name for the caller to act on
    // relative to the parent, and it is not followed even when it is a symlink.
    UniqueFd parent(openInRoot(parentPath(standardized), O_PATH | O_DIRECTORY, 0));
    if (!parent.valid())
        return std::nullopt;
    // Where that folder really is: the path the kernel keeps for it, taken back into the root...
    SysResult<std::string> hostPath = hostPathOfDescriptor(parent.get());
    if (!hostPath)
        return std::nullopt;
    std::optional<std::string> parentLogical = logicalPathOf(hostPath.value());
    if (!parentLogical)
        return std::nullopt;
    // ...and confirmed: that path, walked without following any link, leads to the same folder.
    // A folder renamed or removed meanwhile fails here and the request is refused.
    UniqueFd confirmed(openInRoot(*parentLogical, O_PATH | O_DIRECTORY, RESOLVE_NO_SYMLINKS));
    // The check compares device and inode.
    if (!confirmed.valid() || !sameObject(parent.get(), confirmed.get()))
        return std::nullopt;

    CanonicalTarget target;
    target.parent = std::move(parent);
    target.name = std::string(name);
    // Built from the confirmed parent path rather than the request text. Example: a request
    // through a symlinked folder yields the folder's real path.
    target.path = joinPath(*parentLogical, name);
    return target;
}

} // namespace sw::helper
