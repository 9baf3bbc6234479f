// How long the main window keeps the main thread from answering, and how much memory its rows
// hold, over the tree of the environment (SWEEPWRIGHT_ROOT, SWEEPWRIGHT_HOME). It opens the real
// window and measures, with a 5 ms main-thread timer, the longest gap between two of its ticks
// over four phases:
//   0. the first show: the Uninstall Apps list, until it is complete (the related files of every
//      application found and every size measured, the list no longer busy);
//   1. after switching to Safe Cleanup, the streamed scan and its pending sizes, until the list is
//      no longer busy and the table shows its rows;
//   2. expanding every group and stepping the vertical scroll bar a page at a time through the
//      whole list, events processed after each step;
//   3. ten keystrokes in the search field, events processed after each, until the table shows the
//      rows found.
//
// Memory is the resident size, as seen from outside the process: the peak of its resident set
// (VmHWM of /proc/self/status, which writing "5" to /proc/self/clear_refs resets to the current
// resident size) over the measured span, less the resident size (VmRSS) just before it, divided by
// the rows. "Scan result memory per row" is that over a blocking Safe Cleanup scan whose result is
// kept, the first thing the process does (the indexes and caches that scan fills count, as they
// would for any first scan). "Window memory per row" is that from just before Safe Cleanup is
// chosen to the end of phase 3, divided by the rows of the list. Where the peak cannot be reset,
// it counts from the process's start (a larger figure, never a smaller one). The growth of the live
// malloc heap (glibc's mallinfo2: the bytes malloc has handed out and not taken back) over the same
// spans is printed beside them for information.

// It prints the number of rows (every row of the list, groups and leaves at every depth), each
// phase's longest gap, the time until the Uninstall Apps list was complete, the two memory
// figures, and last the longest gap of all four phases:
//   first complete Uninstall Apps list: N s
//   scan result memory per row: N bytes
//   window memory per row: N bytes
//   ui-stall: longest main-thread stall N ms
//
// With --count-rows it only runs a blocking Safe Cleanup scan and prints "rows=N" (the same count),
// for bench/ui-stall to size the tree with.
#include "platform/Context.h"
#include "platform/HeapMemory.h"
#include "scan/FileSystemScanner.h"
#include "scan/ScanMode.h"
#include "window/CategoryTreeModel.h"
#include "window/ContentView.h"
#include "window/ContentViewModel.h"
#include "window/ModeListPane.h"
#include "window/ScanModeSession.h"
#include "window/SystemSearchField.h"

#include <QApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <vector>

namespace {

constexpr int tickMilliseconds = 5;
// Bounds of the waits, far above anything the window should need.
constexpr qint64 loadDeadlineMilliseconds = 30 * 60 * 1000;

qint64 countRows(const std::vector<sw::CategoryItem>& rows)
{
    qint64 count = 0;
    for (const sw::CategoryItem& row : rows)
        count += 1 + (row.children ? countRows(*row.children) : 0);
    return count;
}

// Records the longest gap between the ticks of a main-thread timer, per phase.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(tickMilliseconds);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    // Starts a phase: the gaps from now on count for it.
    void start()
    {
        m_longestNanoseconds = 0;
        m_clock.start();
        m_lastTick = 0;
        m_timer.start();
    }

    // Ends the phase (the time since the last tick counts as a gap too); its longest gap in ms.
    double stop()
    {
        tick();
        m_timer.stop();
        return double(m_longestNanoseconds) / 1e6;
    }

    double elapsedSeconds() const { return double(m_clock.nsecsElapsed()) / 1e9; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNanoseconds = std::max(m_longestNanoseconds, now - m_lastTick);
        m_lastTick = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_longestNanoseconds = 0;
};

// Runs the event loop until `condition` holds; false when the deadline passed first. Waits for
// events without sleeping, so the meter's timer keeps its pace.
bool runUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > loadDeadlineMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Delivers what is queued now and what that queues in turn (a few turns of the loop).
void processPendingEvents()
{
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

// Runs the event loop for `milliseconds` (trailing work of a phase).
void runFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, milliseconds);
}

bool isSettled(const sw::ScanModeSession& session)
{
    return session.hasLoaded() && !session.isBusy();
}

// Whether the table shows the session's current rows (a large list gets them from a work item).
bool showsCurrentRows(const sw::ModeListPane& pane)
{
    return pane.rowModel()->showsCurrentRows();
}

void printPhase(const char* name, double longest, double seconds)
{
    std::printf("%s: longest gap %.1f ms (phase %.2f s)\n", name, longest, seconds);
    std::fflush(stdout);
}

// The bytes malloc has handed out and not taken back, over every arena.
qint64 liveHeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when absent.
qint64 processStatusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

double megabytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Starts a new resident peak at the current resident size; false where the kernel cannot.
bool resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Resident size (peak since `start`, less the resident size then) and live heap growth of a span.
class MemorySpan {
public:
    void start()
    {
        m_peakReset = resetPeakResident();
        m_residentBefore = processStatusBytes("VmRSS");
        m_heapBefore = liveHeapBytes();
        m_heapGrowth = 0;
    }
    // The live heap is only sampled where called; the resident peak is the kernel's.
    void sampleHeap() { m_heapGrowth = std::max(m_heapGrowth, liveHeapBytes() - m_heapBefore); }
    qint64 residentGrowth() const { return processStatusBytes("VmHWM") - m_residentBefore; }
    qint64 heapGrowth() const { return m_heapGrowth; }
    void print(const char* name) const
    {
        std::printf("%s: resident %.1f MiB before, peak %.1f MiB (+%.1f MiB%s), now %.1f MiB; live heap +%.1f MiB\n",
                    name, megabytes(m_residentBefore), megabytes(processStatusBytes("VmHWM")),
                    megabytes(residentGrowth()), m_peakReset ? "" : ", peak since start", megabytes(processStatusBytes("VmRSS")),
                    megabytes(m_heapGrowth));
    }

private:
    bool m_peakReset = false;
    qint64 m_residentBefore = 0;
    qint64 m_heapBefore = 0;
    qint64 m_heapGrowth = 0;
};

// The resident size that a blocking Safe Cleanup scan takes at its peak, per row of its result.
qint64 scanResultBytesPerRow()
{
    MemorySpan span;
    span.start();
    const sw::CategoryScanResult result = sw::FileSystemScanner::scanCategories(sw::ScanMode::safeCleanup);
    span.sampleHeap();
    const qint64 rows = countRows(result.categories);
    std::printf("scan result: %lld rows\n", static_cast<long long>(rows));
    span.print("scan result");
    if (rows > 0)
        std::printf("scan result live heap per row: %lld bytes\n", static_cast<long long>(span.heapGrowth() / rows));
    return rows > 0 ? span.residentGrowth() / rows : 0;
}

int countRowsOnly()
{
    const sw::CategoryScanResult result = sw::FileSystemScanner::scanCategories(sw::ScanMode::safeCleanup);
    std::printf("rows=%lld\n", static_cast<long long>(countRows(result.categories)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // As the application does.
    sw::setUpHeap();
    bool countOnly = false;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--count-rows") == 0) {
            countOnly = true;
        } else {
            std::fprintf(stderr, "usage: %s [--count-rows]  (the tree comes from SWEEPWRIGHT_ROOT and SWEEPWRIGHT_HOME)\n",
                         argv[0]);
            return 2;
        }
    }
    sw::Context::install(sw::Context::fromEnvironment());
    if (countOnly)
        return countRowsOnly();

    // Before the window: it would hold its own rows of the same tree meanwhile.
    const qint64 scanResultBytes = scanResultBytesPerRow();
    // What that scan freed goes back to the system, so the window starts from a heap of its own.
    sw::releaseFreedHeapMemory();

    QApplication application(argc, argv);
    // Settings of its own, apart from the application's.
    QApplication::setOrganizationName(QStringLiteral("SweepwrightBench"));
    QApplication::setApplicationName(QStringLiteral("ui-stall"));

    StallMeter meter;
    sw::ContentView window;
    sw::ContentViewModel& model = window.model();
    window.resize(1100, 700);

    // 0. The first show: the Uninstall Apps list until it is complete.
    meter.start();
    window.show();
    if (!runUntil([&] { return isSettled(model.uninstallSession()); })) {
        std::fprintf(stderr, "the Uninstall Apps scan did not end\n");
        return 1;
    }
    const double firstShowStall = meter.stop();
    const double firstShowSeconds = meter.elapsedSeconds();
    std::printf("applications: %zu\n", model.uninstallSession().categories().size());
    printPhase("first show, complete Uninstall Apps list", firstShowStall, firstShowSeconds);

    // What the window holds before Safe Cleanup lists anything.
    runFor(300);
    MemorySpan windowSpan;
    windowSpan.start();
    // The live heap once work items have let go of what they free, largest so far.
    const auto measureHeap = [&] {
        runFor(300);
        windowSpan.sampleHeap();
        std::printf("  resident peak so far +%.1f MiB, live heap +%.1f MiB\n", megabytes(windowSpan.residentGrowth()),
                    megabytes(windowSpan.heapGrowth()));
    };

    // 1. The streamed scan with its pending sizes.
    sw::ScanModeSession& session = model.safeCleanupSession();
    sw::ModeListPane* pane = window.pane(sw::ScanMode::safeCleanup);
    meter.start();
    window.chooseMode(sw::ScanMode::safeCleanup);
    if (!runUntil([&] {
            return model.scanMode() == sw::ScanMode::safeCleanup && isSettled(session) && showsCurrentRows(*pane);
        })) {
        std::fprintf(stderr, "the Safe Cleanup scan did not end\n");
        return 1;
    }
    runFor(100);
    const double scanStall = meter.stop();
    const double scanSeconds = meter.elapsedSeconds();
    const qint64 rows = countRows(session.categories());
    std::printf("rows: %lld\n", static_cast<long long>(rows));
    printPhase("streamed scan with pending sizes", scanStall, scanSeconds);
    measureHeap();

    // 2. Every group expanded, then the whole list a page at a time.
    QScrollBar* scrollBar = pane->verticalScrollBar();
    meter.start();
    pane->expandAll();
    processPendingEvents();
    int steps = 0;
    const int step = std::max(1, scrollBar->pageStep());
    for (int value = scrollBar->minimum();; value = std::min(value + step, scrollBar->maximum())) {
        scrollBar->setValue(value);
        QCoreApplication::processEvents();
        ++steps;
        if (value >= scrollBar->maximum())
            break;
    }
    processPendingEvents();
    const double scrollStall = meter.stop();
    std::printf("scroll: %d steps of %d px through %d px\n", steps, step, scrollBar->maximum() + scrollBar->pageStep());
    printPhase("expand all and scroll through every row", scrollStall, meter.elapsedSeconds());
    measureHeap();

    // 3. Ten keystrokes in the search field (every leaf still matches).
    sw::SystemSearchField* field = window.searchField();
    meter.start();
    for (const char key : QByteArrayLiteral("removed to")) {
        QTest::keyClick(field, key);
        processPendingEvents();
    }
    if (!runUntil([&] { return showsCurrentRows(*pane); })) {
        std::fprintf(stderr, "the search did not end\n");
        return 1;
    }
    runFor(100);
    const double searchStall = meter.stop();
    std::printf("search text: \"%s\", rows shown at the top level: %d\n", qPrintable(session.searchText()),
                pane->model()->rowCount());
    printPhase("ten search keystrokes", searchStall, meter.elapsedSeconds());
    measureHeap();

    windowSpan.print("window from before Safe Cleanup");
    if (rows > 0)
        std::printf("window live heap per row: %lld bytes\n", static_cast<long long>(windowSpan.heapGrowth() / rows));
    std::printf("first complete Uninstall Apps list: %.1f s\n", firstShowSeconds);
    std::printf("scan result memory per row: %lld bytes\n", static_cast<long long>(scanResultBytes));
    std::printf("window memory per row: %lld bytes\n", static_cast<long long>(rows > 0 ? windowSpan.residentGrowth() / rows : 0));
    const double longest = std::max({firstShowStall, scanStall, scrollStall, searchStall});
    std::printf("ui-stall: longest main-thread stall %lld ms\n", static_cast<long long>(std::llround(longest)));
    return 0;
}
