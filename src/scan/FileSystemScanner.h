#pragma once

#include "scan/CategoryItem.h"
#include "scan/ScanResults.h"

#include <QString>

#include <optional>

namespace sw {

// The scanner's entry points. Stateless: every operation is a function of its arguments and of
// what it reads from the file system, and may run on any thread.
class FileSystemScanner {
public:
    // The Deep Analysis section that a streamed detail row belongs to.
    enum class DetailSectionKind { installedTools, homeDirectory };

    // One streamed Deep Analysis row and the section to insert it under.
    struct DetailSectionUpdate {
        DetailSectionKind section = DetailSectionKind::installedTools;
        CategoryItem child;
    };

    // One application that a Finder-service request will uninstall.
    struct BackgroundUninstallPlan {
        CategoryItem item;
        // Some folders could not be searched, so the plan may be incomplete.
        bool accessDenied = false;
    };

    // One requested path that will not be uninstalled.
    struct BackgroundUninstallSkip {
        QString path;   // standardized
        QString reason; // localized rejection message
    };

    // --- Pending sizes (rows built with their sizes deferred) ---

    // True when the row, or any row below it (depth first), still has paths to measure.
    static bool hasPendingSizes(const CategoryItem& item);

    // The row with its pending sizes measured: a group measures its children in parallel and
    // sums them (its own pending paths are dropped unmeasured); a leaf sums the allocated sizes
    // of its existing pending paths. `pendingSizePaths` becomes absent either way.
    static CategoryItem measurePendingSizes(const CategoryItem& item);

    // Re-sorts and re-sums the groups of the scan-time rules once their sizes are known. Returns
    // absent when a home-folder, unavailable-simulator or browser-cache group is left without
    // children and must be dropped.
    static std::optional<CategoryItem> finalizeDynamicItem(const CategoryItem& item);

    // Re-measures every detail of an application row (isAtomicSelection) from its path; other
    // rows come back unchanged.
    static CategoryItem remeasureApplicationItem(const CategoryItem& item);
};

} // namespace sw
