/*
 * Runs every Deep Analysis producer at once and streams their rows. scanDetailSections starts one
 * thread per installed-tools scanner and a pool of threads that take home entries off a shared
 * atomic index, and each task is entered into one DispatchGroup before it starts. Scanners merge
 * the folders they claim into a locked set, and FirstFailure keeps the first exception. The
 * claimed set is read for the Other PATH tools row only after every task and thread is done and
 * nothing was thrown.
 */
#include "analysis/DeepAnalysisLoader.h"

#include "analysis/NodeInstallations.h"
#include "analysis/OtherPathTools.h"
#include "analysis/PackageManagerScanners.h"
#include "analysis/PythonPackages.h"
#include "analysis/ToolSearch.h"
#include "analysis/ToolchainScanners.h"
#include "scan/Sizes.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <variant>

namespace sw {

namespace {

// A scanner of the installed-tools section, in its shape.
using InstalledToolScanner = std::variant<ClaimingToolScanner, InoutClaimingToolScanner, ToolScanner>;

// The installed-tools scanners, in the order they are started.
const std::vector<InstalledToolScanner>& installedToolScanners()
{
    static const std::vector<InstalledToolScanner> scanners{
        ClaimingToolScanner(scanHomebrew),   ClaimingToolScanner(scanMacPorts),
        InoutClaimingToolScanner(scanNodeGlobalPackages), ClaimingToolScanner(scanPnpmGlobals),
        ClaimingToolScanner(scanYarnGlobals), ClaimingToolScanner(scanCargoInstalls),
        ToolScanner(scanRubyGems),           ClaimingToolScanner(scanGoBinaries),
        ToolScanner(scanPipxPackages),       InoutClaimingToolScanner(scanPythonPipPackages),
    };
    return scanners;
}

// Runs `scanner` in the task body of its shape.
void runInstalledToolScanner(const InstalledToolScanner& scanner, DispatchGroup& group,
                             const QStringList& searchDirectories, const ToolCommandLimits& limits,
                             const ClaimedDirectories& claimed, const InstalledToolReport& report)
{
    if (const auto* claiming = std::get_if<ClaimingToolScanner>(&scanner))
        runClaimingToolScan(group, searchDirectories, limits, claimed, report, *claiming);
    else if (const auto* inout = std::get_if<InoutClaimingToolScanner>(&scanner))
        runInoutClaimingToolScan(group, searchDirectories, limits, claimed, report, *inout);
    else
        runToolScan(group, searchDirectories, limits, report, std::get<ToolScanner>(scanner));
}

// The first exception any task raised; the later ones are dropped.
class FirstFailure {
public:
    // Runs `body`, keeping what it throws instead of letting it end the thread (and the program).
    void runCatching(const std::function<void()>& body) const
    {
        try {
            body();
        } catch (...) {
            // catch (...) keeps anything thrown, not only std::exception; the check and the store
            // happen under one lock, so when two tasks fail together exactly one pointer is kept.
            const std::exception_ptr thrown = std::current_exception();
            m_first.withLock([&thrown](std::exception_ptr& first) {
                if (!first)
                    first = thrown;
            });
        }
    }

    void rethrowIfAny() const
    {
        if (const std::exception_ptr first = m_first.value())
            std::rethrow_exception(first);
    }

private:
    LockedBox<std::exception_ptr> m_first;
};

// Home rows are built on threads of their own: each entry may mean a deep walk of a large folder,
// and walks block on the disk.
int homeEntryThreadCount(qsizetype entries)
{
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Example: 3 entries on 8 cores give min(3, max(4, 8)) = 3 threads; 20 entries on 2 cores give
    // 4; no entries give 0, so no home thread starts.
    return static_cast<int>(std::min<qsizetype>(entries, std::max(minimumHomeEntryThreads, cores)));
}

void mergeClaims(const ClaimedDirectories& claimed, const QSet<QString>& claims)
{
    // Scanners finish on different threads, so the union is done under the box's lock; a folder
    // claimed twice is stored once.
    claimed.withLock([&claims](QSet<QString>& all) { all.unite(claims); });
}

std::optional<CategoryItem> prunedRow(const CategoryItem& row, const QSet<QString>& excludedRoots)
{
    // A row's own path is checked first, and when it is excluded the whole subtree goes without
    // being looked at; a row without finderPath is never dropped for its own path.
    if (row.finderPath && isPath(*row.finderPath, excludedRoots))
        return std::nullopt;
    if (!row.hasChildren())
        return row;
    // pruneExcludedItems calls back here for each child, so pruning reaches every depth: a group
    // with child A inside an excluded root and child B outside becomes a copy holding only B,
    // sized from B.
    std::vector<CategoryItem> survivors = pruneExcludedItems(*row.children, excludedRoots);
    if (survivors.empty())
        return std::nullopt;
    CategoryItem pruned = row;
    pruned.children = std::move(survivors);
    sumChildSizes(pruned);
    return pruned;
}

} // namespace

void scanDetailSections(const DetailSectionUpdateHandler& onUpdate, const ToolCommandLimits& limits)
{
    const QSet<QString> excludedRoots = homeDirectoryTopLevelPaths();
    DispatchGroup group;
    const FirstFailure failure;
    const ClaimedDirectories claimed;
    const QStringList searchDirectories = toolSearchDirectories();
    const InstalledToolReport report = [&](const std::optional<CategoryItem>& row) {
        reportInstalledTool(row, excludedRoots, onUpdate);
    };
    // Declared before threads and filled only after the scanner threads have started but before
    // any home thread starts, so the home threads read a list that no longer changes.
    QStringList homeEntries;
    std::atomic<qsizetype> nextHomeEntry{0};
    // Declared last, so that its threads are joined before anything they use goes away.
    TaskGroup threads;

    for (const InstalledToolScanner& scanner : installedToolScanners()) {
        // Entered before the thread starts, so the task's leave can never come before its enter.
        group.enter();
        threads.run([&, task = &scanner] {
            failure.runCatching(
                [&] { runInstalledToolScanner(*task, group, searchDirectories, limits, claimed, report); });
        });
    }
    homeEntries = homeDirectoryEntryNames();
    // Every home entry is entered up front; each is left through the group handed to
    // reportHomeDirectoryEntry.
    for (qsizetype i = 0; i < homeEntries.size(); ++i)
        group.enter();
    for (int i = homeEntryThreadCount(homeEntries.size()); i > 0; --i) {
        threads.run([&] {
            // Each post-increment hands out a distinct index: with 5 entries and 4 threads,
            // indices 0 to 3 go out first, one thread then takes 4, and every later fetch returns
            // 5 or more and ends that thread's loop.
            for (qsizetype next = nextHomeEntry++; next < homeEntries.size(); next = nextHomeEntry++)
                failure.runCatching([&] { reportHomeDirectoryEntry(homeEntries[next], onUpdate, group); });
        });
    }

    group.wait();
    threads.wait();
    // Rethrown before the claims are read, so the Other PATH tools row is never built from a claim
    // set that a failed scanner left short.
    failure.rethrowIfAny();
    const QSet<QString> claims = claimed.value();
    reportInstalledTool(scanOtherPathTools(searchDirectories, claims), excludedRoots, onUpdate);
}

void reportInstalledTool(const std::optional<CategoryItem>& row, const QSet<QString>& excludedRoots,
                         const DetailSectionUpdateHandler& onUpdate)
{
    if (!row)
        return;
    std::vector<CategoryItem> survivors = pruneExcludedItems({*row}, excludedRoots);
    if (survivors.empty())
        return;
    onUpdate({FileSystemScanner::DetailSectionKind::installedTools, std::move(survivors.front())});
}

std::vector<CategoryItem> pruneExcludedItems(const std::vector<CategoryItem>& items, const QSet<QString>& excludedRoots)
{
    std::vector<CategoryItem> survivors;
    for (const CategoryItem& item : items) {
        if (std::optional<CategoryItem> kept = prunedRow(item, excludedRoots))
            survivors.push_back(std::move(*kept));
    }
    return survivors;
}

void runClaimingToolScan(DispatchGroup& group, const QStringList& searchDirectories, const ToolCommandLimits& limits,
                         const ClaimedDirectories& claimed, const InstalledToolReport& report,
                         const ClaimingToolScanner& scanner)
{
    // Built first, so the group is left even when the scanner, the merge or the report throws.
    const DispatchGroupLeaver leaver(group);
    const ClaimingToolScan scan = scanner(searchDirectories, limits);
    mergeClaims(claimed, scan.claimedDirectories);
    report(scan.row);
}

void runInoutClaimingToolScan(DispatchGroup& group, const QStringList& searchDirectories,
                              const ToolCommandLimits& limits, const ClaimedDirectories& claimed,
                              const InstalledToolReport& report, const InoutClaimingToolScanner& scanner)
{
    const DispatchGroupLeaver leaver(group);
    QSet<QString> claims;
    const std::optional<CategoryItem> row = scanner(searchDirectories, claims, limits);
    mergeClaims(claimed, claims);
    report(row);
}

void runToolScan(DispatchGroup& group, const QStringList& searchDirectories, const ToolCommandLimits& limits,
                 const InstalledToolReport& report, const ToolScanner& scanner)
{
    const DispatchGroupLeaver leaver(group);
    report(scanner(searchDirectories, limits));
}

} // namespace sw
