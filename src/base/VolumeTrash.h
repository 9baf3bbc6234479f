#pragma once

// The Trash of a volume other than the home's: "<mount point>/.Trashes/<uid>". The application
// (moving the user's own items) and the daemon (moving them as root for that user) both move
// items there through these steps, so both judge the folders they find by one rule. Nothing but
// POSIX.

#include "base/UniqueFd.h"
#include "base/VolumeIdentity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw::volumetrash {

inline constexpr char trashesName[] = ".Trashes";
// How many names a move tries: "name", "name 2", ... "name 10000".
inline constexpr int maxNameAttempts = 10000;

// Why a step failed: the call and its errno, and the reason in words where the errno alone would
// not say it (empty: the errno's own description).
struct Failure {
    const char* call = "";
    int code = 0;
    std::string reason;
};

template <typename T>
using Outcome = std::variant<T, Failure>;

// "name" and "name N" before the extension ("a 2.txt"); a leading dot starts no extension.
inline std::string numberedName(const std::string& name, int attempt)
{
    if (attempt == 1)
        return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + " " + std::to_string(attempt);
    return name.substr(0, dot) + " " + std::to_string(attempt) + name.substr(dot);
}

// The mount points of this thread's mount namespace that lie below the folder at the real path
// `folder` (as this process's /proc shows paths), in the order of the mount table: each as its
// path below `folder` ("Contents/Resources/mnt").
inline Outcome<std::vector<std::string>> mountPointsBelowFolder(const std::string& folder)
{
    std::FILE* table = std::fopen("/proc/thread-self/mountinfo", "re");
    if (table == nullptr)
        table = std::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr)
        return Failure{"open", errno, "the mount table cannot be read"};
    const std::string prefix = folder == "/" ? folder : folder + "/";
    std::vector<std::string> below;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (::getline(&line, &capacity, table) > 0) {
        // "<id> <parent id> <major:minor> <root> <mount point> ...": the fifth field.
        std::string_view rest(line);
        for (int skipped = 0; skipped < 4; ++skipped) {
            const std::size_t space = rest.find(' ');
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        const std::string mountPoint = unescapedMountField(rest.substr(0, rest.find_first_of(" \n")));
        if (mountPoint.size() > prefix.size() && mountPoint.compare(0, prefix.size(), prefix) == 0)
            below.push_back(mountPoint.substr(prefix.size()));
    }
    const bool failed = std::ferror(table) != 0;
    std::free(line);
    std::fclose(table);
    if (failed)
        return Failure{"read", EIO, "the mount table cannot be read"};
    return below;
}

// The check a move to a Trash makes first, wherever it goes: the file systems mounted below the
// entry `name` of `parentFd`, each as its path below the entry (none for anything but a folder).
// A rename takes whatever is mounted below a folder along to the Trash, so an item with any is
// refused (describeMountsInTrashItem()). Read from the mount table, so a mount inside a folder the
// caller may not open counts as well. Whether the entry is itself a mount point is the caller's
// own test (isMountedOn()).
inline Outcome<std::vector<std::string>> mountPointsBelowEntry(int parentFd, const std::string& name)
{
    const UniqueFd entry(::openat(parentFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!entry.valid() || ::fstat(entry.get(), &status) != 0)
        return Failure{entry.valid() ? "stat" : "open", errno, {}};
    if (!S_ISDIR(status.st_mode))
        return std::vector<std::string>();
    const std::string link = "/proc/self/fd/" + std::to_string(entry.get());
    std::string path(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return Failure{"readlink", length < 0 ? errno : ENAMETOOLONG, "the folder's place cannot be told"};
    path.resize(static_cast<std::size_t>(length));
    return mountPointsBelowFolder(path);
}

// Why an item was not moved to the Trash because of the file systems mounted at `mountPoints`
// (paths, at least one): "Another file system is mounted at <path>; nothing was moved to the
// Trash." or, for several, "Other file systems are mounted at <path>, <path>; nothing was moved to
// the Trash." (as a removal says what it left, describeMountPoints()).
inline std::string describeMountsInTrashItem(const std::vector<std::string>& mountPoints)
{
    std::string text = mountPoints.size() == 1 ? "Another file system is mounted at " : "Other file systems are mounted at ";
    for (std::size_t i = 0; i < mountPoints.size(); ++i)
        text += (i == 0 ? "" : ", ") + mountPoints[i];
    return text + "; nothing was moved to the Trash.";
}

// The folder holding the absolute, standardized `path` ("/" for "/a").
inline std::string parentFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// "<folder>/<name>", without doubling the slash of "/".
inline std::string pathIn(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The mount point of `volume` as seen from the folder `folder` on it: the highest folder above it
// that is still on that volume. `openFolder(path)` opens a folder by its path as the caller sees
// paths (inside its root) and returns a UniqueFd.
template <typename OpenFolder>
std::string mountPointOf(std::string folder, const VolumeIdentity& volume, OpenFolder&& openFolder)
{
    while (folder != "/") {
        const std::string up = parentFolder(folder);
        const UniqueFd upFd = openFolder(up);
        const std::optional<VolumeIdentity> upVolume = upFd.valid() ? volumeIdentity(upFd.get()) : std::nullopt;
        if (!upVolume || !upVolume->sameAs(volume))
            break;
        folder = up;
    }
    return folder;
}

// True when the open folder `fd` holds nothing.
inline bool isEmptyFolder(int fd)
{
    const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return false;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// The folder `fd` as this process just made it in a folder on `device`, opened to be changed:
// its own, empty, with no mode bits beyond those it was made with (0700). Nothing when it is not:
// anything else was swapped in between the making and the opening.
inline UniqueFd openFolderJustMade(int fd, dev_t device)
{
    UniqueFd opened(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!opened.valid() || ::fstat(opened.get(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != ::geteuid() || (status.st_mode & 07077) != 0 || status.st_dev != device
        || !isEmptyFolder(opened.get()))
        return UniqueFd();
    return opened;
}

// The folder `name` of `parentFd` (its path: `path`), opened as a handle that reads nothing (a
// ".Trashes" may be closed to reading even for its owner). When missing it is made, checked
// through its descriptor to be the empty folder just made, given to `owner` (when that is not
// this process) and then given `mode`. A link or anything else that is not a folder fails with
// the reason "<path> is not a folder".
inline Outcome<UniqueFd> openOrMakeFolder(int parentFd, const std::string& name, const std::string& path, mode_t mode,
                                          uid_t owner, gid_t group)
{
    constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const auto failed = [&](const char* call) {
        const int code = errno;
        return Failure{call, code, code == ELOOP || code == ENOTDIR ? path + " is not a folder" : std::string()};
    };
    UniqueFd fd(::openat(parentFd, name.c_str(), flags));
    if (fd.valid())
        return fd;
    if (errno != ENOENT)
        return failed("open");
    struct stat parent {};
    if (::fstat(parentFd, &parent) != 0)
        return failed("stat");
    const bool made = ::mkdirat(parentFd, name.c_str(), 0700) == 0;
    if (!made && errno != EEXIST)
        return failed("mkdir");
    fd = UniqueFd(::openat(parentFd, name.c_str(), flags));
    if (!fd.valid())
        return failed("open");
    if (!made)
        return fd;
    const UniqueFd justMade = openFolderJustMade(fd.get(), parent.st_dev);
    if (!justMade.valid())
        return Failure{"mkdir", EAGAIN, path + " changed while it was made"};
    if (owner != ::geteuid() && ::fchown(justMade.get(), owner, group) != 0)
        return failed("chown");
    if (::fchmod(justMade.get(), mode) != 0)
        return failed("chmod");
    return fd;
}

// Step one: the volume's ".Trashes" in its mount point `mountFd`, shared by every user of the
// volume. Only root's, with the sticky bit, is used: each user may add a folder there, none may
// list them or take away or swap another's. Made (mode 01333) when missing, by root only: a
// folder another user made would be theirs, and is refused.
inline Outcome<UniqueFd> openTrashes(int mountFd, const std::string& trashesPath)
{
    if (::geteuid() != 0 && ::faccessat(mountFd, trashesName, F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return Failure{"mkdir", EACCES, trashesPath + " is missing, and only root may make it"};
    Outcome<UniqueFd> opened = openOrMakeFolder(mountFd, trashesName, trashesPath, 01333, 0, 0);
    if (std::holds_alternative<Failure>(opened))
        return opened;
    struct stat status {};
    if (::fstat(std::get<UniqueFd>(opened).get(), &status) != 0)
        return Failure{"stat", errno, {}};
    if (status.st_uid != 0)
        return Failure{"stat", EPERM, trashesPath + " does not belong to root"};
    if ((status.st_mode & S_ISVTX) == 0)
        return Failure{"stat", EPERM, trashesPath + " does not have the sticky bit"};
    return opened;
}

// Step two: the user's own Trash in ".Trashes", "<uid>": a folder of the user's on `volume`,
// closed to everyone else. One just made is checked to be that one before it is given to the
// user (when the caller is root acting for them), through its descriptor only.
inline Outcome<UniqueFd> openUserTrash(int trashesFd, uid_t uid, gid_t gid, const std::string& trashPath,
                                       const VolumeIdentity& volume)
{
    Outcome<UniqueFd> opened = openOrMakeFolder(trashesFd, std::to_string(uid), trashPath, 0700, uid, gid);
    if (std::holds_alternative<Failure>(opened))
        return opened;
    const int fd = std::get<UniqueFd>(opened).get();
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Failure{"stat", errno, {}};
    if (status.st_uid != uid || (status.st_mode & 022) != 0)
        return Failure{"stat", EPERM, "the folder belongs to someone else or others may write in it"};
    const std::optional<VolumeIdentity> trashVolume = volumeIdentity(fd);
    if (!trashVolume || !trashVolume->sameAs(volume))
        return Failure{"rename", EXDEV, "the folder is on another file system"};
    return opened;
}

// Step three: moves the entry `name` of `parentFd` into the open Trash folder `trashFd` as
// `wantedName`, or "name 2", "name 3", ... when that is taken; never replaces anything. The name
// it got.
inline Outcome<std::string> moveInto(int parentFd, const std::string& name, int trashFd, const std::string& wantedName)
{
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        std::string candidate = numberedName(wantedName, attempt);
        if (::renameat2(parentFd, name.c_str(), trashFd, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno != EEXIST)
            return Failure{"rename", errno, {}};
    }
    return Failure{"rename", EEXIST, {}};
}

// What a move into the Trash of a volume needs: the item (`name` in `parentFd`, on `volume`), the
// volume's mount point (open as `mountFd`; its ".Trashes" at `trashesPath`), and the user whose
// Trash it goes to; and how a failure's reason writes a path (nothing: as it is).
struct Move {
    int parentFd = -1;
    std::string name;
    std::string wantedName;
    VolumeIdentity volume;
    int mountFd = -1;
    std::string trashesPath;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string (*pathText)(std::string_view) = nullptr;
};

// "<trashesPath>/<uid>", the user's Trash on the volume.
inline std::string userTrashPath(const Move& move)
{
    return move.trashesPath + "/" + std::to_string(move.uid);
}

// The three steps in turn; the name the item got in the user's Trash.
inline Outcome<std::string> moveToVolumeTrash(const Move& move)
{
    // The paths of the steps name only folders in their failures' reasons.
    const auto text = [&move](const std::string& path) { return move.pathText ? move.pathText(path) : path; };
    Outcome<UniqueFd> trashes = openTrashes(move.mountFd, text(move.trashesPath));
    if (const Failure* failure = std::get_if<Failure>(&trashes))
        return *failure;
    Outcome<UniqueFd> trash =
        openUserTrash(std::get<UniqueFd>(trashes).get(), move.uid, move.gid, text(userTrashPath(move)), move.volume);
    if (const Failure* failure = std::get_if<Failure>(&trash))
        return *failure;
    return moveInto(move.parentFd, move.name, std::get<UniqueFd>(trash).get(), move.wantedName);
}

} // namespace sw::volumetrash
