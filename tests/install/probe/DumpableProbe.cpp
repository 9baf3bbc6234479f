// A library the process-protection tests preload into the built programs: its start-up code runs
// before the program's own constructors and main, and writes whether the process was dumpable at
// that moment ("dumpable 0" or "dumpable 1") to the file named by SW_DUMPABLE_PROBE.

#include <cstdio>
#include <cstdlib>

#include <sys/prctl.h>

namespace {

__attribute__((constructor)) void reportDumpable()
{
    const char* path = std::getenv("SW_DUMPABLE_PROBE");
    if (path == nullptr)
        return;
    if (FILE* file = std::fopen(path, "we")) {
        std::fprintf(file, "dumpable %d\n", ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
        std::fclose(file);
    }
}

} // namespace
