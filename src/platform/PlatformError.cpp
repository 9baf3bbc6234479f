/*
 * Builds the PlatformError values that the rest of the program compares and reports. posixError
 * wraps an errno with the name of the failing call and its strerror text. fileError puts such an
 * error under a Cocoa code chosen from the errno and the kind of access. The mount-point helpers
 * turn a list of mounts into descriptive text, then into Cocoa's unknown write error over EBUSY
 * with the path in front.
 */
#include "platform/PlatformError.h"

#include "base/VolumeIdentity.h"
#include "base/VolumeTrash.h"

#include <cerrno>
#include <cstring>

namespace sw {

bool PlatformError::operator==(const PlatformError& other) const
{
    if (domain != other.domain || code != other.code || description != other.description)
        return false;
    // Two errors match only when both lack an underlying error or both have underlying errors that
    // match in turn, so the comparison follows the whole chain.
    if (!underlying || !other.underlying)
        return !underlying && !other.underlying;
    return *underlying == *other.underlying;
}

PlatformError posixError(int err, const QString& call)
{
    return PlatformError{ErrorDomain::posix, err,
                          call + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(err)),
                          nullptr};
}

static long cocoaCode(int err, FileAccess access)
{
    const bool reading = access == FileAccess::read;
    // Any errno not listed falls to the unknown code of that access. EEXIST, ENOSPC, EDQUOT and
    // EROFS have no read code, so reading gives 256 for them. ENOENT, for example, gives 260 when
    // reading and 4 when writing.
    switch (err) {
    case EACCES:
    case EPERM:
        return reading ? CocoaError::fileReadNoPermission : CocoaError::fileWriteNoPermission;
    case ENOENT:
        return reading ? CocoaError::fileReadNoSuchFile : CocoaError::fileNoSuchFile;
    case ENAMETOOLONG:
        return reading ? CocoaError::fileReadInvalidFileName : CocoaError::fileWriteInvalidFileName;
    case EEXIST:
        return reading ? CocoaError::fileReadUnknown : CocoaError::fileWriteFileExists;
    case ENOSPC:
    case EDQUOT:
        return reading ? CocoaError::fileReadUnknown : CocoaError::fileWriteOutOfSpace;
    case EROFS:
        return reading ? CocoaError::fileReadUnknown : CocoaError::fileWriteVolumeReadOnly;
    default:
        return reading ? CocoaError::fileReadUnknown : CocoaError::fileWriteUnknown;
    }
}

PlatformError fileError(int err, FileAccess access, const QString& call, const QString& path)
{
    auto underlying = std::make_shared<const PlatformError>(posixError(err, call));
    // The description reads "<path>: <call>: <strerror text>", since the underlying description
    // already carries the call.
    return PlatformError{ErrorDomain::cocoa, cocoaCode(err, access),
                         QStringLiteral("%1: %2").arg(path, underlying->description),
                         std::move(underlying)};
}

QString mountPointsText(const QStringList& mountPoints)
{
    // The mount points pass as UTF-8 std::string, because describeMountPoints takes standard
    // strings.
    std::vector<std::string> paths;
    for (const QString& mountPoint : mountPoints)
        paths.push_back(mountPoint.toStdString());
    return QString::fromStdString(describeMountPoints(paths));
}

namespace {

// Cocoa's unknown write error over EBUSY from `call`, "<path>: <why>".
PlatformError mountedError(const QString& path, const QString& why, const QString& call)
{
    auto underlying = std::make_shared<const PlatformError>(posixError(EBUSY, call));
    return PlatformError{ErrorDomain::cocoa, CocoaError::fileWriteUnknown, path + QStringLiteral(": ") + why,
                         std::move(underlying)};
}

} // namespace

PlatformError mountPointsError(const QString& path, const QStringList& mountPoints)
{
    return mountedError(path, mountPointsText(mountPoints), QStringLiteral("remove"));
}

QString trashMountPointsText(const QStringList& mountPoints)
{
    std::vector<std::string> paths;
    for (const QString& mountPoint : mountPoints)
        paths.push_back(mountPoint.toStdString());
    return QString::fromStdString(volumetrash::describeMountsInTrashItem(paths));
}

PlatformError trashMountPointsError(const QString& path, const QStringList& mountPoints)
{
    // The call is named "rename" here and "remove" for a removal, so the underlying text reads
    // "rename: <strerror of EBUSY>".
    return mountedError(path, trashMountPointsText(mountPoints), QStringLiteral("rename"));
}

} // namespace sw
