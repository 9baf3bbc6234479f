#pragma once

#include "analysis/DispatchGroup.h"
#include "analysis/HomeDirectorySection.h"
#include "analysis/ToolRows.h"
#include "analysis/ToolSearch.h"
#include "platform/Concurrency.h"
#include "scan/CategoryItem.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace sw {

// The Deep Analysis loader: fills the installed-tools and home-directory sections by running
// every producer of their rows at once and streaming each row as soon as it exists.

// The fewest threads that build home rows (more on machines with more cores).
inline constexpr int minimumHomeEntryThreads = 4;

// Streams both Deep Analysis sections to `onUpdate` and returns once every row has been
// delivered. Blocks its caller (the login shell's PATH probe alone may take 5 s, each tool
// command up to its limit): call it on a worker thread, never on the main thread.
//
// The ten package-manager scanners (Homebrew, MacPorts, Node.js, pnpm, Yarn, Cargo, Ruby Gems,
// Go, Pipx, Python) each run on a thread of their own, and the home entries on a pool of their
// own (at least minimumHomeEntryThreads threads); all of them start together and no thread is
// taken from a shared pool. `onUpdate` is called from these threads, several at once and in no
// fixed order: installed-tools rows that lie inside the home folder are pruned first (see
// pruneExcludedItems()), home rows are sent as built. Once all of them have finished, the
// "Other PATH tools" row (folders no scanner claimed) is sent last, from the calling thread.
//
// When a producer or `onUpdate` throws, the other producers still run to their end; the first
// exception is then rethrown to the caller and the "Other PATH tools" row is not built, since
// the claims it depends on may be incomplete.
//
// Every tool command of the scanners runs within `limits`.
void scanDetailSections(const DetailSectionUpdateHandler& onUpdate, const ToolCommandLimits& limits = {});

// The report step of installed-tools rows: nothing for an absent row; else the row pruned by
// `excludedRoots` and, when it survives, sent to `onUpdate` as an installedTools update.
void reportInstalledTool(const std::optional<CategoryItem>& row, const QSet<QString>& excludedRoots,
                         const DetailSectionUpdateHandler& onUpdate);

// `items` without the rows that lie inside one of `excludedRoots`, order kept: a row whose
// finderPath, links resolved, equals a root or lies below one is dropped with everything below
// it; a row without children stays as it is; a row with children keeps those that survive
// pruning, is dropped when none survive, and otherwise becomes a copy (same id) sized by the sum
// of the survivors.
std::vector<CategoryItem> pruneExcludedItems(const std::vector<CategoryItem>& items, const QSet<QString>& excludedRoots);

// The claimed folders that the installed-tools scanners share, merged under its lock.
using ClaimedDirectories = LockedBox<QSet<QString>>;
// How a task hands its row to the report step.
using InstalledToolReport = std::function<void(const std::optional<CategoryItem>&)>;

// The scanner shapes: claims returned with the row, claims added to a set passed in, no claims.
// Each runs its tool commands within the limits it is given.
using ClaimingToolScanner =
    std::function<ClaimingToolScan(const QStringList& searchDirectories, const ToolCommandLimits& limits)>;
using InoutClaimingToolScanner = std::function<std::optional<CategoryItem>(
    const QStringList& searchDirectories, QSet<QString>& claims, const ToolCommandLimits& limits)>;
using ToolScanner =
    std::function<std::optional<CategoryItem>(const QStringList& searchDirectories, const ToolCommandLimits& limits)>;

// The task bodies, one per shape: run the scanner on `searchDirectories` within `limits`, merge its
// claims into `claimed` (whether or not it found a row), hand the row to `report`, and leave
// `group` exactly once, also when something throws (the exception then passes on).
void runClaimingToolScan(DispatchGroup& group, const QStringList& searchDirectories, const ToolCommandLimits& limits,
                         const ClaimedDirectories& claimed, const InstalledToolReport& report,
                         const ClaimingToolScanner& scanner);
void runInoutClaimingToolScan(DispatchGroup& group, const QStringList& searchDirectories,
                              const ToolCommandLimits& limits, const ClaimedDirectories& claimed,
                              const InstalledToolReport& report, const InoutClaimingToolScanner& scanner);
void runToolScan(DispatchGroup& group, const QStringList& searchDirectories, const ToolCommandLimits& limits,
                 const InstalledToolReport& report, const ToolScanner& scanner);

} // namespace sw
