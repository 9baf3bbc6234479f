/*
 * Default implementations of FileSystem's non-pure virtual functions, each built only on the pure
 * virtual ones, so a subclass inherits them unless it overrides them. A typed listing is a name
 * listing plus one linkStatus per name. Volume capacity and the executable test turn the logical
 * path into a host path with hostPath() and then ask the operating system. The measure functions
 * report the plain sizes as read whole, and fileExists() is a status() call.
 */
#include "platform/FileSystem.h"

#include "platform/Paths.h"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace sw {

// Cost is one linkStatus per name. The listing fails only when listDirectory() fails; an entry
// that vanished or cannot be read in between becomes `other`.
Result<std::vector<DirectoryEntry>> FileSystem::listDirectoryEntries(const QString& path) const
{
    const Result<QStringList> names = listDirectory(path);
    if (!names)
        return names.error();
    std::vector<DirectoryEntry> entries;
    entries.reserve(std::size_t(names->size()));
    for (const QString& name : *names) {
        // linkStatus rather than status, so an entry that is a symbolic link is reported as a link
        // and not as its target.
        const Result<FileStatus> entry = linkStatus(path + QLatin1Char('/') + name);
        entries.push_back({name, entry ? entry->type : FileType::other});
    }
    return entries;
}

namespace {

// The product must fit both quint64 and qint64. For example, 2^40 blocks of 2^24 bytes overflow
// quint64, and 2^62 blocks of 2 bytes give 2^63, just past the qint64 maximum; both answer that
// maximum.
qint64 saturatedBytes(quint64 blocks, quint64 blockSize)
{
    quint64 bytes = 0;
    if (__builtin_mul_overflow(blocks, blockSize, &bytes) || bytes > std::numeric_limits<qint64>::max())
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(bytes);
}

} // namespace

VolumeCapacity volumeCapacityFromBlocks(quint64 totalBlocks, quint64 availableBlocks, quint64 blockSize)
{
    return VolumeCapacity{saturatedBytes(totalBlocks, blockSize), saturatedBytes(availableBlocks, blockSize)};
}

Result<VolumeCapacity> FileSystem::volumeCapacity(const QString& path) const
{
    const Result<QString> host = hostPath(path);
    if (!host)
        return host.error();
    struct statvfs volume;
    if (::statvfs(encodeFileName(*host).constData(), &volume) != 0)
        return fileError(errno, FileAccess::read, QStringLiteral("statvfs"), path);
    // f_bavail is what an unprivileged user may still fill; f_frsize is the fragment size that
    // both counts are in.
    return volumeCapacityFromBlocks(volume.f_blocks, volume.f_bavail, volume.f_frsize);
}

qint64 FileSystem::contentsAllocatedSize(const QString& path) const
{
    return allocatedSize(path, true);
}

MeasuredSize FileSystem::measureAllocatedSize(const QString& path, bool isDirectory) const
{
    return {allocatedSize(path, isDirectory), true};
}

MeasuredSize FileSystem::measureContentsAllocatedSize(const QString& path) const
{
    return {contentsAllocatedSize(path), true};
}

Result<bool> FileSystem::isExecutable(const QString& path) const
{
    const Result<QString> host = hostPath(path);
    if (!host)
        return host.error();
    // AT_EACCESS makes the test use the effective user and group ids, not the real ones.
    if (::faccessat(AT_FDCWD, encodeFileName(*host).constData(), X_OK, AT_EACCESS) == 0)
        return true;
    // Only a refusal means "not executable". Any other errno, such as ENOENT or ELOOP, becomes an
    // error.
    if (errno == EACCES || errno == EPERM)
        return false;
    return fileError(errno, FileAccess::read, QStringLiteral("faccessat"), path);
}

bool FileSystem::fileExists(const QString& path, bool* isDirectory) const
{
    const Result<FileStatus> entry = status(path);
    // Filled in even on failure, where it is false.
    if (isDirectory)
        *isDirectory = entry && entry->isDirectory();
    return entry.ok();
}

} // namespace sw
