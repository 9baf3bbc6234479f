// The category scan: the built-in rules of one mode turned into rows, one thread per rule.
#include "scan/FileSystemScanner.h"

#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "rules/ContainerLeftovers.h"
#include "rules/ExtensionLeftovers.h"
#include "rules/HomeDirectoryCaches.h"
#include "rules/ScanTimeRows.h"
#include "rules/SimulatorRules.h"
#include "rules/UninstalledAppLeftovers.h"
#include "scan/BuiltInRules.h"
#include "scan/ByteCountText.h"
#include "scan/Sizes.h"

#include <QUuid>
#include <QtGlobal>

#include <exception>

namespace sw {

namespace {

// Folders that only an application with Full Disk Access may list, in the order they are tried.
// Where no permission system guards them (Linux), the probe still lists them through the
// file-system view, so only a real refusal of that view counts as missing access.
const QStringList& fullDiskAccessProbeFolders()
{
    static const QStringList folders{QStringLiteral("~/Library/Containers/com.apple.stocks"),
                                     QStringLiteral("~/Library/Safari"), QStringLiteral("~/Library/Mail")};
    return folders;
}

// Where a rule task hands its rows: the blocking scan's box, or the caller's callback.
using ReportAction = std::function<void(const CategoryScanUpdate&)>;

// Under the box's lock: the rows appended, the flag or-ed in.
void appendLocked(const LockedBox<CategoryScanResult>& box, const CategoryScanUpdate& update)
{
    box.withLock([&](CategoryScanResult& result) {
        result.categories.insert(result.categories.end(), update.items.begin(), update.items.end());
        result.containerAccessDenied = result.containerAccessDenied || update.containerAccessDenied;
    });
}

// One rule's work on its own thread: its rows (read-only in Deep Analysis), reported unless the
// rule found nothing and was not denied anything.
void runRuleScanTask(const CleanRule& rule, bool deferSizes, ScanMode mode, const ReportAction& report)
{
    CategoryScanUpdate update = FileSystemScanner::scanRule(rule, deferSizes);
    if (mode == ScanMode::deepAnalysis) {
        for (CategoryItem& row : update.items)
            row = FileSystemScanner::readOnlyCopy(row);
    }
    if (!update.items.empty() || update.containerAccessDenied)
        report(update);
}

// Runs every built-in rule of `mode` at once and returns when all are done. Each rule gets a
// thread of this call's own: builders block on disk and child processes, and must never wait in
// a shared, fixed-size pool behind the scan that waits for them.
void runRulesConcurrently(ScanMode mode, bool deferSizes, const ReportAction& report)
{
    TaskGroup categories;
    for (const CleanRule& rule : builtInCleanRules(mode))
        categories.run([rule, deferSizes, mode, &report] { runRuleScanTask(rule, deferSizes, mode, report); });
    try {
        categories.wait();
    } catch (const std::exception& error) {
        // A rule that fails gives no rows; the others' rows stand and the scan ends as usual.
        qWarning("A scan rule stopped: %s", error.what());
    } catch (...) {
        qWarning("A scan rule stopped");
    }
}

// The home folder's caches as one group row that keeps the built-in rule itself; nothing when
// there are no caches.
std::vector<CategoryItem> homeCleanupGroup(const CleanRule& rule, bool deferSizes)
{
    std::vector<CategoryItem> children = homeDirectoryCleanupItems(deferSizes);
    if (children.empty())
        return {};
    CategoryItem group = makeGroupItem(rule, std::move(children));
    group.displayPath = QStringLiteral("~ (Caches)");
    return {std::move(group)};
}

// The one row of a rule that stands for a fixed folder; nothing when the folder does not exist.
// Measured at once, even an empty folder shows its size ("0 KB").
std::vector<CategoryItem> plainRuleRow(const CleanRule& rule, bool deferSizes)
{
    const QString path = expandTilde(rule.pathDescription);
    bool isDirectory = false;
    if (!Context::fileSystem().fileExists(path, &isDirectory))
        return {};
    CategoryItem row = makeEntryLeaf(rule, path, isDirectory, deferSizes);
    if (!deferSizes)
        row.sizeString = formatByteCount(row.sizeBytes);
    return {std::move(row)};
}

CategoryScanUpdate rowsOnly(std::vector<CategoryItem> rows)
{
    return {std::move(rows), false};
}

} // namespace

CategoryScanResult FileSystemScanner::scanCategories(ScanMode mode)
{
    if (mode == ScanMode::uninstallApps)
        return installedApplicationItems();
    LockedBox<CategoryScanResult> box;
    scanRulesConcurrently(mode, false, box);
    return box.value();
}

void FileSystemScanner::streamCategoryScan(ScanMode mode, bool deferSizes, const CategoryScanCallback& onUpdate)
{
    if (mode == ScanMode::uninstallApps) {
        onUpdate({installedApplicationItems().categories, false});
        return;
    }
    runRulesConcurrently(mode, deferSizes, onUpdate);
}

void FileSystemScanner::scanRulesConcurrently(ScanMode mode, bool deferSizes, const LockedBox<CategoryScanResult>& box)
{
    if (mode == ScanMode::uninstallApps) {
        const CategoryScanResult applications = installedApplicationItems();
        appendLocked(box, {applications.categories, applications.containerAccessDenied});
        return;
    }
    runRulesConcurrently(mode, deferSizes, [&box](const CategoryScanUpdate& update) { appendLocked(box, update); });
}

CategoryScanUpdate FileSystemScanner::scanRule(const CleanRule& rule, bool deferSizes)
{
    if (rule.isDynamicSimulatorRule)
        return rowsOnly(simulatorDevicesByVersion(rule));
    if (rule.isDynamicUnavailableSimulatorRule)
        return rowsOnly(unavailableSimulators(rule, deferSizes));
    if (rule.isDynamicLeftoversRule)
        return rowsOnly(uninstalledAppLeftovers(rule, deferSizes));
    if (rule.isDynamicContainerLeftoversRule)
        return containerLeftovers(rule, deferSizes);
    if (rule.isDynamicExtensionLeftoversRule)
        return extensionLeftovers(deferSizes);
    if (rule.isDynamicHomeCleanupRule)
        return rowsOnly(homeCleanupGroup(rule, deferSizes));
    return rowsOnly(plainRuleRow(rule, deferSizes));
}

CategoryItem FileSystemScanner::readOnlyCopy(const CategoryItem& item)
{
    CategoryItem copy = item;
    copy.id = QUuid::createUuid();
    copy.rule.edit().cleanType = clean::None{};
    if (copy.children) {
        for (CategoryItem& child : copy.children->edit())
            child = readOnlyCopy(child);
    }
    copy.isSelected = false;
    copy.isDisplayOnly = true;
    copy.finderPath = item.finderPath ? *item.finderPath : item.pathDescription;
    return copy;
}

bool FileSystemScanner::hasFullDiskAccess()
{
    return fullDiskAccessDeniedFolders().isEmpty();
}

QStringList FileSystemScanner::fullDiskAccessDeniedFolders()
{
    QStringList denied;
    for (const QString& folder : fullDiskAccessProbeFolders()) {
        const QString path = expandTilde(folder);
        const Result<QStringList> listing = Context::fileSystem().listDirectory(path);
        if (listing)
            return {};
        if (isPermissionDenied(listing.error()))
            denied.append(path);
    }
    return denied;
}

} // namespace sw
