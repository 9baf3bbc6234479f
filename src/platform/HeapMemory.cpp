#include "platform/HeapMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sw {

namespace {

// Enough that the threads of a scan seldom wait for one another's arena.
constexpr int heapArenaLimit = 4;

} // namespace

void limitHeapArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, heapArenaLimit);
#endif
}

void releaseFreedHeapMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace sw
