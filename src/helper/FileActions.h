#pragma once

// The daemon's two file operations, both relative to an open parent folder. Neither follows a
// symbolic link: a link is removed or moved as the link.

#include "helper/CanonicalPath.h"
#include "helper/PathPolicy.h"
#include "helper/SystemCall.h"

#include <optional>
#include <string>
#include <vector>

namespace sw::helper {

// Removes the entry `name` of the folder `parentFd`, and for a folder everything below it. The
// walk opens each folder it enters relative to the folder above with O_NOFOLLOW, checks that it
// opened the entry it examined, reads it whole, then removes what it read, each folder once it is
// empty (entries that vanished meanwhile are not failures below the top). It goes on past what
// it cannot remove: everything else is removed, and only the folders holding what stayed are left.
//
// The walk never leaves the file system it started on: a folder on another file system or
// another mount than the folder holding it (a mount point, a bind mount too) is not entered and
// stays, with every folder above it; `mountPoints` (when given) gets each such mount point's path
// below `name` ("a/b/mnt"; "" when `name` itself is one). Nothing on a mounted file system is
// read or touched. Fails with the first failure other than a mount point, else with EXDEV when
// a mount point stayed.
SysStatus removeItem(int parentFd, const std::string& name, std::vector<std::string>* mountPoints = nullptr);

// Walks the entry `name` of `parentFd` as removeItem() does, touching nothing, and stops at the
// first failure: EXDEV with the mount point in `mountPoints` when another file system is mounted
// on it or below it. For a move that must copy and remove (across file systems), which must not
// take what is mounted below the item along.
SysStatus checkOneFileSystem(int parentFd, const std::string& name, std::vector<std::string>* mountPoints = nullptr);

// Moves the entry `sourceName` of `sourceParentFd` to `destinationName` in
// `destinationParentFd`. An existing destination makes it fail (EEXIST): nothing is ever
// replaced. A move to another file system fails (EXDEV) rather than copying as root.
// moveToTrash() is the move into a Trash.
SysStatus moveItem(int sourceParentFd, const std::string& sourceName, int destinationParentFd,
                   const std::string& destinationName);

// Moves the item `from` to `to` in a Trash folder (the checks of both paths are the caller's),
// never replacing anything and never copying. An item on another file system than `to` goes to
// the Trash of its own volume instead, "<mount point>/.Trashes/<uid>" (the mount point as seen
// inside `resolver`'s root: the highest folder above the item still on its file system), where
// <uid> is the owner of the folder `to` lies in, the user whose Trash it is. The folders there
// are made and judged by the steps the application uses as well (base/VolumeTrash.h): ".Trashes"
// only root's and sticky, "<uid>" only that user's and closed to others; the item keeps the name
// of `to`, or "name 2", "name 3", ... (before the extension) when that is taken. An item with another
// file system mounted below it is moved to no Trash at all ("Another file system is mounted at
// <path>; nothing was moved to the Trash."), nor is one whose place there `policy` refuses
// ("/usr/.Trashes" for an item below "/usr/local/" on a "/usr" of its own).
// Nothing when the item was moved; else why it stayed where it was: the errno's description, or
// "<path>: cannot be moved to the Trash of its volume (<trash>): <reason>".
std::optional<std::string> moveToTrash(const PathResolver& resolver, const PathPolicy& policy,
                                       const CanonicalTarget& from, const CanonicalTarget& to);

} // namespace sw::helper
