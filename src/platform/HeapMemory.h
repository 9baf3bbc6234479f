#pragma once

namespace sw {

// Limits the heap arenas that malloc keeps for threads. Every scan and work item runs on a thread
// of its own, and each new thread would otherwise get an arena of its own up to eight per core,
// each keeping the pages it freed: a large list built on one thread and freed on another leaves
// them behind in both. Called once at start-up, before any thread is started. A no-op where the
// C library has no such setting.
void limitHeapArenas();

// Hands the pages that freed heap blocks leave behind back to the system, in every arena. For
// after a large list was freed; it takes a few milliseconds on a large heap, so not on the main
// thread. A no-op where the C library cannot.
void releaseFreedHeapMemory();

} // namespace sw
