#pragma once

#include "platform/FileSystem.h"
#include "base/UniqueFd.h"
#include "base/VolumeIdentity.h"

#include <QByteArray>

namespace sw {

// The FileSystem of this machine seen from a root folder, as in a chroot: every logical path,
// link target and ".." resolves inside the root (openat2 with RESOLVE_IN_ROOT), so a tree copied
// from a Mac, or a test's temporary tree, behaves like a whole disk. Operations that change the
// disk act on the exact entry named, relative to its opened parent folder, never through a
// string-built command.
class RootedFileSystem final : public FileSystem {
public:
    // `rootFolder` must be an existing absolute folder of this machine.
    explicit RootedFileSystem(const QString& rootFolder);
    ~RootedFileSystem() override;
    RootedFileSystem(const RootedFileSystem&) = delete;
    RootedFileSystem& operator=(const RootedFileSystem&) = delete;

    // The real folder standing for "/", or an error when it could not be opened.
    const QString& rootFolder() const { return m_rootFolder; }

    Result<FileStatus> status(const QString& path) const override;
    Result<FileStatus> linkStatus(const QString& path) const override;
    Result<QStringList> listDirectory(const QString& path) const override;
    Result<std::vector<DirectoryEntry>> listDirectoryEntries(const QString& path) const override;
    Result<QByteArray> readFile(const QString& path, qint64 maxBytes) const override;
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
    Result<VolumeCapacity> volumeCapacity(const QString& path) const override;
    Result<QString> hostPath(const QString& path) const override;

private:
    struct Located;

    // Opens `path` inside the root with `flags` (O_PATH, O_RDONLY, O_DIRECTORY, O_NOFOLLOW, ...).
    int openInRoot(const QString& path, int flags) const;
    // Opens the regular file at `path` for reading, or fails without blocking on anything else.
    Result<UniqueFd> openRegularFile(const QString& path) const;
    // Opens the parent folder of `path` and splits off its last name, for the *at() calls.
    Result<Located> locate(const QString& path, FileAccess access, const char* call) const;
    struct RemovalLeftovers;
    // Removes the entry `name` of `parentFd` (the logical `path`) and everything below it that
    // can go, noting in `leftovers` what stays; true when it is gone.
    bool removeAt(int parentFd, const VolumeIdentity& parentVolume, const QByteArray& name, const QString& path,
                  RemovalLeftovers& leftovers) const;
    // Removes what the open folder `dirFd` holds, as removeAt(); true when it is empty.
    bool removeContents(int dirFd, const QString& path, RemovalLeftovers& leftovers) const;
    // Moves the entry `entryName` of the open folder `parentFd` (the logical `source`, on
    // `volume`) to "<mount point>/.Trashes/<uid>" of its own volume.
    Result<QString> trashOnOwnVolume(const QString& source, int parentFd, const QByteArray& entryName,
                                     const VolumeIdentity& volume) const;

    QString m_rootFolder;
    int m_rootFd = -1;
    int m_rootError = 0;
};

} // namespace sw
