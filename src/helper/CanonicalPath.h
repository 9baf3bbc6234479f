#pragma once

// The canonical form of request paths, resolved inside the daemon's root folder.

#include "helper/SystemCall.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace sw::helper {

// Which file a path or descriptor names, whatever path leads to it (a link, a bind mount).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what `fd` refers to, or of its entry `name` (links not followed) when given.
// Device and inode never change for a file, so they are taken as the kernel has them: a network
// or FUSE file system is not asked for fresh attributes (which it might never give).
SysResult<FileIdentity> identityOf(int fd, const char* name = "");

// Where a logical path really is (see PathResolver::locate()).
struct Location {
    std::string path; // the logical path with every link followed
    FileIdentity identity;
    // The mount it was reached through (the first field of the mount table); 0 when the kernel
    // does not tell.
    unsigned long long mountId = 0;
};

// A request path in its canonical form, with the folder that holds it held open. The checks and
// the act that follows both go through `parent`, so a link swapped into the path after the
// resolution cannot send the act anywhere else.
struct CanonicalTarget {
    UniqueFd parent;        // O_PATH descriptor of the resolved parent folder
    std::string name; // the path's last component, unchanged
    std::string path; // the parent folder's logical path, "/", then `name`
};

// One mount of the mount table: which file system, which of its folders is mounted and where (a
// host path), and the file system's type.
struct MountEntry {
    unsigned long long id = 0;
    dev_t device = 0;
    std::string root;
    std::string mountPoint;
    std::string type; // "ext4", "fuse.sshfs", "nfs4", ...
};

// The mount table of the calling thread's mount namespace (/proc/thread-self/mountinfo), in the
// order the mounts were made.
SysResult<std::vector<MountEntry>> readMountTable();

// True for the file systems whose answers come from elsewhere than the machine's own disks and
// may never come: FUSE (a user's own program may serve it) and network file systems, with
// autofs, which mounts them on demand.
bool isRemoteOrUserFileSystem(std::string_view type);

// A mount that shows a folder of a protected place somewhere else as well: at `mountPoint`, what
// `shown` is (logical paths). With "/etc/ssh" bound on "/data/ssh": "/data/ssh" shows "/etc/ssh".
struct MountAlias {
    std::string mountPoint;
    std::string shown;
    bool operator==(const MountAlias&) const = default;
};

// Resolves request paths below one root folder, as a chroot would: "/" in normal use, a test's
// temporary tree under --root. Every lookup goes through openat2 with RESOLVE_IN_ROOT, so ".."
// and absolute link targets stay inside the root. Logical paths are the paths inside the root.
class PathResolver {
public:
    // Opens `rootFolder` (an absolute host path).
    static SysResult<PathResolver> open(const std::string& rootFolder);

    // The canonical form of a request path: standardized, the parent folder resolved the way the
    // file system resolves it (every link followed, inside the root), the last component kept.
    // Nothing when the path is not absolute, contains a NUL byte, names the root itself, or its
    // parent folder cannot be resolved or no longer names the folder that was opened.
    std::optional<CanonicalTarget> canonicalTarget(std::string_view requestPath) const;

    // Where a logical path really is: the logical path of what it names with every link followed
    // (the last component too), inside the root, and the identity of what it leads to; or why it
    // could not be looked up (ENOENT when it does not exist; EXDEV when it lies outside the root).
    SysResult<Location> locate(std::string_view logicalPath) const;

    // The names in the folder a logical path leads to (every link followed), "." and ".." left out.
    SysResult<std::vector<std::string>> listFolder(std::string_view logicalPath) const;

    // The other logical paths that lead to the place `location` names through the mounts of the
    // file system it lies on, as the mount table `mounts` tells them: with "/data/home" bound on
    // "/home", "/data/home/ann" for "/home/ann" and the other way round. Only those inside the
    // root; none when the table does not tell where the place lies.
    std::vector<std::string> otherMountedPaths(const Location& location, const std::vector<MountEntry>& mounts) const;

    // The mount of `mounts` that `location` lies on; nothing when the table does not tell.
    const MountEntry* mountOf(const Location& location, const std::vector<MountEntry>& mounts) const;

    // The mounts inside the root that show a folder strictly inside the place `location` names
    // (the same file system, a mounted folder inside the place's; or a folder of another file
    // system mounted inside the place): where each is mounted, and the path of the place it shows.
    // With "/etc/ssh" bound on "/data/ssh", for "/etc": "/data/ssh" showing "/etc/ssh"; with a
    // file system of its own on "/boot/efi" whose "EFI" is bound on "/data/efi", for "/boot":
    // "/data/efi" showing "/boot/efi/EFI".
    std::vector<MountAlias> mountedParts(const Location& location, const std::vector<MountEntry>& mounts) const;

    // The identity of the root folder.
    SysResult<FileIdentity> rootIdentity() const { return identityOf(m_root.get()); }

    // An O_PATH descriptor of the folder at a canonical logical path, walked without following
    // any link; an invalid one when that does not lead to a folder.
    UniqueFd openCanonicalFolder(std::string_view logicalPath) const;

    // A second resolver over the same root folder (the same folder, not its path looked up again).
    SysResult<PathResolver> duplicate() const;

    // The logical path of a host path inside the root; nothing when it lies outside.
    std::optional<std::string> logicalPathOf(std::string_view hostPath) const;

    const std::string& rootHostPath() const { return m_rootHostPath; }

private:
    PathResolver(UniqueFd root, std::string rootHostPath);

    // The host path of a logical path.
    std::string hostPathOf(std::string_view logicalPath) const;

    // Where `location` lies: the mount it is on, its host path, and its path inside that mount's
    // file system. Nothing when the table does not tell (no mount, or one of another device).
    struct PlaceInFileSystem {
        const MountEntry* own = nullptr;
        std::string hostPath;
        std::string inFileSystem;
    };
    std::optional<PlaceInFileSystem> placeInFileSystem(const Location& location,
                                                       const std::vector<MountEntry>& mounts) const;

    // openat2 below the root with RESOLVE_IN_ROOT and the given extra resolve flags.
    int openInRoot(std::string_view logicalPath, int flags, unsigned long long resolve) const;

    UniqueFd m_root;
    std::string m_rootHostPath;
};

// The names in the folder `folderFd` (opened to be read), "." and ".." left out.
SysResult<std::vector<std::string>> readFolderEntries(int folderFd);

// The host path the kernel reports for an open descriptor, through /proc/self/fd.
SysResult<std::string> hostPathOfDescriptor(int fd);

} // namespace sw::helper
