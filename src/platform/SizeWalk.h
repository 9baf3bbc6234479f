#pragma once

#include <QtGlobal>

namespace sw {

// Sum of st_blocks*512 over every entry below the open folder `dirFd` that is not a folder
// (regular files, symlinks counted as the link itself, fifos, sockets, devices...). The folder's
// own entry is not counted. Links are never followed; a folder on another file system than
// `dirFd` (something mounted there, a bind mount included) is not entered. Entries that
// cannot be read (open/stat/getdents errors) count as 0 and the walk goes on; those refused for
// lack of permission are counted in the report (allocatedSizeWalk()). The sum saturates
// at INT64_MAX instead of overflowing. Borrows dirFd (does not close it). Thread-safe; many walks
// may run at once from different threads.
//
// The calling thread does the walking itself; once a walk proves big it adds a few helper threads
// of its own (as sw::ThreadAllowance permits) and joins them before returning. `dirFd` may be an
// O_PATH descriptor; the walk reads the folder through a descriptor of its own, so the offset of
// `dirFd` is left alone.
qint64 allocatedSizeBelow(int dirFd);

// How a walk is run, for callers that need to steer it (benchmarks, tests).
struct SizeWalkOptions {
    // Upper bound on helper threads; 0 keeps the whole walk on the calling thread. Negative: one
    // per core this process may run on.
    int maxHelperThreads = -1;
};

// What a walk found and how it ran.
struct SizeWalkReport {
    qint64 allocatedBytes = 0;
    // Helper threads the walk started (besides the calling thread).
    int helperThreads = 0;
    // Folders opened and read, the top one included.
    qint64 foldersRead = 0;
    // What the walk was refused for lack of permission (EACCES, EPERM): folders it could not open
    // or list (the top one included), entries it could not look at. 0 when it saw everything;
    // entries that vanished while it walked are not counted.
    qint64 entriesDenied = 0;
    // Whether the walk ended early because background work was cancelled (the figures are then
    // those of a part of the tree).
    bool cancelled = false;
};

// allocatedSizeBelow() with control over the threads it may use and a report on how it ran.
// The byte sum does not depend on the number of threads.
SizeWalkReport allocatedSizeWalk(int dirFd, const SizeWalkOptions& options = {});

} // namespace sw
