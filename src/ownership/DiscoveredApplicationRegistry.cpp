#include "ownership/DiscoveredApplicationRegistry.h"

#include "ownership/InstalledAppIndex.h"
#include "ownership/NameSets.h"
#include "platform/BundleInfo.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace sw {

namespace {

// Bundles below the home folder, searched like the application folders but without entering
// the user's Library and Trash.
QStringList homeApplicationBundles(const QString& home)
{
    const FileSystem& fs = Context::fileSystem();
    const QStringList skipped{QStringLiteral("Library"), QStringLiteral(".Trash")};
    QStringList bundles;
    for (const DirectoryEntry& entry : fs.listDirectoryEntries(home).valueOr(std::vector<DirectoryEntry>{})) {
        const QString& name = entry.name;
        if (skipped.contains(name))
            continue;
        const QString child = appendingPathComponent(home, name);
        if (!isFolderFollowingLinks(fs, child, entry.type))
            continue;
        if (name.endsWith(QLatin1String(".app")))
            bundles.append(child);
        else if (pathExtension(name).isEmpty())
            bundles.append(applicationBundles(child));
    }
    return bundles;
}

} // namespace

DiscoveredApplicationRegistry::Index DiscoveredApplicationRegistry::buildIndex()
{
    const QString home = Context::home();
    QStringList bundles;
    QStringList roots = applicationSearchRoots();
    roots.append(userApplicationRoots());
    roots.append(expandTilde(QStringLiteral("~/Library/Developer/Xcode/DerivedData"), home));
    for (const QString& root : roots)
        bundles.append(applicationBundles(root));
    bundles.append(homeApplicationBundles(home));

    Index index;
    for (const QString& bundle : bundles) {
        const auto identifier = bundleIdentifier(bundle);
        if (!identifier || identifier->isEmpty())
            continue;
        const QString key = fullLowercase(*identifier);
        if (!index.contains(key))
            index.insert(key, standardizePath(bundle));
    }
    return index;
}

std::optional<QString> DiscoveredApplicationRegistry::urlForApplication(const QString& bundleIdentifier) const
{
    const Index index = m_index.get(buildIndex);
    const auto found = index.constFind(fullLowercase(bundleIdentifier));
    if (found == index.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace sw
