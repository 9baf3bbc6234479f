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
// Memory is the live heap: the bytes malloc has handed out and not taken back (glibc's mallinfo2,
// uordblks + hblkhd, over every arena), so the pages a freed block leaves behind and the thread
// stacks do not count. "Scan result memory per row" is the growth of the live heap over a
// blocking Safe Cleanup scan whose result is kept (the second of two, so that the indexes the
// first one fills are there already), divided by its rows. "Window memory per row" is the largest
// growth of the live heap measured at the end of phases 1 to 3 (each after the window's work items
// have let go of what they freed), over the live heap just before Safe Cleanup is chosen, divided
// by the rows of the list. The process's resident size is printed beside them for information.
//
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

// The live heap that a blocking Safe Cleanup scan's result holds, per row of it.
qint64 scanResultBytesPerRow()
{
    // The first scan fills the indexes and caches that every later scan finds there.
    sw::FileSystemScanner::scanCategories(sw::ScanMode::safeCleanup);
    const qint64 before = liveHeapBytes();
    const sw::CategoryScanResult result = sw::FileSystemScanner::scanCategories(sw::ScanMode::safeCleanup);
    const qint64 after = liveHeapBytes();
    const qint64 rows = countRows(result.categories);
    std::printf("scan result: %lld rows, live heap +%.1f MiB\n", static_cast<long long>(rows),
                megabytes(after - before));
    return rows > 0 ? (after - before) / rows : 0;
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
    const qint64 heapBefore = liveHeapBytes();
    const qint64 residentBefore = processStatusBytes("VmRSS");
    qint64 heapGrowth = 0;
    // The live heap once work items have let go of what they free, largest so far.
    const auto measureHeap = [&] {
        runFor(300);
        heapGrowth = std::max(heapGrowth, liveHeapBytes() - heapBefore);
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

    std::printf("resident size: %.1f MiB before Safe Cleanup, %.1f MiB at the end, peak %.1f MiB\n",
                megabytes(residentBefore), megabytes(processStatusBytes("VmRSS")), megabytes(processStatusBytes("VmHWM")));
    std::printf("live heap: %.1f MiB before Safe Cleanup, largest growth %.1f MiB\n", megabytes(heapBefore),
                megabytes(heapGrowth));
    std::printf("first complete Uninstall Apps list: %.1f s\n", firstShowSeconds);
    std::printf("scan result memory per row: %lld bytes\n", static_cast<long long>(scanResultBytes));
    std::printf("window memory per row: %lld bytes\n", static_cast<long long>(rows > 0 ? heapGrowth / rows : 0));
    const double longest = std::max({firstShowStall, scanStall, scrollStall, searchStall});
    std::printf("ui-stall: longest main-thread stall %lld ms\n", static_cast<long long>(std::llround(longest)));
    return 0;
}
