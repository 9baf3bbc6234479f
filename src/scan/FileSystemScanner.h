#pragma once

#include "platform/Concurrency.h"
#include "scan/CategoryItem.h"
#include "scan/CleanRule.h"
#include "scan/ScanMode.h"
#include "scan/ScanResults.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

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

    // What a Finder-service request comes to: the applications to uninstall and the paths
    // refused, each in the order the paths were given.
    struct BackgroundUninstallPlans {
        std::vector<BackgroundUninstallPlan> plans;
        std::vector<BackgroundUninstallSkip> skips;
    };

    // How the entry names of one user-data folder are matched against an application when its
    // related files are gathered (see ownership/UninstallAssociation.h).
    enum class AssociationMatchMode {
        // The name equals one of the application's identifiers or carries one as a
        // "."-separated part; on some folders the application's names match too.
        fuzzyIdentifier,
        // The name is one of the application's identifiers.
        exactBundleIdentifier,
        // The name is one of the application's application groups.
        exactApplicationGroup,
    };

    // Called with each rule's rows as that rule finishes, on the rule's own worker thread: possibly
    // on several threads at once, so it must be safe for that.
    using CategoryScanCallback = std::function<void(const CategoryScanUpdate&)>;

    // --- Category scans (the rows of one mode's list) ---

    // Every row of `mode` with sizes measured, once every rule is done. Uninstall Apps gives the
    // quick application rows; the other modes run each of their built-in rules on a thread of its
    // own, so rows come in the order the rules finish. `containerAccessDenied` is the or of every
    // rule's flag. Blocks the calling thread.
    static CategoryScanResult scanCategories(ScanMode mode);

    // The same scan reported rule by rule: `onUpdate` gets the rows of each rule that found rows
    // or was denied access, from that rule's worker thread, and the call returns only after every
    // callback has returned. Uninstall Apps calls `onUpdate` exactly once, on the calling thread,
    // even with no applications. With `deferSizes`, rows carry their paths in `pendingSizePaths`
    // instead of sizes.
    static void streamCategoryScan(ScanMode mode, bool deferSizes, const CategoryScanCallback& onUpdate);

    // The blocking scan's worker: adds every rule's rows of `mode` to the box's `categories` and
    // ors every rule's flag into its `containerAccessDenied`, under the box's lock.
    static void scanRulesConcurrently(ScanMode mode, bool deferSizes, const LockedBox<CategoryScanResult>& box);

    // The rows of one built-in rule: handed to the builder its scan-time flag names, else one plain
    // row for its folder (none when the folder does not exist). The access flag is raised only by
    // the container and extension leftovers builders.
    static CategoryScanUpdate scanRule(const CleanRule& rule, bool deferSizes);

    // The Deep Analysis form of a row and everything below it: fresh ids, nothing to clean
    // (clean type none), display-only, unticked, revealed at its `finderPath` or else its path.
    static CategoryItem readOnlyCopy(const CategoryItem& item);

    // Whether the program may read the user's protected folders: false only when one of the
    // probe folders was refused for lack of permission and none could be listed.
    static bool hasFullDiskAccess();
    // The probe folders (with the home expanded) that were refused for lack of permission when none
    // could be listed; empty when the program may read them (hasFullDiskAccess()).
    static QStringList fullDiskAccessDeniedFolders();

    // --- Uninstall Apps and the Finder service ---

    // One application row per installed application (quick build: no signing information, no
    // related files), in name order. The access flag is always false.
    static CategoryScanResult installedApplicationItems();

    // `items` with every application row (isAtomicSelection) whose application is still installed
    // rebuilt with its related files; other rows unchanged, same count and order. The flag tells
    // that some folders could not be searched.
    static CategoryScanResult refreshUninstallItems(const std::vector<CategoryItem>& items);

    // The uninstall plans of the bundles at `paths` (a Finder-service request): a plan per
    // application that may be uninstalled, a skip with the reason for every other path; paths that
    // are the same once standardized count once.
    static BackgroundUninstallPlans backgroundUninstallPlans(const QStringList& paths);

    // --- Pending sizes (rows built with their sizes deferred) ---

    // True when the row, or any row below it (depth first), still has paths to measure.
    static bool hasPendingSizes(const CategoryItem& item);

    // The row with its pending sizes measured: a group measures its children in parallel and
    // sums them (its own pending paths are dropped unmeasured); a leaf sums the allocated sizes
    // of its existing pending paths, and one that must be read whole and was not is unticked with
    // its note (setMeasuredRowSize()). `pendingSizePaths` becomes absent either way.
    static CategoryItem measurePendingSizes(const CategoryItem& item);

    // Re-sorts and re-sums the groups of the scan-time rules once their sizes are known. Returns
    // absent when a home-folder, unavailable-simulator or browser-cache group is left without
    // children and must be dropped.
    static std::optional<CategoryItem> finalizeDynamicItem(CategoryItem item);

    // Re-measures every detail of an application row (isAtomicSelection) from its path; other
    // rows come back unchanged.
    static CategoryItem remeasureApplicationItem(const CategoryItem& item);
};

} // namespace sw
