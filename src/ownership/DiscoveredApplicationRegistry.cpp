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

DiscoveredApplicationRegistry::Index DiscoveredApplicationRegistry::buildIndex()
{
    const QString home = Context::home();
    QStringList roots = applicationSearchRoots();
    roots.append(userApplicationRoots());
    roots.append(expandTilde(QStringLiteral("~/Library/Developer/Xcode/DerivedData"), home));
    // One search enters each folder once and never a Trash or the user's Library; every bundle's
    // identifier is then read on threads of their own, and the first bundle found keeps an
    // identifier.
    const QStringList bundles = discoverableApplicationBundles(roots, home);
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
