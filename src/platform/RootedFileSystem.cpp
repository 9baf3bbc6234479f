/*
 * Implements the file-system interface over one host folder that stands for "/". Each logical path
 * is made relative to that folder and opened with openat2 under RESOLVE_IN_ROOT, so "..", absolute
 * links and relative links are resolved inside it. Changing calls first locate() an O_PATH handle
 * on the parent folder, then act on the last name with the *at calls. Removal descends only
 * through handles it opened itself, collects what it could not take in RemovalLeftovers, and
 * leaves mounted file systems in place. Trashing moves the item into the given Trash folder when
 * both share a volume, and into a Trash on the item's own volume otherwise.
 */
#include "platform/RootedFileSystem.h"

#include "platform/Paths.h"
#include "platform/SizeWalk.h"
#include "base/UniqueFd.h"
#include "base/VolumeTrash.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <variant>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/stat.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sw {

namespace {

// Per resolveLinks() call; the link after this many makes the call fail with ELOOP.
constexpr int maxLinksFollowed = 40;

FileType fileTypeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileType::regular;
    if (S_ISDIR(mode))
        return FileType::directory;
    if (S_ISLNK(mode))
        return FileType::symlink;
    return FileType::other;
}

// Only the permission and special bits of the mode are kept. Allocation is st_blocks in 512-byte
// units, so a sparse file can allocate less than its size.
FileStatus statusOf(const struct stat& st)
{
    FileStatus status;
    status.type = fileTypeOf(st.st_mode);
    status.size = st.st_size;
    status.allocatedBytes = qint64(st.st_blocks) * 512;
    status.mode = st.st_mode & 07777;
    status.uid = st.st_uid;
    status.gid = st.st_gid;
    status.device = st.st_dev;
    status.inode = st.st_ino;
    status.linkCount = st.st_nlink;
    status.modifiedSeconds = st.st_mtim.tv_sec;
    return status;
}

// The logical path relative to the root ("a/b" for "/a/b", "." for "/"), or empty when the path
// is not absolute.
QByteArray relativeToRoot(const QString& logicalPath)
{
    // An empty result is the failure signal that openInRoot() tests. The root itself becomes "."
    // because an empty relative path would name nothing.
    if (!logicalPath.startsWith(QLatin1Char('/')))
        return {};
    const QString standardized = standardizePath(logicalPath);
    if (standardized == QLatin1String("/"))
        return QByteArrayLiteral(".");
    return encodeFileName(QStringView(standardized).mid(1));
}

// Splits "stem.ext" into its stem and ".ext"; a leading dot does not start an extension.
std::pair<QString, QString> splitExtension(const QString& name)
{
    // Uses the last dot: "report.tar.gz" gives "report.tar" and ".gz". A dot at index 0 returns no
    // extension, so ".profile" stays whole, as does "notes" with no dot.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

// What the folder listing says an entry is; an entry of unknown type is asked with fstatat.
FileType entryType(DIR* dir, const dirent* entry)
{
    switch (entry->d_type) {
    case DT_REG:
        return FileType::regular;
    case DT_DIR:
        return FileType::directory;
    case DT_LNK:
        return FileType::symlink;
    // Some file systems leave d_type unset, so the entry is stat'ed relative to the listing's own
    // descriptor without following links. A failed stat gives `other` rather than an error, so an
    // entry that vanished does not fail the listing.
    case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return FileType::other;
        return fileTypeOf(st.st_mode);
    }
    default:
        return FileType::other;
    }
}

struct RawEntry {
    QByteArray name;
    FileType type;
};

// The entries in the open folder `fd` (taken over and closed), without "." and "..", sorted by
// name bytes, or the errno of the failing call.
std::variant<std::vector<RawEntry>, int> readEntries(int fd)
{
    // On failure fdopendir leaves the descriptor with the caller, so it is closed here to keep the
    // take-over promise. On success closedir closes it below.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    std::vector<RawEntry> entries;
    for (;;) {
        errno = 0; // tells the end of the folder apart from an error
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.push_back({QByteArray(entry->d_name), entryType(dir, entry)});
    }
    // errno is saved before closedir can overwrite it.
    const int err = errno;
    ::closedir(dir);
    if (err != 0)
        return err;
    // Byte order makes listings independent of the order in which the file system stores entries.
    std::sort(entries.begin(), entries.end(), [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });
    return entries;
}

// The names in the open folder `fd` (taken over and closed), sorted by name bytes, or the errno.
std::variant<std::vector<QByteArray>, int> readNames(int fd)
{
    auto read = readEntries(fd);
    if (const int* err = std::get_if<int>(&read))
        return *err;
    std::vector<QByteArray> names;
    for (RawEntry& entry : std::get<std::vector<RawEntry>>(read))
        names.push_back(std::move(entry.name));
    return names;
}

} // namespace

struct RootedFileSystem::Located {
    UniqueFd parent;
    QByteArray name;
};

// The root is opened once as an O_PATH handle. A failure does not stop construction; it is
// remembered in m_rootError and returned by every later openInRoot() call.
RootedFileSystem::RootedFileSystem(const QString& rootFolder)
    : m_rootFolder(standardizePath(rootFolder))
{
    m_rootFd = ::open(encodeFileName(m_rootFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_rootFd < 0)
        m_rootError = errno;
}

RootedFileSystem::~RootedFileSystem()
{
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

// Returns a descriptor, or -1 with errno set, as open() does. O_CLOEXEC is always added, and
// RESOLVE_NO_MAGICLINKS refuses /proc-style magic links anywhere in the path. A relative path
// fails with EINVAL before any system call.
int RootedFileSystem::openInRoot(const QString& path, int flags) const
{
    if (m_rootFd < 0) {
        errno = m_rootError;
        return -1;
    }
    const QByteArray relative = relativeToRoot(path);
    if (relative.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    struct open_how how = {};
    how.flags = std::uint64_t(flags | O_CLOEXEC);
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, m_rootFd, relative.constData(), &how, sizeof how);
        // openat2 asks for a retry when a rename raced with the lookup.
        if (fd < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        return int(fd);
    }
}

Result<RootedFileSystem::Located> RootedFileSystem::locate(const QString& path, FileAccess access,
                                                           const char* call) const
{
    // The parent is resolved inside the root with its links followed, while the last name is left
    // to the caller's *at call. "/" has no last name and fails with EINVAL, as does a relative
    // path. `call` is only the name written into the error.
    const QString standardized = standardizePath(path);
    const QString name = lastPathComponent(standardized);
    if (!standardized.startsWith(QLatin1Char('/')) || name.isEmpty())
        return fileError(EINVAL, access, QString::fromLatin1(call), path);
    UniqueFd parent(openInRoot(deletingLastPathComponent(standardized), O_PATH | O_DIRECTORY));
    if (!parent.valid())
        return fileError(errno, access, QString::fromLatin1(call), path);
    return Located{std::move(parent), encodeFileName(name)};
}

Result<FileStatus> RootedFileSystem::status(const QString& path) const
{
    // O_PATH without O_NOFOLLOW follows a final link, so this reports the target; linkStatus()
    // adds O_NOFOLLOW to report the link itself. errno from either the open or fstat ends up in
    // the error.
    UniqueFd fd(openInRoot(path, O_PATH));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return fileError(errno, FileAccess::read, QStringLiteral("stat"), path);
    return statusOf(st);
}

Result<FileStatus> RootedFileSystem::linkStatus(const QString& path) const
{
    UniqueFd fd(openInRoot(path, O_PATH | O_NOFOLLOW));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return fileError(errno, FileAccess::read, QStringLiteral("lstat"), path);
    return statusOf(st);
}

Result<QStringList> RootedFileSystem::listDirectory(const QString& path) const
{
    const int fd = openInRoot(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return fileError(errno, FileAccess::read, QStringLiteral("opendir"), path);
    auto read = readNames(fd);
    if (const int* err = std::get_if<int>(&read))
        return fileError(*err, FileAccess::read, QStringLiteral("readdir"), path);
    const auto& names = std::get<std::vector<QByteArray>>(read);
    // Names are decoded only after sorting, so the order follows the raw bytes, not the decoded
    // text.
    QStringList result;
    result.reserve(qsizetype(names.size()));
    for (const QByteArray& name : names)
        result.append(decodeFileName(name));
    return result;
}

Result<std::vector<DirectoryEntry>> RootedFileSystem::listDirectoryEntries(const QString& path) const
{
    const int fd = openInRoot(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return fileError(errno, FileAccess::read, QStringLiteral("opendir"), path);
    auto read = readEntries(fd);
    if (const int* err = std::get_if<int>(&read))
        return fileError(*err, FileAccess::read, QStringLiteral("readdir"), path);
    std::vector<DirectoryEntry> entries;
    for (const RawEntry& entry : std::get<std::vector<RawEntry>>(read))
        entries.push_back({decodeFileName(entry.name), entry.type});
    return entries;
}

namespace {

// What a file that is not a regular one is, in words.
QString kindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    return QStringLiteral("not a plain file");
}

// The error of a read refused because `path` is no regular file: Cocoa's unknown read error,
// wrapping EISDIR for a folder and EINVAL for anything else.
PlatformError notRegularFileError(const QString& path, mode_t mode)
{
    const int err = S_ISDIR(mode) ? EISDIR : EINVAL;
    const QString description = QStringLiteral("open: not a regular file (%1)").arg(kindOfFile(mode));
    auto underlying = std::make_shared<const PlatformError>(PlatformError{ErrorDomain::posix, err, description, nullptr});
    return PlatformError{ErrorDomain::cocoa, CocoaError::fileReadUnknown,
                         QStringLiteral("%1: %2").arg(path, description), std::move(underlying)};
}

} // namespace

Result<UniqueFd> RootedFileSystem::openRegularFile(const QString& path) const
{
    // Look first through a handle that opens nothing (no driver, no pipe), then open for reading
    // without blocking and check that the entry opened is the one looked at: a pipe or device
    // swapped in between is refused as well.
    UniqueFd probe(openInRoot(path, O_PATH));
    struct stat looked;
    if (!probe.valid() || ::fstat(probe.get(), &looked) != 0)
        return fileError(errno, FileAccess::read, QStringLiteral("open"), path);
    if (!S_ISREG(looked.st_mode))
        return notRegularFileError(path, looked.st_mode);
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO took the path after the probe,
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    UniqueFd fd(openInRoot(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    struct stat opened;
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0)
        return fileError(errno, FileAccess::read, QStringLiteral("open"), path);
    // A different device or inode means another entry took the path between the two opens. When
    // that entry is itself regular, the error describes it as a named pipe; otherwise its own type
    // is named.
    if (!S_ISREG(opened.st_mode) || opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino)
        return notRegularFileError(path, S_ISREG(opened.st_mode) ? mode_t(S_IFIFO) : opened.st_mode);
    // A regular file never blocks; reads go on in the ordinary mode.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fileError(errno, FileAccess::read, QStringLiteral("fcntl"), path);
    return Result<UniqueFd>(std::move(fd));
}

namespace {

// Up to `maxBytes` bytes of the open file `fd` from `offset` on; the errno on failure.
std::variant<QByteArray, int> readAt(int fd, qint64 offset, qint64 maxBytes)
{
    // Reads in 64 KiB chunks with pread at explicit offsets, so the descriptor's file position is
    // neither used nor moved. EINTR is retried, and the loop stops at end of file, so the result
    // can be shorter than maxBytes. A maxBytes of zero or less returns empty without reading.
    QByteArray data;
    char buffer[65536];
    while (data.size() < maxBytes) {
        const qint64 wanted = std::min<qint64>(sizeof buffer, maxBytes - data.size());
        const ssize_t got = ::pread(fd, buffer, size_t(wanted), off_t(offset + data.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        data.append(buffer, got);
    }
    return data;
}

} // namespace

Result<QByteArray> RootedFileSystem::readFile(const QString& path, qint64 maxBytes) const
{
    return readFileRange(path, 0, maxBytes);
}

Result<QByteArray> RootedFileSystem::readFileRange(const QString& path, qint64 offset, qint64 maxBytes) const
{
    if (offset < 0)
        return fileError(EINVAL, FileAccess::read, QStringLiteral("read"), path);
    Result<UniqueFd> fd = openRegularFile(path);
    if (!fd)
        return fd.error();
    // Capping the length at the qint64 maximum minus offset keeps offset + data.size() from
    // overflowing during the reads.
    auto read = readAt(fd->get(), offset, std::min(maxBytes, std::numeric_limits<qint64>::max() - offset));
    if (const int* err = std::get_if<int>(&read))
        return fileError(*err, FileAccess::read, QStringLiteral("read"), path);
    return std::get<QByteArray>(std::move(read));
}

Result<QString> RootedFileSystem::readLink(const QString& path) const
{
    // The link itself is opened inside the root; readlinkat with an empty name reads that handle's
    // target. The result carries no terminating NUL, so the buffer is cut to the returned length.
    UniqueFd fd(openInRoot(path, O_PATH | O_NOFOLLOW));
    if (!fd.valid())
        return fileError(errno, FileAccess::read, QStringLiteral("readlink"), path);
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlinkat(fd.get(), "", target.data(), size_t(target.size()));
    if (length < 0)
        return fileError(errno, FileAccess::read, QStringLiteral("readlink"), path);
    target.truncate(length);
    return decodeFileName(target);
}

Result<QString> RootedFileSystem::resolveLinks(const QString& path) const
{
    if (!path.startsWith(QLatin1Char('/')))
        return fileError(EINVAL, FileAccess::read, QStringLiteral("realpath"), path);
    // Works like realpath but one component at a time, inside the root. A link's target parts go
    // to the front of the queue, and an absolute target restarts from "/". For example, "/a/l/c"
    // with l -> "../b" gives "/a", then the queue "..", "b", "c", then "/", then "/b/c".
    std::deque<QString> pending;
    for (const QString& part : standardizePath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        pending.push_back(part);
    QString resolved = QStringLiteral("/");
    int linksFollowed = 0;
    while (!pending.empty()) {
        const QString part = pending.front();
        pending.pop_front();
        if (part == QLatin1String("."))
            continue;
        // resolved already has all its links resolved, so ".." simply drops its last component.
        if (part == QLatin1String("..")) {
            resolved = deletingLastPathComponent(resolved);
            continue;
        }
        const QString candidate = appendingPathComponent(resolved, part);
        const Result<FileStatus> entry = linkStatus(candidate);
        // Only ENOENT ends resolution early, with the remainder appended as written; any other
        // error, such as EACCES, is returned.
        if (!entry) {
            const auto& underlying = entry.error().underlying;
            if (!underlying || underlying->code != ENOENT)
                return entry.error();
            // The rest does not exist: keep it as written.
            QString rest = candidate;
            for (const QString& remaining : pending)
                rest = appendingPathComponent(rest, remaining);
            return standardizePath(rest);
        }
        if (!entry->isSymlink()) {
            resolved = candidate;
            continue;
        }
        if (++linksFollowed > maxLinksFollowed)
            return fileError(ELOOP, FileAccess::read, QStringLiteral("realpath"), path);
        const Result<QString> target = readLink(candidate);
        if (!target)
            return target.error();
        if (target->startsWith(QLatin1Char('/')))
            resolved = QStringLiteral("/");
        const QStringList targetParts = target->split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (auto it = targetParts.rbegin(); it != targetParts.rend(); ++it)
            pending.push_front(*it);
    }
    return resolved;
}

namespace {

// The measurement counts as complete only when no entry was refused and the walk was not
// cancelled.
MeasuredSize measuredWalk(int dirFd)
{
    const SizeWalkReport walk = allocatedSizeWalk(dirFd);
    // A walk cut short did not read everything either.
    return {walk.allocatedBytes, walk.entriesDenied == 0 && !walk.cancelled};
}

// A folder that could not be opened to be measured: not read whole when it was refused.
MeasuredSize unopenedFolder(int err)
{
    // A refused folder counts as incomplete. Any other open failure, such as a folder that no
    // longer exists, counts as complete with zero bytes.
    return {0, !isPermissionErrno(err)};
}

} // namespace

qint64 RootedFileSystem::allocatedSize(const QString& path, bool isDirectory) const
{
    return measureAllocatedSize(path, isDirectory).bytes;
}

qint64 RootedFileSystem::contentsAllocatedSize(const QString& path) const
{
    return measureContentsAllocatedSize(path).bytes;
}

MeasuredSize RootedFileSystem::measureAllocatedSize(const QString& path, bool isDirectory) const
{
    // A non-folder is measured by its own allocation without following a link. A failed lstat
    // counts as zero bytes and complete.
    if (!isDirectory) {
        const Result<FileStatus> entry = linkStatus(path);
        return {entry ? entry->allocatedBytes : 0, true};
    }
    // The caller's existence test followed links, so a link to a folder measures that folder.
    UniqueFd fd(openInRoot(path, O_RDONLY | O_DIRECTORY));
    if (!fd.valid())
        return unopenedFolder(errno);
    // A folder something is mounted on frees nothing: the mount and the folder holding it stay.
    // File systems mounted further below are left out as well; the rest is what a removal frees.
    if (standardizePath(path) != QLatin1String("/") && isMountPoint(fd.get()))
        return {0, true};
    return measuredWalk(fd.get());
}

MeasuredSize RootedFileSystem::measureContentsAllocatedSize(const QString& path) const
{
    // Emptying a folder removes its entries, on whatever file system the folder is the root of.
    UniqueFd fd(openInRoot(path, O_RDONLY | O_DIRECTORY));
    if (!fd.valid())
        return unopenedFolder(errno);
    return measuredWalk(fd.get());
}

Result<bool> RootedFileSystem::isSystemImmutable(const QString& path) const
{
    UniqueFd fd(openInRoot(path, O_PATH | O_NOFOLLOW));
    struct statx stx;
    if (!fd.valid()
        || ::statx(fd.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) != 0)
        return fileError(errno, FileAccess::read, QStringLiteral("statx"), path);
    // The immutable flag counts only when statx says the file system reports that attribute;
    // otherwise the answer is false.
    return (stx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0
        && (stx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
}

Result<bool> RootedFileSystem::isOnReadOnlyVolume(const QString& path) const
{
    // With O_NOFOLLOW the volume judged is the one holding the entry itself, even when the entry
    // is a link.
    UniqueFd fd(openInRoot(path, O_PATH | O_NOFOLLOW));
    struct statvfs volume;
    if (!fd.valid() || ::fstatvfs(fd.get(), &volume) != 0)
        return fileError(errno, FileAccess::read, QStringLiteral("statvfs"), path);
    return (volume.f_flag & ST_RDONLY) != 0;
}

Result<bool> RootedFileSystem::isExecutable(const QString& path) const
{
    // The entry that was opened inside the root is the one judged, with the effective ids.
    UniqueFd fd(openInRoot(path, O_PATH));
    if (!fd.valid())
        return fileError(errno, FileAccess::read, QStringLiteral("faccessat"), path);
    if (::faccessat(fd.get(), "", X_OK, AT_EACCESS | AT_EMPTY_PATH) == 0)
        return true;
    // EACCES and EPERM are a plain "no". Other errors, such as ENOENT, are returned as errors.
    if (errno == EACCES || errno == EPERM)
        return false;
    return fileError(errno, FileAccess::read, QStringLiteral("faccessat"), path);
}

Result<VolumeCapacity> RootedFileSystem::volumeCapacity(const QString& path) const
{
    UniqueFd fd(openInRoot(path, O_PATH));
    struct statvfs volume;
    if (!fd.valid() || ::fstatvfs(fd.get(), &volume) != 0)
        return fileError(errno, FileAccess::read, QStringLiteral("statvfs"), path);
    return volumeCapacityFromBlocks(volume.f_blocks, volume.f_bavail, volume.f_frsize);
}

Result<void> RootedFileSystem::createDirectory(const QString& path, bool withIntermediates) const
{
    const QString standardized = standardizePath(path);
    // With intermediates, an existing folder (links followed) counts as success, and missing
    // parents are made first. The recursion stops at "/" or when removing a component no longer
    // changes the path. For "/a/b/c" with only "/a" present, the call for "/a" returns at once,
    // then "/a/b" is made, then "/a/b/c".
    if (withIntermediates) {
        const Result<FileStatus> existing = status(standardized);
        if (existing && existing->isDirectory())
            return {};
        const QString parent = deletingLastPathComponent(standardized);
        if (!parent.isEmpty() && parent != standardized) {
            const Result<void> made = createDirectory(parent, true);
            if (!made)
                return made;
        }
    }
    Result<Located> where = locate(standardized, FileAccess::write, "mkdir");
    if (!where)
        return where.error();
    // Mode 0755 is reduced by the process umask. Without intermediates, an existing entry fails
    // with EEXIST.
    if (::mkdirat(where->parent.get(), where->name.constData(), 0755) != 0) {
        const int err = errno;
        // EEXIST from a racing creator is forgiven only with intermediates, and only after a fresh
        // status() confirms that a folder now stands there.
        if (!(withIntermediates && err == EEXIST && status(standardized).valueOr(FileStatus{}).isDirectory()))
            return fileError(err, FileAccess::write, QStringLiteral("mkdir"), path);
    }
    return {};
}

Result<void> RootedFileSystem::writeFile(const QString& path, const QByteArray& data) const
{
    Result<Located> where = locate(path, FileAccess::write, "open");
    if (!where)
        return where.error();
    // Creates or truncates with mode 0644 less the umask. O_NOFOLLOW makes a link at the last name
    // fail instead of writing through it.
    UniqueFd fd(::openat(where->parent.get(), where->name.constData(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid())
        return fileError(errno, FileAccess::write, QStringLiteral("open"), path);
    qsizetype written = 0;
    // Loops until every byte is out, retrying on EINTR. A failure partway leaves the file
    // truncated and holding only the bytes written so far.
    while (written < data.size()) {
        const ssize_t n = ::write(fd.get(), data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fileError(errno, FileAccess::write, QStringLiteral("write"), path);
        }
        written += n;
    }
    return {};
}

// What a removal could not take: the mount points it left in place and the first other failure.
struct RootedFileSystem::RemovalLeftovers {
    QStringList mountPoints;
    std::optional<PlatformError> failure;

    // Notes a failure; always false, for `return leftovers.failed(...)`.
    bool failed(PlatformError error)
    {
        // Only the first failure is kept; later ones are dropped.
        if (!failure)
            failure = std::move(error);
        return false;
    }

    // The error of a removal of `path` that left something: the first failure, followed by the
    // mount points when there are any, or the mount points alone.
    PlatformError error(const QString& path) const
    {
        // Expects a failure or a mount point to have been recorded, as every false return of
        // removeAt() records one.
        if (mountPoints.isEmpty())
            return *failure;
        if (!failure)
            return mountPointsError(path, mountPoints);
        PlatformError first = *failure;
        first.description += QLatin1Char(' ') + mountPointsText(mountPoints);
        return first;
    }
};

bool RootedFileSystem::removeContents(int dirFd, const QString& path, RemovalLeftovers& leftovers) const
{
    // A fresh descriptor is opened for listing because readNames() takes over and closes its
    // descriptor, while dirFd must stay open for the removals.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return leftovers.failed(fileError(errno, FileAccess::write, QStringLiteral("opendir"), path));
    // Read the whole folder first, then remove: removing while reading can skip entries.
    auto read = readNames(listFd);
    if (const int* err = std::get_if<int>(&read))
        return leftovers.failed(fileError(*err, FileAccess::write, QStringLiteral("readdir"), path));
    const auto& names = std::get<std::vector<QByteArray>>(read);
    // Taken once, as the reference for the mount test of every subfolder in this folder.
    const std::optional<VolumeIdentity> volume = volumeIdentity(dirFd);
    if (!volume)
        return leftovers.failed(fileError(errno, FileAccess::write, QStringLiteral("statx"), path));
    // Everything that can go goes: an entry that stays does not keep its siblings.
    bool removedAll = true;
    for (const QByteArray& name : names)
        removedAll = removeAt(dirFd, *volume, name, appendingPathComponent(path, decodeFileName(name)), leftovers)
            && removedAll;
    return removedAll;
}

bool RootedFileSystem::removeAt(int parentFd, const VolumeIdentity& parentVolume, const QByteArray& name,
                                const QString& path, RemovalLeftovers& leftovers) const
{
    struct stat st;
    // No link is followed, so a link to a folder is unlinked itself and never descended into.
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return leftovers.failed(fileError(errno, FileAccess::write, QStringLiteral("lstat"), path));
    if (S_ISDIR(st.st_mode)) {
        // Open the entry we examined (never following a link) and empty it through that handle.
        UniqueFd dir(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid())
            return leftovers.failed(fileError(errno, FileAccess::write, QStringLiteral("open"), path));
        // Never empty a file system mounted at or below the item: it stays, with the folders
        // that hold it; only the item's own volume is removed.
        const std::optional<VolumeIdentity> volume = volumeIdentity(dir.get());
        if (!volume)
            return leftovers.failed(fileError(errno, FileAccess::write, QStringLiteral("statx"), path));
        // A mounted folder goes into mountPoints rather than failure, so RemovalLeftovers::error()
        // can list every mount point found.
        if (isMountedOn(parentVolume, *volume)) {
            leftovers.mountPoints.append(path);
            return false;
        }
        if (!removeContents(dir.get(), path, leftovers))
            return false;
        // The folder is removed with AT_REMOVEDIR only after all its contents are gone.
        if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0)
            return leftovers.failed(fileError(errno, FileAccess::write, QStringLiteral("rmdir"), path));
        return true;
    }
    if (::unlinkat(parentFd, name.constData(), 0) != 0)
        return leftovers.failed(fileError(errno, FileAccess::write, QStringLiteral("unlink"), path));
    return true;
}

Result<void> RootedFileSystem::removeItem(const QString& path) const
{
    Result<Located> where = locate(path, FileAccess::write, "remove");
    if (!where)
        return where.error();
    // The parent's volume is the reference, so an item that is itself a mount point is left in
    // place and reported, not emptied.
    const std::optional<VolumeIdentity> volume = volumeIdentity(where->parent.get());
    if (!volume)
        return fileError(errno, FileAccess::write, QStringLiteral("statx"), path);
    const QString standardized = standardizePath(path);
    RemovalLeftovers leftovers;
    if (!removeAt(where->parent.get(), *volume, where->name, standardized, leftovers))
        return leftovers.error(standardized);
    return {};
}

Result<void> RootedFileSystem::moveItem(const QString& from, const QString& to) const
{
    Result<Located> source = locate(from, FileAccess::write, "rename");
    if (!source)
        return source.error();
    Result<Located> destination = locate(to, FileAccess::write, "rename");
    if (!destination)
        return destination.error();
    // RENAME_NOREPLACE makes an existing destination fail with EEXIST instead of being replaced,
    // and trashItem() relies on this to find a free name. A move across file systems fails with
    // EXDEV.
    if (::renameat2(source->parent.get(), source->name.constData(), destination->parent.get(),
                    destination->name.constData(), RENAME_NOREPLACE)
        != 0) {
        const int err = errno;
        // The error names the destination for EEXIST and the source for anything else.
        return fileError(err, FileAccess::write, QStringLiteral("rename"), err == EEXIST ? to : from);
    }
    return {};
}

namespace {

// The error of a move to the Trash of the item's own volume, `trash`, that failed with `err`.
PlatformError volumeTrashError(int err, const QString& call, const QString& path, const QString& trash,
                               const QString& reason = {})
{
    // Keeps the errno wrapped by fileError() but replaces the description. Without a `reason`, the
    // wrapped error's own description is used.
    PlatformError error = fileError(err, FileAccess::write, call, path);
    error.description = QStringLiteral("%1: cannot be moved to the Trash of its volume (%2): %3")
                            .arg(path, trash, reason.isEmpty() ? error.underlying->description : reason);
    return error;
}

} // namespace

Result<QString> RootedFileSystem::trashItem(const QString& path, const QString& trashFolder) const
{
    const QString source = standardizePath(path);
    // The item is checked without following a final link, so a link is trashed as itself.
    const Result<FileStatus> existing = linkStatus(source);
    if (!existing) {
        // A source that cannot be found fails as the move would, with the write codes.
        const auto& underlying = existing.error().underlying;
        // When the error wraps no errno, ENOENT is used.
        return fileError(underlying ? int(underlying->code) : ENOENT, FileAccess::write,
                         QStringLiteral("rename"), path);
    }
    // An item on another file system than the Trash folder goes to the Trash of its own volume.
    Result<Located> where = locate(source, FileAccess::write, "rename");
    if (!where)
        return where.error();
    const std::optional<VolumeIdentity> itemVolume = volumeIdentity(where->parent.get());
    // A folder another file system is mounted on, or one with a mount anywhere below it, stays
    // where it is: a move would take what is mounted along.
    if (existing->isDirectory()) {
        if (itemVolume) {
            // An entry whose volume differs from its parent's is itself a mount point.
            const std::optional<VolumeIdentity> entryVolume =
                volumeIdentityAt(where->parent.get(), where->name.constData());
            if (entryVolume && !entryVolume->sameAs(*itemVolume))
                return trashMountPointsError(source, {source});
        }
        const volumetrash::Outcome<std::vector<std::string>> below =
            volumetrash::mountPointsBelowEntry(where->parent.get(), where->name.toStdString());
        if (const volumetrash::Failure* failure = std::get_if<volumetrash::Failure>(&below)) {
            PlatformError error = fileError(failure->code, FileAccess::write, QString::fromLatin1(failure->call), source);
            if (!failure->reason.empty())
                error.description = source + QStringLiteral(": ") + QString::fromStdString(failure->reason)
                    + QStringLiteral("; nothing was moved to the Trash.");
            return error;
        }
        const auto& mountPoints = std::get<std::vector<std::string>>(below);
        if (!mountPoints.empty()) {
            QStringList logical;
            for (const std::string& mountPoint : mountPoints)
                logical.append(appendingPathComponent(source, decodeFileName(QByteArray::fromStdString(mountPoint))));
            return trashMountPointsError(source, logical);
        }
    }
    std::optional<VolumeIdentity> trashVolume;
    // Walks up from trashFolder to its nearest existing ancestor. If "/T/u" is missing but "/T"
    // exists, "/T"'s volume is used. Reaching "/" or an empty path without success leaves the
    // volume unknown.
    for (QString folder = standardizePath(trashFolder);; folder = deletingLastPathComponent(folder)) {
        UniqueFd fd(openInRoot(folder, O_PATH | O_DIRECTORY));
        if (fd.valid()) {
            trashVolume = volumeIdentity(fd.get());
            break;
        }
        if (folder == QLatin1String("/") || folder.isEmpty())
            break;
    }
    // When either volume is unknown, the move into trashFolder goes ahead, and any cross-device
    // failure surfaces from moveItem().
    if (itemVolume && trashVolume && !itemVolume->sameAs(*trashVolume))
        return trashOnOwnVolume(source, where->parent.get(), where->name, *itemVolume);

    // Only this branch creates the Trash folder; the own-volume branch above never touches it.
    const Result<void> folder = createDirectory(trashFolder, true);
    if (!folder)
        return folder.error();
    const QString name = lastPathComponent(source);
    const auto [stem, extension] = splitExtension(name);
    constexpr int maxAttempts = 10000;
    // Tries the name, then "stem N.ext". For example, "notes.txt" is tried, then "notes 2.txt",
    // "notes 3.txt", and ".bashrc" becomes ".bashrc 2". Only EEXIST moves on to the next name, and
    // after 10000 taken names the result is EEXIST.
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const QString candidate = attempt == 1 ? name : QStringLiteral("%1 %2%3").arg(stem).arg(attempt).arg(extension);
        const QString destination = appendingPathComponent(standardizePath(trashFolder), candidate);
        const Result<void> moved = moveItem(source, destination);
        if (moved)
            return destination;
        const auto& underlying = moved.error().underlying;
        if (!underlying || underlying->code != EEXIST)
            return moved.error();
    }
    return fileError(EEXIST, FileAccess::write, QStringLiteral("rename"), path);
}

Result<QString> RootedFileSystem::trashOnOwnVolume(const QString& source, int parentFd, const QByteArray& entryName,
                                                   const VolumeIdentity& volume) const
{
    // The parent's links are resolved first so that the mount point is searched for on a real
    // path. Each probe goes through openInRoot(), so it stays inside the root.
    const Result<QString> folder = resolveLinks(deletingLastPathComponent(source));
    if (!folder)
        return folder.error();
    const std::string mountPoint =
        volumetrash::mountPointOf(folder->toStdString(), volume, [this](const std::string& path) {
            return UniqueFd(openInRoot(QString::fromStdString(path), O_PATH | O_DIRECTORY));
        });
    // The move is given the parent handle, the raw entry name, the encoded display name and the
    // effective user and group ids. mountFd stays -1 until the mount folder is opened below.
    volumetrash::Move move{parentFd, entryName.toStdString(), encodeFileName(lastPathComponent(source)).toStdString(),
                           volume, -1, volumetrash::pathIn(mountPoint, volumetrash::trashesName), ::geteuid(), ::getegid()};
    // Worked out before opening the mount point so that every error below can name the Trash the
    // item was meant for.
    const QString trash = QString::fromStdString(volumetrash::userTrashPath(move));

    UniqueFd mountFd(openInRoot(QString::fromStdString(mountPoint), O_RDONLY | O_DIRECTORY));
    if (!mountFd.valid())
        return volumeTrashError(errno, QStringLiteral("open"), source, trash);
    // The Move holds only the raw descriptor number; mountFd keeps it open until
    // moveToVolumeTrash() returns.
    move.mountFd = mountFd.get();
    const volumetrash::Outcome<std::string> moved = volumetrash::moveToVolumeTrash(move);
    if (const volumetrash::Failure* failure = std::get_if<volumetrash::Failure>(&moved))
        return volumeTrashError(failure->code, QString::fromLatin1(failure->call), source, trash,
                                QString::fromStdString(failure->reason));
    // The result is that Trash folder plus the name the item got there, which may differ from its
    // original name.
    return appendingPathComponent(trash, decodeFileName(QByteArray::fromStdString(std::get<std::string>(moved))));
}

Result<QString> RootedFileSystem::hostPath(const QString& path) const
{
    // Links are resolved inside the root before the root folder is prefixed. With the root
    // "/srv/r", "/a/b" becomes "/srv/r/a/b" and "/" becomes "/srv/r". With the root "/", the
    // resolved path is already the host path.
    const Result<QString> resolved = resolveLinks(path);
    if (!resolved)
        return resolved.error();
    if (m_rootFolder == QLatin1String("/"))
        return *resolved;
    if (*resolved == QLatin1String("/"))
        return m_rootFolder;
    return m_rootFolder + *resolved;
}

std::shared_ptr<FileSystem> makeRootedFileSystem(const QString& rootFolder)
{
    return std::make_shared<RootedFileSystem>(rootFolder);
}

} // namespace sw
