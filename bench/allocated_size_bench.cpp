// Measures the allocated size of a folder the way the scanner does and prints the figures as
// key=value lines:
//   allocated_bytes=<sum of st_blocks*512 over every entry below DIR that is not a folder>
//   helper_threads=<threads the walk added besides the main thread>
//   folders_read=<folders opened and read, DIR included>
//   wall_seconds=<time spent in the walk>
//   peak_rss_bytes=<peak resident memory of this process>
// With --single-thread the walk stays on the main thread (for checking that the threaded sum
// matches it); --helpers N caps the helper threads at N instead of one per usable core.
#include "platform/SizeWalk.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* dir = nullptr;
    sw::SizeWalkOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--single-thread") == 0)
            options.maxHelperThreads = 0;
        else if (std::strcmp(argv[i], "--helpers") == 0 && i + 1 < argc)
            options.maxHelperThreads = std::atoi(argv[++i]);
        else if (!dir && argv[i][0] != '-')
            dir = argv[i];
        else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            dir = nullptr;
            break;
        }
    }
    if (!dir) {
        std::fprintf(stderr, "usage: %s DIR [--single-thread | --helpers N]\n", argv[0]);
        return 2;
    }
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(dir);
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    const sw::SizeWalkReport report = sw::allocatedSizeWalk(fd, options);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    ::close(fd);

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("allocated_bytes=%lld\n", static_cast<long long>(report.allocatedBytes));
    std::printf("helper_threads=%d\n", report.helperThreads);
    std::printf("folders_read=%lld\n", static_cast<long long>(report.foldersRead));
    std::printf("wall_seconds=%.6f\n", elapsed.count());
    std::printf("peak_rss_bytes=%lld\n", static_cast<long long>(usage.ru_maxrss) * 1024);
    return 0;
}
