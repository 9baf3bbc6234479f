#pragma once

// Keeping other processes of the same user out of this one. Plain C++ and Linux, so that the
// application and the root-side runner call the very same thing.

#include <sys/prctl.h>

namespace sw {

// Makes this process non-dumpable, for the rest of its life (until it executes another program):
// processes of the same user can then no longer trace it, read or write its memory
// (/proc/<pid>/mem), take its descriptors (pidfd_getfd) or have it dump core, and its /proc
// entries belong to root. Root, and a process with CAP_SYS_PTRACE, still can. False when the
// kernel refused.
inline bool makeNonDumpable()
{
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

// makeNonDumpable() in the form of an entry of an executable's .preinit_array.
inline void makeNonDumpableAtStart(int, char**, char**)
{
    makeNonDumpable();
}

} // namespace sw

// Makes the executable whose own source holds this line non-dumpable at the earliest point it
// controls: an entry of its .preinit_array. The dynamic loader runs those after it has loaded and
// relocated every library and before the start-up code of any of them (constructors, static
// objects, DT_INIT, preloaded libraries too), whereas the executable's own constructors, even of
// the highest priority, run only after every library's; `main` comes later still. What runs
// before it is the loader itself, the libraries' IFUNC resolvers and LD_AUDIT modules; before
// that, from the exec on, the process is dumpable, as every new process is. The loader runs the
// .preinit_array of the executable only, so this belongs in the source of a program, never of a
// library.
#define SW_NON_DUMPABLE_BEFORE_LIBRARIES                                                                               \
    namespace {                                                                                                        \
    [[gnu::used, gnu::section(".preinit_array"), gnu::aligned(sizeof(void*))]] void (*const nonDumpableBeforeLibraries[])( \
        int, char**, char**) = {&::sw::makeNonDumpableAtStart};                                                        \
    }
