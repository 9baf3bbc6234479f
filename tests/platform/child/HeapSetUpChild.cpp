// A fresh process for the heap set-up tests: malloc's settings only hold for a process that made
// them before its first thread.
//
//   platform_heap_child set-up|default
//
// With "set-up" it calls setUpHeap() first. It then runs sixteen threads that allocate at the same
// time, frees a block of 20 MiB and allocates one of 2 MiB, and prints
//   arenas=N mapped=0|1
// N: the heap arenas malloc made; mapped: whether the 2 MiB block is a mapping of its own.
#include "platform/HeapMemory.h"

#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Where blocks are handed so that the compiler keeps their malloc and free.
void* volatile escaped = nullptr;

void* allocate(std::size_t bytes)
{
    void* block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    escaped = block;
    return block;
}

int arenaCount()
{
    char* text = nullptr;
    std::size_t length = 0;
    FILE* stream = open_memstream(&text, &length);
    if (!stream)
        return -1;
    malloc_info(0, stream);
    std::fclose(stream);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")); ++at)
        ++count;
    std::free(text);
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode != "set-up" && mode != "default") {
        std::fprintf(stderr, "usage: %s set-up|default\n", argv[0]);
        return 2;
    }
    if (mode == "set-up")
        sw::setUpHeap();

    constexpr int threadCount = 16;
    std::barrier allAllocated(threadCount);
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&allAllocated] {
            void* block = allocate(256);
            allAllocated.arrive_and_wait();
            std::free(block);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::free(allocate(20 << 20));
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    void* block = allocate(2 << 20);
    const bool mapped = mallinfo2().hblkhd > mappedBefore;
    std::free(block);

    std::printf("arenas=%d mapped=%d\n", arenaCount(), mapped ? 1 : 0);
    return 0;
}
