// The rows of Uninstall Apps and the plans of a Finder-service uninstall.
#include "scan/FileSystemScanner.h"

#include "ownership/InstalledAppIndex.h"
#include "ownership/UninstallAssociation.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <variant>

namespace sw {

namespace {

// The package-manager folders that more than one of `applications` was installed from: a cask
// that installs several applications belongs to none of them alone.
TextSet sharedManagedPaths(const std::vector<InstalledApplication>& applications)
{
    std::map<QString, int> counts;
    for (const InstalledApplication& application : applications) {
        for (const QString& path : application.managedPaths)
            ++counts[path];
    }
    TextSet shared;
    for (const auto& [path, count] : counts) {
        if (count > 1)
            shared.insert(path);
    }
    return shared;
}

// What the related paths of each application are worked out from.
struct Ownership {
    UserDataAssociation association;
    TextSet sharedManagedPaths;
};

Ownership findOwnership(const std::vector<InstalledApplication>& applications)
{
    return {associateUserData(applications), sharedManagedPaths(applications)};
}

// The paths trashed with `application` besides its bundle: its associated entries, its companion
// folder and its own cask folder, each once, in plain text order. Paths compare exactly: file names
// are bytes here, so canonically equivalent spellings are different files.
QStringList relatedPaths(const InstalledApplication& application, const Ownership& ownership)
{
    TextSet paths;
    const auto found = ownership.association.relatedPaths.find(application.path);
    if (found != ownership.association.relatedPaths.end())
        paths = found->second;
    paths.insert(application.companionPaths.begin(), application.companionPaths.end());
    for (const QString& path : application.managedPaths) {
        if (ownership.sharedManagedPaths.count(path) == 0)
            paths.insert(path);
    }
    // The bundle leads the list already; a second entry would be a second move that must fail.
    paths.erase(application.path);
    QStringList sorted(paths.begin(), paths.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return plainTextCompare(a, b) < 0; });
    return sorted;
}

// Installed applications by path, in the order first added; adding a path again replaces its
// application in place. Each is found by its bundle (device and inode) too.
class ApplicationsByPath {
public:
    void put(InstalledApplication application)
    {
        const auto found = m_index.constFind(application.path);
        if (found != m_index.constEnd()) {
            m_applications[*found] = std::move(application);
            return;
        }
        m_index.insert(application.path, m_applications.size());
        if (const std::optional<FolderIdentity> identity = folderIdentity(application.path))
            m_byIdentity.insert(*identity, m_applications.size());
        m_applications.push_back(std::move(application));
    }

    const InstalledApplication* find(const QString& path) const
    {
        const auto found = m_index.constFind(path);
        return found == m_index.constEnd() ? nullptr : &m_applications[*found];
    }

    // The application of the bundle that `path` leads to, by whatever path it was added.
    const InstalledApplication* findBundle(const QString& path) const
    {
        if (const InstalledApplication* application = find(path))
            return application;
        const std::optional<FolderIdentity> identity = folderIdentity(path);
        if (!identity)
            return nullptr;
        const auto found = m_byIdentity.constFind(*identity);
        return found == m_byIdentity.constEnd() ? nullptr : &m_applications[*found];
    }

    const std::vector<InstalledApplication>& all() const { return m_applications; }

private:
    std::vector<InstalledApplication> m_applications;
    QHash<QString, std::size_t> m_index;
    QHash<FolderIdentity, std::size_t> m_byIdentity;
};

// Every application of the user's application folders with its signing information, so that the
// application groups of a suite's other applications are known and their shared group containers
// stay out of the plan.
ApplicationsByPath installedApplicationsWithSigning(const InstalledAppIndex& index)
{
    ApplicationsByPath applications;
    for (InstalledApplication& application : index.allInstalledApplications(true))
        applications.put(std::move(application));
    return applications;
}

} // namespace

CategoryScanResult FileSystemScanner::installedApplicationItems()
{
    CategoryScanResult result;
    for (const InstalledApplication& application : InstalledAppIndex::shared().installedApplications(false))
        result.categories.push_back(makeUninstallItem(application, {}));
    return result;
}

CategoryScanResult FileSystemScanner::refreshUninstallItems(const std::vector<CategoryItem>& items)
{
    ApplicationsByPath applications;
    for (InstalledApplication& application : InstalledAppIndex::shared().installedApplications(true))
        applications.put(std::move(application));
    const Ownership ownership = findOwnership(applications.all());

    CategoryScanResult result;
    result.containerAccessDenied = ownership.association.accessDenied;
    result.categories.reserve(items.size());
    for (const CategoryItem& item : items) {
        const InstalledApplication* application =
            item.isAtomicSelection ? applications.find(item.pathDescription) : nullptr;
        result.categories.push_back(application ? makeUninstallItem(*application, relatedPaths(*application, ownership))
                                                : item);
    }
    return result;
}

FileSystemScanner::BackgroundUninstallPlans FileSystemScanner::backgroundUninstallPlans(const QStringList& paths)
{
    const InstalledAppIndex& index = InstalledAppIndex::shared();
    ApplicationsByPath installed = installedApplicationsWithSigning(index);
    BackgroundUninstallPlans result;
    std::vector<InstalledApplication> accepted;
    QSet<QString> seen;
    for (const QString& requested : paths) {
        // Logical paths have no working folder to be relative to: a relative path stays as it is
        // and is refused as no application.
        QString path = standardizePath(requested);
        // An installed application is planned under the name the list gives it, whatever link or
        // folder the request reached it through, and once. Only a bundle's path counts as
        // reaching it: anything else is judged as it was asked for.
        const bool namesABundle = path.startsWith(QLatin1Char('/')) && path.endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
        if (const InstalledApplication* listed = namesABundle ? installed.findBundle(path) : nullptr)
            path = listed->path;
        if (seen.contains(path))
            continue;
        seen.insert(path);
        auto validated = index.validateUninstallTarget(path, true);
        if (auto* rejection = std::get_if<InstalledAppIndex::UninstallTargetRejection>(&validated)) {
            result.skips.push_back({path, InstalledAppIndex::message(*rejection)});
            continue;
        }
        InstalledApplication& application = std::get<InstalledApplication>(validated);
        installed.put(application);
        accepted.push_back(std::move(application));
    }
    if (accepted.empty())
        return result;

    // Every installed application takes part, so an entry that another one also claims stays out.
    const Ownership ownership = findOwnership(installed.all());
    for (const InstalledApplication& application : accepted)
        result.plans.push_back({makeUninstallItem(application, relatedPaths(application, ownership)),
                                ownership.association.accessDenied});
    return result;
}

} // namespace sw
