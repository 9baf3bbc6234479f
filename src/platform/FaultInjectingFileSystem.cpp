/*
 * Wraps another FileSystem and, before delegating each call, consults a mutex-guarded list of
 * faults that tests register. A fault matches one operation at one standardized path, and with
 * coversBelow also paths under it. A nonzero errno turns the call into an injected PlatformError.
 * A zero errno is a marker that the immutability and read-only-volume queries answer as true. Size
 * queries cannot return errors, so a fault shows up as zero bytes, and permission faults also mark
 * a measurement as not read whole.
 */
#include "platform/FaultInjectingFileSystem.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>

namespace sw {

namespace {

using Operation = FaultInjectingFileSystem::Operation;

// Picks the FileAccess kind of an injected error: operations that change the disk report write,
// and all others report read.
bool changesDisk(Operation operation)
{
    switch (operation) {
    case Operation::createDirectory:
    case Operation::writeFile:
    case Operation::removeItem:
    case Operation::moveItem:
    case Operation::trashItem:
        return true;
    default:
        return false;
    }
}

} // namespace

FaultInjectingFileSystem::FaultInjectingFileSystem(std::shared_ptr<const FileSystem> inner)
    : m_inner(std::move(inner))
{
}

void FaultInjectingFileSystem::failOperation(Operation operation, const QString& path, int errnoValue,
                                             bool coversBelow)
{
    std::lock_guard guard(m_lock);
    // The path is standardized here so that lookups compare like with like. Duplicates are kept,
    // and the earliest-added matching fault wins.
    m_faults.push_back(Fault{operation, standardizePath(path), errnoValue, coversBelow});
}

void FaultInjectingFileSystem::markImmutable(const QString& path, bool coversBelow)
{
    std::lock_guard guard(m_lock);
    // errno 0 marks the path without causing an error. injected() ignores such a fault, and
    // isSystemImmutable answers true for it.
    m_faults.push_back(Fault{Operation::isSystemImmutable, standardizePath(path), 0, coversBelow});
}

void FaultInjectingFileSystem::markReadOnlyVolume(const QString& path, bool coversBelow)
{
    std::lock_guard guard(m_lock);
    m_faults.push_back(Fault{Operation::isOnReadOnlyVolume, standardizePath(path), 0, coversBelow});
}

void FaultInjectingFileSystem::clearFaults()
{
    std::lock_guard guard(m_lock);
    m_faults.clear();
}

std::optional<FaultInjectingFileSystem::Fault> FaultInjectingFileSystem::faultFor(Operation operation,
                                                                                 const QString& path) const
{
    // Standardizing before taking the lock keeps the locked section to the scan.
    const QString standardized = standardizePath(path);
    std::lock_guard guard(m_lock);
    // A linear scan in insertion order. For example, failOperation(readFile, "/a", EACCES, true)
    // followed by failOperation(readFile, "/a/b", ENOENT) means a read of "/a/b" gets EACCES.
    for (const Fault& fault : m_faults) {
        if (fault.operation != operation)
            continue;
        // Without coversBelow only the exact path matches. With it, isPathUnder(standardized,
        // fault.path) also lets paths below the fault's path match.
        if (standardized == fault.path || (fault.coversBelow && isPathUnder(standardized, fault.path)))
            return fault;
    }
    return std::nullopt;
}

std::optional<PlatformError> FaultInjectingFileSystem::injected(Operation operation, const QString& path) const
{
    const auto fault = faultFor(operation, path);
    // Zero-errno markers are not errors for ordinary operations.
    if (!fault || fault->errnoValue == 0)
        return std::nullopt;
    // The error carries the fault's errno, the text "injected" and the caller's path as given.
    return fileError(fault->errnoValue, changesDisk(operation) ? FileAccess::write : FileAccess::read,
                     QStringLiteral("injected"), path);
}

Result<FileStatus> FaultInjectingFileSystem::status(const QString& path) const
{
    if (auto error = injected(Operation::status, path))
        return *error;
    return m_inner->status(path);
}

Result<FileStatus> FaultInjectingFileSystem::linkStatus(const QString& path) const
{
    if (auto error = injected(Operation::linkStatus, path))
        return *error;
    return m_inner->linkStatus(path);
}

Result<QStringList> FaultInjectingFileSystem::listDirectory(const QString& path) const
{
    if (auto error = injected(Operation::listDirectory, path))
        return *error;
    return m_inner->listDirectory(path);
}

Result<std::vector<DirectoryEntry>> FaultInjectingFileSystem::listDirectoryEntries(const QString& path) const
{
    if (auto error = injected(Operation::listDirectory, path))
        return *error;
    return m_inner->listDirectoryEntries(path);
}

Result<QByteArray> FaultInjectingFileSystem::readFile(const QString& path, qint64 maxBytes) const
{
    if (auto error = injected(Operation::readFile, path))
        return *error;
    return m_inner->readFile(path, maxBytes);
}

Result<QByteArray> FaultInjectingFileSystem::readFileRange(const QString& path, qint64 offset, qint64 maxBytes) const
{
    if (auto error = injected(Operation::readFile, path))
        return *error;
    return m_inner->readFileRange(path, offset, maxBytes);
}

Result<QString> FaultInjectingFileSystem::readLink(const QString& path) const
{
    if (auto error = injected(Operation::readLink, path))
        return *error;
    return m_inner->readLink(path);
}

Result<QString> FaultInjectingFileSystem::resolveLinks(const QString& path) const
{
    if (auto error = injected(Operation::resolveLinks, path))
        return *error;
    return m_inner->resolveLinks(path);
}

qint64 FaultInjectingFileSystem::allocatedSize(const QString& path, bool isDirectory) const
{
    // allocatedSize has no error channel, so any matching fault with a nonzero errno reads as 0
    // bytes.
    if (injected(Operation::allocatedSize, path))
        return 0;
    return m_inner->allocatedSize(path, isDirectory);
}

qint64 FaultInjectingFileSystem::contentsAllocatedSize(const QString& path) const
{
    if (injected(Operation::allocatedSize, path))
        return 0;
    return m_inner->contentsAllocatedSize(path);
}

MeasuredSize FaultInjectingFileSystem::measureAllocatedSize(const QString& path, bool isDirectory) const
{
    // A permission errno yields 0 bytes marked not read whole. Any other errno yields 0 bytes
    // still marked as read whole.
    if (const auto fault = faultFor(Operation::allocatedSize, path); fault && fault->errnoValue != 0)
        return {0, !isPermissionErrno(fault->errnoValue)};
    MeasuredSize measured = m_inner->measureAllocatedSize(path, isDirectory);
    // A directory that has a denying fault at or below it is marked incomplete, even when the
    // inner measurement read everything.
    measured.readWhole = measured.readWhole && !(isDirectory && deniesBelow(path));
    return measured;
}

MeasuredSize FaultInjectingFileSystem::measureContentsAllocatedSize(const QString& path) const
{
    if (const auto fault = faultFor(Operation::allocatedSize, path); fault && fault->errnoValue != 0)
        return {0, !isPermissionErrno(fault->errnoValue)};
    MeasuredSize measured = m_inner->measureContentsAllocatedSize(path);
    measured.readWhole = measured.readWhole && !deniesBelow(path);
    return measured;
}

// True when a permission fault on listing, link status or size sits at or below `path`, or when a
// covering fault sits above it. For example, a listDirectory EACCES fault at "/a/b" makes a
// measurement of "/a" incomplete.
bool FaultInjectingFileSystem::deniesBelow(const QString& path) const
{
    const QString standardized = standardizePath(path);
    std::lock_guard guard(m_lock);
    return std::any_of(m_faults.begin(), m_faults.end(), [&](const Fault& fault) {
        const bool refusesReading = fault.operation == Operation::listDirectory
            || fault.operation == Operation::linkStatus || fault.operation == Operation::allocatedSize;
        return refusesReading && isPermissionErrno(fault.errnoValue)
            && (isPathUnder(fault.path, standardized)
                || (fault.coversBelow && isPathUnder(standardized, fault.path)));
    });
}

Result<bool> FaultInjectingFileSystem::isSystemImmutable(const QString& path) const
{
    // The zero-errno marker is checked first and answers true. A nonzero-errno fault then becomes
    // an error.
    if (const auto fault = faultFor(Operation::isSystemImmutable, path); fault && fault->errnoValue == 0)
        return true;
    if (auto error = injected(Operation::isSystemImmutable, path))
        return *error;
    return m_inner->isSystemImmutable(path);
}

Result<bool> FaultInjectingFileSystem::isOnReadOnlyVolume(const QString& path) const
{
    // Same order as isSystemImmutable: the marker answers true, and a nonzero-errno fault becomes
    // an error.
    if (const auto fault = faultFor(Operation::isOnReadOnlyVolume, path); fault && fault->errnoValue == 0)
        return true;
    if (auto error = injected(Operation::isOnReadOnlyVolume, path))
        return *error;
    return m_inner->isOnReadOnlyVolume(path);
}

Result<bool> FaultInjectingFileSystem::isExecutable(const QString& path) const
{
    if (auto error = injected(Operation::isExecutable, path))
        return *error;
    return m_inner->isExecutable(path);
}

Result<void> FaultInjectingFileSystem::createDirectory(const QString& path, bool withIntermediates) const
{
    if (auto error = injected(Operation::createDirectory, path))
        return *error;
    return m_inner->createDirectory(path, withIntermediates);
}

Result<void> FaultInjectingFileSystem::writeFile(const QString& path, const QByteArray& data) const
{
    if (auto error = injected(Operation::writeFile, path))
        return *error;
    return m_inner->writeFile(path, data);
}

Result<void> FaultInjectingFileSystem::removeItem(const QString& path) const
{
    if (auto error = injected(Operation::removeItem, path))
        return *error;
    return m_inner->removeItem(path);
}

Result<void> FaultInjectingFileSystem::moveItem(const QString& from, const QString& to) const
{
    // Only the source path is matched. A fault on the destination does not stop a move.
    if (auto error = injected(Operation::moveItem, from))
        return *error;
    return m_inner->moveItem(from, to);
}

Result<QString> FaultInjectingFileSystem::trashItem(const QString& path, const QString& trashFolder) const
{
    if (auto error = injected(Operation::trashItem, path))
        return *error;
    return m_inner->trashItem(path, trashFolder);
}

Result<QString> FaultInjectingFileSystem::hostPath(const QString& path) const
{
    if (auto error = injected(Operation::hostPath, path))
        return *error;
    return m_inner->hostPath(path);
}

Result<VolumeCapacity> FaultInjectingFileSystem::volumeCapacity(const QString& path) const
{
    if (auto error = injected(Operation::volumeCapacity, path))
        return *error;
    return m_inner->volumeCapacity(path);
}

} // namespace sw
