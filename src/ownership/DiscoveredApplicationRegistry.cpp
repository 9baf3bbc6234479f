#include "ownership/DiscoveredApplicationRegistry.h"

#include "ownership/InstalledAppIndex.h"
#include "ownership/NameSets.h"
#include "platform/BundleInfo.h"
#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <optional>
#include <vector>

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
    QStringList roots = applicationSearchRoots();
    roots.append(userApplicationRoots());
    roots.append(expandTilde(QStringLiteral("~/Library/Developer/Xcode/DerivedData"), home));
    roots.removeDuplicates();
    // Every root is searched on a thread of its own, the home folder too (the last search), and
    // every bundle's identifier is read the same way; the first bundle found, in this order of the
    // searches, keeps an identifier.
    std::vector<QStringList> found(std::size_t(roots.size()) + 1);
    concurrentPerform(found.size(), [&](std::size_t search) {
        found[search] = search < std::size_t(roots.size()) ? applicationBundles(roots[qsizetype(search)])
                                                           : homeApplicationBundles(home);
    });
    QStringList bundles;
    for (const QStringList& part : found)
        bundles.append(part);
    std::vector<std::optional<QString>> identifiers(std::size_t(bundles.size()));
    concurrentPerform(identifiers.size(),
                      [&](std::size_t at) { identifiers[at] = bundleIdentifier(bundles[qsizetype(at)]); });

    Index index;
    for (qsizetype at = 0; at < bundles.size(); ++at) {
        const std::optional<QString>& identifier = identifiers[std::size_t(at)];
        if (!identifier || identifier->isEmpty())
            continue;
        const QString key = fullLowercase(*identifier);
        if (!index.contains(key))
            index.insert(key, standardizePath(bundles[at]));
    }
    return index;
}

void DiscoveredApplicationRegistry::prepare() const
{
    m_index.get(buildIndex);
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
