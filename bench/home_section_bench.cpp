// Loads the Deep Analysis sections of a home folder inside a root folder, the way the window does,
// and prints the figures as key=value lines:
//   home_rows=<home-directory rows delivered>
//   tool_rows=<installed-tools rows delivered>
//   wall_seconds=<time the load took>
// The root holds no tools (no SHELL, no PATH), so the time is the home-directory section's.
#include "analysis/DeepAnalysisLoader.h"
#include "platform/Context.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ROOT HOME\n  ROOT  a real folder standing for \"/\"\n"
                             "  HOME  the logical home folder inside it (\"/Users/bench\")\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    sw::Services services;
    services.fileSystem = sw::makeRootedFileSystem(QString::fromLocal8Bit(argv[1]));
    services.home = QString::fromLocal8Bit(argv[2]);
    sw::Context::install(std::move(services));

    std::atomic<int> homeRows{0};
    std::atomic<int> toolRows{0};
    const auto start = std::chrono::steady_clock::now();
    sw::scanDetailSections([&](sw::FileSystemScanner::DetailSectionUpdate update) {
        if (update.section == sw::FileSystemScanner::DetailSectionKind::homeDirectory)
            ++homeRows;
        else
            ++toolRows;
    });
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("home_rows=%d\n", homeRows.load());
    std::printf("tool_rows=%d\n", toolRows.load());
    std::printf("wall_seconds=%.6f\n", elapsed.count());
    return 0;
}
