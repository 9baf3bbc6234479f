#pragma once

#include "platform/PlatformError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace sw {

enum class FileType { regular, directory, symlink, other };

// What lstat/stat tell about one entry.
struct FileStatus {
    FileType type = FileType::other;
    qint64 size = 0;           // logical length
    qint64 allocatedBytes = 0; // st_blocks * 512: space taken on disk
    quint32 mode = 0;          // permission bits (st_mode & 07777)
    quint32 uid = 0;
    quint32 gid = 0;
    quint64 device = 0;
    quint64 inode = 0;
    quint64 linkCount = 0;
    qint64 modifiedSeconds = 0;

    bool isDirectory() const { return type == FileType::directory; }
    bool isSymlink() const { return type == FileType::symlink; }
};

// The capacity of the volume that holds an entry, in bytes (statvfs: f_blocks and f_bavail, each
// times f_frsize). Linux has no notion of space kept back for "important" use, so the space an
// unprivileged user may still fill stands for it.
struct VolumeCapacity {
    qint64 totalBytes = 0;
    qint64 availableBytes = 0;
};

// What measuring an entry found: the bytes allocated for it, and whether everything below it
// could be looked at (false when the folder, or a folder or entry below it, was refused for lack of
// permission: the size then leaves out what could not be read).
struct MeasuredSize {
    qint64 bytes = 0;
    bool readWhole = true;
};

// One entry of a folder listing: its name and what it is itself (a link is reported as a link).
struct DirectoryEntry {
    QString name;
    FileType type = FileType::other;
};

// The program's one view of the file system. Every path handed in is a logical path, the path a
// Mac would show ("/Applications/Foo.app", "/Users/ann/Library"); an implementation maps it onto
// real storage. All functions are safe to call from any thread at the same time.
//
// Errors come back as Foundation-shaped PlatformErrors (see fileError()): reading operations use
// the read codes, operations that change the disk the write codes.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Status of the item at `path`, following a final symbolic link.
    virtual Result<FileStatus> status(const QString& path) const = 0;
    // Status of the item at `path` itself; a symbolic link is reported as a link.
    virtual Result<FileStatus> linkStatus(const QString& path) const = 0;

    // Names of the entries of the folder at `path` (links followed to reach it), without "." and
    // "..", sorted by the bytes of their names. Names that are not valid UTF-8 come back with their
    // stray bytes escaped (see Paths.h, decodeFileName()), so they round-trip to the same entry.
    virtual Result<QStringList> listDirectory(const QString& path) const = 0;

    // The entries of the folder at `path` with their types, in the order of listDirectory(). An
    // entry whose type cannot be read is reported as `other`. Cheaper than a status per name.
    virtual Result<std::vector<DirectoryEntry>> listDirectoryEntries(const QString& path) const;

    // At most `maxBytes` bytes from the start of the file at `path`. Only regular files are read:
    // a folder, named pipe, socket or device fails (Cocoa 256, "not a regular file") without
    // waiting for a writer or touching the device.
    virtual Result<QByteArray> readFile(const QString& path, qint64 maxBytes) const = 0;
    // At most `maxBytes` bytes of the regular file at `path` from byte `offset` on, read in place
    // (fewer at the end of the file, none past it). Refuses what readFile() refuses.
    virtual Result<QByteArray> readFileRange(const QString& path, qint64 offset, qint64 maxBytes) const = 0;

    // The target text of the symbolic link at `path`, exactly as stored.
    virtual Result<QString> readLink(const QString& path) const = 0;

    // `path` with every symbolic link resolved, as a standardized logical path. Links resolve
    // inside the view: an absolute target starts again at the view's "/". A missing tail is kept
    // as written once the first missing component is reached.
    virtual Result<QString> resolveLinks(const QString& path) const = 0;

    // Bytes allocated on disk for `path`: what removing it frees. Not a folder: the entry's own
    // allocation (a link counts as the link). A folder: the sum over every entry below it that is
    // not a folder, links not followed, unreadable entries counted as 0; when `path` itself is a
    // link to a folder, the folder it points to is measured. Nothing of another file system is
    // counted: folders below it that something is mounted on are not entered, and a folder that is
    // itself a mount point measures 0 (a removal leaves it and what is mounted there). Never
    // fails: what cannot be read counts as 0. Sums saturate at the largest qint64.
    virtual qint64 allocatedSize(const QString& path, bool isDirectory) const = 0;
    // What emptying the folder `path` frees: allocatedSize(path, true), except that a folder
    // something is mounted on is measured on that file system, whose entries emptying removes.
    // The default is allocatedSize(path, true).
    virtual qint64 contentsAllocatedSize(const QString& path) const;
    // allocatedSize() and contentsAllocatedSize() with whether the walk read everything it
    // measures: the walk visits every folder below, so it tells whether the folder can be read
    // whole. The defaults answer the plain sizes as read whole.
    virtual MeasuredSize measureAllocatedSize(const QString& path, bool isDirectory) const;
    virtual MeasuredSize measureContentsAllocatedSize(const QString& path) const;

    // Whether the item at `path` (not following a final link) carries the immutable flag.
    virtual Result<bool> isSystemImmutable(const QString& path) const = 0;
    // Whether the item at `path` lies on a volume mounted read-only.
    virtual Result<bool> isOnReadOnlyVolume(const QString& path) const = 0;
    // Whether this process may execute the item at `path` (links followed), judged with its
    // effective user and group ids; for a folder, whether it may search it. The default asks
    // faccessat(AT_EACCESS) on hostPath(path).
    virtual Result<bool> isExecutable(const QString& path) const;

    // Creates the folder at `path`; with `withIntermediates`, missing parents too and an existing
    // folder is no error.
    virtual Result<void> createDirectory(const QString& path, bool withIntermediates) const = 0;
    // Creates or replaces the file at `path` with `data`.
    virtual Result<void> writeFile(const QString& path, const QByteArray& data) const = 0;

    // Removes the item at `path`; a folder with everything in it. A link is removed as the link.
    // Never enters another file system: a folder something is mounted on (`path` itself or one
    // below it) stays, with the folders that hold it. Goes on past every entry it cannot remove,
    // removing all else; then fails with the first such failure, followed by the mount points, or
    // with mountPointsError() naming each mount point.
    virtual Result<void> removeItem(const QString& path) const = 0;
    // Moves (renames) `from` to `to`. Never replaces an existing item at `to`.
    virtual Result<void> moveItem(const QString& from, const QString& to) const = 0;
    // Moves `path` into the Trash folder `trashFolder` (created when missing) under its own name,
    // or "name 2", "name 3", ... (before the extension) when that is taken. An item on another
    // file system than `trashFolder` goes to the Trash of its own volume instead,
    // "<mount point>/.Trashes/<effective uid>" (the mount point as seen inside the view), by the
    // steps the daemon uses as well (base/VolumeTrash.h): only a ".Trashes" of root's with the
    // sticky bit is used, and only root makes a missing one (a permission error otherwise); the
    // user's folder is made 0700 and refused when it is a link, belongs to someone else or is
    // open to others. Never replaces anything. A folder another file system is mounted on, or with
    // one mounted anywhere below it, is not moved (the move would take the mount along): it fails
    // with trashMountPointsError() naming each mount. Returns the logical path it now has.
    virtual Result<QString> trashItem(const QString& path, const QString& trashFolder) const = 0;

    // The capacity of the volume that holds `path` (links followed). The default asks the volume of
    // hostPath(path).
    virtual Result<VolumeCapacity> volumeCapacity(const QString& path) const;

    // The real path on this machine that stands for the logical `path`, with its links resolved
    // inside the view: for handing to programs and libraries that open files themselves.
    virtual Result<QString> hostPath(const QString& path) const = 0;

    // Existence test that follows links, as Foundation's fileExists(atPath:isDirectory:).
    bool fileExists(const QString& path, bool* isDirectory = nullptr) const;
};

// The file system of this machine seen from `rootFolder` (a real, absolute folder; "/" for the
// whole machine): the logical "/" is `rootFolder`, and every path, link target and ".." resolves
// inside it as in a chroot (openat2 with RESOLVE_IN_ROOT).
std::shared_ptr<FileSystem> makeRootedFileSystem(const QString& rootFolder);

// The capacity of a volume from its block counts as statvfs reports them (f_blocks, f_bavail,
// f_frsize), each product held at the largest qint64.
VolumeCapacity volumeCapacityFromBlocks(quint64 totalBlocks, quint64 availableBlocks, quint64 blockSize);

} // namespace sw
