#include "ownership/DiscoveredApplicationRegistry.h"

#include "ownership/InstalledAppIndex.h"
#include "ownership/NameSets.h"
#include "platform/BundleInfo.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace sw {

DiscoveredApplicationRegistry::Index DiscoveredApplicationRegistry::buildIndex()
{
    const QString home = Context::home();
    QStringList roots = applicationSearchRoots();
    roots.append(userApplicationRoots());
    roots.append(expandTilde(QStringLiteral("~/Library/Developer/Xcode/DerivedData"), home));
    const QStringList bundles = discoverableApplicationBundles(roots, home);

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
