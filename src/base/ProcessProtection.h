#pragma once

// Keeping other processes of the same user out of this one. Plain C++ and Linux, so that the
// application and the root-side runner call the very same thing.

#include <sys/prctl.h>

namespace sw {

// Makes this process non-dumpable, for the rest of its life (until it executes another program):
// processes of the same user can then no longer trace it, read or write its memory
// (/proc/<pid>/mem), take its descriptors (pidfd_getfd) or have it dump core, and its /proc
// entries belong to root. Root, and a process with CAP_SYS_PTRACE, still can. Call it first thing
// in main(), before there is anything to protect. False when the kernel refused.
inline bool makeNonDumpable()
{
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace sw
