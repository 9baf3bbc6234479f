#pragma once

// Which mounted file system an entry lies on. Shared by the application and the daemon, so it uses
// nothing but POSIX.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace sw {

// The file system of an entry: its device and, where the kernel tells, the mount it was reached
// through (a bind mount of the same device is a mount of its own).
struct VolumeIdentity {
    std::uint64_t deviceMajor = 0;
    std::uint64_t deviceMinor = 0;
    std::optional<std::uint64_t> mountId;
    // The entry is the root of a mount: something is mounted on it (a bind mount too).
    bool mountRoot = false;

    // Whether two entries lie on the same mounted file system.
    bool sameAs(const VolumeIdentity& other) const
    {
        if (deviceMajor != other.deviceMajor || deviceMinor != other.deviceMinor)
            return false;
        return !mountId || !other.mountId || *mountId == other.mountId;
    }
};

// The identity of the entry `name` in the open folder `dirFd` (a final link is not followed, nor
// an automount triggered; a folder something is mounted on reports the mounted file system), or of
// `dirFd` itself when `name` is empty. Absent (errno set) when it cannot be asked.
inline std::optional<VolumeIdentity> volumeIdentityAt(int dirFd, const char* name)
{
    struct statx stx;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name, flags, STATX_MNT_ID, &stx) != 0)
        return std::nullopt;
    VolumeIdentity identity;
    identity.deviceMajor = stx.stx_dev_major;
    identity.deviceMinor = stx.stx_dev_minor;
    if (stx.stx_mask & STATX_MNT_ID)
        identity.mountId = stx.stx_mnt_id;
    identity.mountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
        && (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return identity;
}

inline std::optional<VolumeIdentity> volumeIdentity(int fd)
{
    return volumeIdentityAt(fd, "");
}

// True when `item`, an entry of the folder `folder`, is a mount point: it lies on another file
// system or mount than that folder, or is the root of a mount (a bind mount of the same one).
inline bool isMountedOn(const VolumeIdentity& folder, const VolumeIdentity& item)
{
    return item.mountRoot || !item.sameAs(folder);
}

// True when the open folder `fd` is a mount point, judged against the folder above it (".." of a
// mount's root is the folder holding the mount point). False when that cannot be told.
inline bool isMountPoint(int fd)
{
    const std::optional<VolumeIdentity> own = volumeIdentity(fd);
    const std::optional<VolumeIdentity> above = volumeIdentityAt(fd, "..");
    return own && above && isMountedOn(*above, *own);
}

// A field of the mount table as the kernel writes it, with its escapes ("\040" for a space, and
// likewise tab, newline and backslash) undone.
inline std::string unescapedMountField(std::string_view field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string text;
    text.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] == '\\' && at + 3 < field.size() && octal(field[at + 1]) && octal(field[at + 2])
            && octal(field[at + 3])) {
            text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0'));
            at += 3;
            continue;
        }
        text += field[at];
    }
    return text;
}

// Why a removal left the file systems mounted at `mountPoints` (paths, at least one): "Another
// file system is mounted at <path>; nothing on it was removed." or, for several, "Other file
// systems are mounted at <path>, <path>; nothing on them was removed."
inline std::string describeMountPoints(const std::vector<std::string>& mountPoints)
{
    if (mountPoints.size() == 1)
        return "Another file system is mounted at " + mountPoints.front() + "; nothing on it was removed.";
    std::string text = "Other file systems are mounted at ";
    for (std::size_t i = 0; i < mountPoints.size(); ++i)
        text += (i == 0 ? "" : ", ") + mountPoints[i];
    return text + "; nothing on them was removed.";
}

} // namespace sw
