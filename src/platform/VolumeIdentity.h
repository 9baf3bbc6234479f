#pragma once

#include <QtGlobal>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace sw {

// Which mounted file system an entry lives on: its device and, where the kernel tells, the mount
// it was reached through (a bind mount of the same device is a mount of its own).
struct VolumeIdentity {
    quint64 deviceMajor = 0;
    quint64 deviceMinor = 0;
    std::optional<quint64> mountId;

    // Whether two entries lie on the same mounted file system.
    bool sameAs(const VolumeIdentity& other) const
    {
        if (deviceMajor != other.deviceMajor || deviceMinor != other.deviceMinor)
            return false;
        return !mountId || !other.mountId || *mountId == other.mountId;
    }
};

// The identity of the entry `name` in the open folder `dirFd` (a final link is not followed; a
// folder something is mounted on reports the mounted file system), or of `dirFd` itself when
// `name` is empty. Absent when it cannot be asked.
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
    return identity;
}

inline std::optional<VolumeIdentity> volumeIdentity(int fd)
{
    return volumeIdentityAt(fd, "");
}

} // namespace sw
