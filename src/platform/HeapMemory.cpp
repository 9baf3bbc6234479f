#include "platform/HeapMemory.h"

// Any header of the C library says which C library it is (__GLIBC__).
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sw {

namespace {

// Enough that the threads of a scan seldom wait for one another's arena.
constexpr int heapArenaLimit = 4;
// Blocks from this size on are mappings of their own.
constexpr int ownMappingThreshold = 1024 * 1024;

} // namespace

void setUpHeap()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, heapArenaLimit);
    // A fixed threshold also stops malloc from adjusting it.
    mallopt(M_MMAP_THRESHOLD, ownMappingThreshold);
#endif
}

void releaseFreedHeapMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace sw
