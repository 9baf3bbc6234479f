#include "cleaning/Cleaner.h"

#include "ownership/InstalledAppIndex.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "scan/FixedLocations.h"
#include "scan/Sizes.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace sw {

namespace {

const QString chromeBundleIdentifier = QStringLiteral("com.google.Chrome");

// Whether `row` or any row below it is one of `cleanedIDs`.
bool isCleanedAtOrBelow(const CategoryItem& row, const QSet<QUuid>& cleanedIDs)
{
    if (cleanedIDs.contains(row.id))
        return true;
    if (!row.children)
        return false;
    return std::any_of(row.children->begin(), row.children->end(),
                       [&](const CategoryItem& child) { return isCleanedAtOrBelow(child, cleanedIDs); });
}

bool liesInChromeDataFolder(const CategoryItem& item)
{
    // Chrome keeps its profiles there; its caches are rows of their own (home-folder caches).
    const QString folder = standardizePath(expandTilde(chromeDataFolder()));
    return isPathUnder(standardizePath(expandTilde(item.pathDescription)), folder);
}

} // namespace

Cleaner::Cleaner()
    : Cleaner(Settings{})
{
}

Cleaner::Cleaner(Settings settings)
    : m_settings(std::move(settings))
{
}

CleanResult Cleaner::clean(const std::vector<CategoryItem>& items, const std::vector<CategoryItem>& categories) const
{
    PrivilegedFileSession session(m_settings.session);
    CleanResult result;

    std::vector<CategoryItem> remaining = items;
    if (std::optional<CleanFailure> chromeFailure = quitChromeIfNeeded(items)) {
        result.failures.push_back(std::move(*chromeFailure));
        // Cleaning under a running browser would corrupt its profile; those rows wait for the next run.
        std::erase_if(remaining, liesInChromeDataFolder);
    }

    for (const CategoryItem& item : remaining) {
        std::vector<CleanFailure> failures = clean(item, session, result.diagnosticLogCleanupSummary);
        std::move(failures.begin(), failures.end(), std::back_inserter(result.failures));
    }

    QSet<QUuid> cleanedIDs;
    for (const CategoryItem& item : remaining)
        cleanedIDs.insert(item.id);
    result.categories = refreshSizes(categories, cleanedIDs);

    session.close();
    return result;
}

std::optional<CleanFailure> Cleaner::quitChromeIfNeeded(const std::vector<CategoryItem>& items) const
{
    if (std::none_of(items.begin(), items.end(), liesInChromeDataFolder))
        return std::nullopt;
    const std::optional<QString> chrome = applicationRegistry().urlForApplication(chromeBundleIdentifier);
    if (!chrome || !Context::fileSystem().fileExists(*chrome))
        return std::nullopt;
    if (runningApplications(*chrome).empty() || quitApplication(*chrome))
        return std::nullopt;
    // Nothing of its data folder is cleaned while it runs.
    return stillRunningFailure(*chrome, CleanAction::clean);
}

std::vector<CategoryItem> Cleaner::refreshSizes(const std::vector<CategoryItem>& rows, const QSet<QUuid>& cleanedIDs) const
{
    std::vector<CategoryItem> refreshed;
    refreshed.reserve(rows.size());
    for (const CategoryItem& row : rows) {
        if (row.isAtomicSelection && row.hasChildren()) {
            // An application row is the union of its details, which may lie inside one another
            // (a bundle in its own folder, a cask's link into its version folder): measured as the
            // scan measures it, and only when something of it was cleaned.
            refreshed.push_back(isCleanedAtOrBelow(row, cleanedIDs) ? FileSystemScanner::remeasureApplicationItem(row)
                                                                    : row);
            continue;
        }
        CategoryItem copy = row;
        if (row.hasChildren()) {
            copy.children = refreshSizes(*row.children, cleanedIDs);
            sumChildSizes(copy);
        } else if (cleanedIDs.contains(row.id)) {
            const QString path = expandTilde(row.pathDescription);
            bool isDirectory = false;
            setRowSize(copy, Context::fileSystem().fileExists(path, &isDirectory)
                                ? cleanedSize(row.rule->cleanType, path, isDirectory)
                                : 0);
        }
        refreshed.push_back(std::move(copy));
    }
    return refreshed;
}

void Cleaner::appendFailure(const PlatformError& error, const QString& path, CleanAction action,
                            std::vector<CleanFailure>& failures)
{
    failures.push_back(cleanFailure(path, action, error));
}

bool Cleaner::isWritePermissionError(const PlatformError& error)
{
    if (error.domain == ErrorDomain::cocoa)
        return error.code == CocoaError::fileWriteNoPermission;
    if (error.domain == ErrorDomain::posix)
        return error.code == EACCES || error.code == EPERM;
    return false;
}

CleanFailure Cleaner::stillRunningFailure(const QString& path, CleanAction action)
{
    return statedFailure(path, action, cleanerErrorDomain, CleanerError::applicationStillRunning,
                         tr("Could not quit the application. Quit it completely, then try again."));
}

void Cleaner::pause(std::chrono::milliseconds duration) const
{
    if (m_settings.sleep)
        m_settings.sleep(duration);
    else
        std::this_thread::sleep_for(duration);
}

} // namespace sw
