// Runs one blocking Safe Cleanup scan with sizes measured, the way the main window's scan runs it,
// over the file-system view and home folder of the environment (SWEEPWRIGHT_ROOT,
// SWEEPWRIGHT_HOME), and prints the figures as key=value lines:
//   rows=<top-level rows of the scan>
//   total_bytes=<sum of the top-level rows' sizes>
//   wall_seconds=<time spent in the scan>
// With --list, every top-level row follows as "row=<size in bytes> <name>".
#include "platform/Context.h"
#include "scan/FileSystemScanner.h"

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else {
            std::fprintf(stderr, "usage: %s [--list]  (the tree comes from SWEEPWRIGHT_ROOT and SWEEPWRIGHT_HOME)\n",
                         argv[0]);
            return 2;
        }
    }
    sw::Context::install(sw::Context::fromEnvironment());

    const auto start = std::chrono::steady_clock::now();
    const sw::CategoryScanResult result = sw::FileSystemScanner::scanCategories(sw::ScanMode::safeCleanup);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    long long total = 0;
    for (const sw::CategoryItem& row : result.categories)
        total += row.sizeBytes;
    std::printf("rows=%zu\n", result.categories.size());
    std::printf("total_bytes=%lld\n", total);
    std::printf("wall_seconds=%.6f\n", elapsed.count());
    if (list) {
        for (const sw::CategoryItem& row : result.categories)
            std::printf("row=%lld %s\n", static_cast<long long>(row.sizeBytes), row.name.toUtf8().constData());
    }
    return 0;
}
