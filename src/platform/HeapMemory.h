#pragma once

namespace sw {

// Sets malloc up for lists of many thousand rows, once at start-up, before any thread is started:
// - At most a few heap arenas for threads. Every scan and work item runs on a thread of its own, and
//   each new thread would otherwise get an arena of its own up to eight per core, each keeping the
//   pages it freed: a large list built on one thread and freed on another leaves them behind in both.
// - Every block of a megabyte or more is a mapping of its own, given back to the system when it is
//   freed. malloc would otherwise raise that limit to the size of each large block freed (up to
//   32 MiB), and the array of a large list would then come from an arena, whose pages stay with the
//   process after the list is freed.
// A no-op where the C library has no such settings.
void setUpHeap();

// Hands the pages that freed heap blocks leave behind back to the system, in every arena. For
// after a large list was freed; it takes a few milliseconds on a large heap, so not on the main
// thread. A no-op where the C library cannot.
void releaseFreedHeapMemory();

} // namespace sw
