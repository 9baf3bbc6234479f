// Reads an XML property list holding one array of N dates and the same array of N strings, and
// prints the figures as key=value lines:
//   dates=<N>
//   dates_seconds=<best processor time of the runs to read the array of dates>
//   strings_seconds=<best processor time of the runs to read the array of strings>
//   ratio=<dates_seconds / strings_seconds>
// Usage: plist_dates_bench [N] (100000 when absent). Each document is read eleven times.
#include "platform/PropertyList.h"

#include <QByteArray>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray document(int count, bool dates)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<array>\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray text = "2020-01-02T03:04:" + QByteArray::number(10 + i % 50) + "Z";
        xml += dates ? "\t<date>" + text + "</date>\n" : "\t<string>" + text + "</string>\n";
    }
    xml += "</array>\n</plist>\n";
    return xml;
}

// The processor time this thread has used, in seconds: steadier than the wall clock on a loaded
// machine.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The best of eleven reads, in seconds; exits when the document is not read whole.
double bestRead(const QByteArray& xml, int count)
{
    double best = 1e9;
    for (int run = 0; run < 11; ++run) {
        const double start = cpuSeconds();
        const std::optional<QVariant> value = sw::parsePropertyList(xml);
        const double elapsed = cpuSeconds() - start;
        if (!value || value->toList().size() != count) {
            std::fprintf(stderr, "the document was not read\n");
            std::exit(1);
        }
        best = std::min(best, elapsed);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: %s [N]\n", argv[0]);
        return 2;
    }
    const double dates = bestRead(document(count, true), count);
    const double strings = bestRead(document(count, false), count);
    std::printf("dates=%d\ndates_seconds=%.4f\nstrings_seconds=%.4f\nratio=%.2f\n", count, dates, strings,
                dates / strings);
    return 0;
}
