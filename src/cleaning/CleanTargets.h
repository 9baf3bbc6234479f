#pragma once

#include <QString>

namespace sw {

// Limits on where a cleaning step may act, whatever row asks for it. Paths are absolute logical
// paths of the file-system view in force, "~" already expanded.

// How a cleaning step uses the path it is given.
enum class CleanTargetUse {
    // The item itself is removed or moved: a symbolic link in the last place is acted on as the
    // link, not followed.
    item,
    // The folder's entries are removed: a symbolic link in the last place is followed.
    contents,
};

// Whether `path` is "/", the home folder, or a folder that holds the home folder: never emptied or
// removed. Judged on the path as written (standardized) and with its symbolic links resolved (for
// `item`, those of its parent folders; for `contents`, all of them), against the home folder as
// written and resolved, so that a link cannot carry a step to one of those folders.
bool isProtectedCleanTarget(const QString& path, CleanTargetUse use);

// Whether a step on `path` may be retried with root rights: true only when no folder of its parent
// chain below the home folder (below "/" for a path outside the home folder) is a symbolic link, so
// that root acts only where the user's own path leads. A folder of that chain that cannot be
// examined counts as a link.
bool mayRetryWithPrivileges(const QString& path);

} // namespace sw
