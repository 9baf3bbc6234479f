#pragma once

#include "platform/FileSystem.h"

#include <memory>
#include <mutex>
#include <vector>

namespace sw {

// A FileSystem that passes every call to another one, except where a test has planted a fault:
// a failure with a given errno for one operation on a path (or everything under it), or a forced
// answer for the immutable and read-only tests. Tests run as root, so this is how they see
// permission errors. Thread-safe.
class FaultInjectingFileSystem final : public FileSystem {
public:
    enum class Operation {
        status,
        linkStatus,
        listDirectory,
        readFile,
        readLink,
        resolveLinks,
        allocatedSize,
        isSystemImmutable,
        isOnReadOnlyVolume,
        createDirectory,
        writeFile,
        removeItem,
        moveItem, // matched on the source path
        trashItem,
        hostPath,
        volumeCapacity,
        isExecutable,
    };

    explicit FaultInjectingFileSystem(std::shared_ptr<const FileSystem> inner);

    // Makes `operation` on `path` fail with `errnoValue` (EACCES, EPERM, ENOENT, ...). With
    // `coversBelow`, paths under `path` fail too. allocatedSize answers 0 where it fails. A
    // measured folder is not read whole where listing, looking at or measuring it or an entry
    // below it was made to fail for lack of permission, as the walk that measures it would find.
    void failOperation(Operation operation, const QString& path, int errnoValue, bool coversBelow = false);
    // Makes isSystemImmutable / isOnReadOnlyVolume answer true for `path` (and below, if asked).
    void markImmutable(const QString& path, bool coversBelow = false);
    void markReadOnlyVolume(const QString& path, bool coversBelow = true);
    void clearFaults();

    Result<FileStatus> status(const QString& path) const override;
    Result<FileStatus> linkStatus(const QString& path) const override;
    Result<QStringList> listDirectory(const QString& path) const override;
    // Fails where listDirectory was made to fail.
    Result<std::vector<DirectoryEntry>> listDirectoryEntries(const QString& path) const override;
    Result<QByteArray> readFile(const QString& path, qint64 maxBytes) const override;
    // Fails where readFile was made to fail.
    Result<QByteArray> readFileRange(const QString& path, qint64 offset, qint64 maxBytes) const override;
    Result<QString> readLink(const QString& path) const override;
    Result<QString> resolveLinks(const QString& path) const override;
    qint64 allocatedSize(const QString& path, bool isDirectory) const override;
    qint64 contentsAllocatedSize(const QString& path) const override;
    MeasuredSize measureAllocatedSize(const QString& path, bool isDirectory) const override;
    MeasuredSize measureContentsAllocatedSize(const QString& path) const override;
    Result<bool> isSystemImmutable(const QString& path) const override;
    Result<bool> isOnReadOnlyVolume(const QString& path) const override;
    Result<bool> isExecutable(const QString& path) const override;
    Result<void> createDirectory(const QString& path, bool withIntermediates) const override;
    Result<void> writeFile(const QString& path, const QByteArray& data) const override;
    Result<void> removeItem(const QString& path) const override;
    Result<void> moveItem(const QString& from, const QString& to) const override;
    Result<QString> trashItem(const QString& path, const QString& trashFolder) const override;
    Result<QString> hostPath(const QString& path) const override;
    Result<VolumeCapacity> volumeCapacity(const QString& path) const override;

private:
    struct Fault {
        Operation operation;
        QString path;
        int errnoValue; // 0: a forced "true" answer
        bool coversBelow;
    };

    // The planted fault for `operation` on `path`, if any.
    std::optional<Fault> faultFor(Operation operation, const QString& path) const;
    // Whether a permission fault of a reading operation is planted at `path`, below it, or over it.
    bool deniesBelow(const QString& path) const;
    // The error a planted fault produces, or nothing.
    std::optional<PlatformError> injected(Operation operation, const QString& path) const;

    std::shared_ptr<const FileSystem> m_inner;
    mutable std::mutex m_lock;
    std::vector<Fault> m_faults;
};

} // namespace sw
