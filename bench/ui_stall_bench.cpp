// How long the main window keeps the main thread from answering, over the tree of the environment
// (SWEEPWRIGHT_ROOT, SWEEPWRIGHT_HOME). It opens the real window, lets its first scan (Uninstall
// Apps) end, switches to Safe Cleanup and measures, with a 5 ms main-thread timer, the longest gap
// between two of its ticks over three phases:
//   1. the streamed Safe Cleanup scan and its pending sizes, until the list is no longer busy and
//      the table shows its rows;
//   2. expanding every group and stepping the vertical scroll bar a page at a time through the
//      whole list, events processed after each step;
//   3. ten keystrokes in the search field, events processed after each, until the table shows the
//      rows found.
// It prints the number of rows (every row of the list, groups and leaves at every depth), each
// phase's longest gap, and last:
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
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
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

    QApplication application(argc, argv);
    // Settings of its own, apart from the application's.
    QApplication::setOrganizationName(QStringLiteral("SweepwrightBench"));
    QApplication::setApplicationName(QStringLiteral("ui-stall"));

    StallMeter meter;
    sw::ContentView window;
    sw::ContentViewModel& model = window.model();
    window.resize(1100, 700);

    // The first show scans Uninstall Apps; it is not one of the measured phases.
    meter.start();
    window.show();
    if (!runUntil([&] { return isSettled(model.uninstallSession()); })) {
        std::fprintf(stderr, "the Uninstall Apps scan did not end\n");
        return 1;
    }
    printPhase("first show, Uninstall Apps (not counted)", meter.stop(), meter.elapsedSeconds());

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
    std::printf("rows: %lld\n", static_cast<long long>(countRows(session.categories())));
    printPhase("streamed scan with pending sizes", scanStall, scanSeconds);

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

    const double longest = std::max({scanStall, scrollStall, searchStall});
    std::printf("ui-stall: longest main-thread stall %lld ms\n", static_cast<long long>(std::llround(longest)));
    return 0;
}
