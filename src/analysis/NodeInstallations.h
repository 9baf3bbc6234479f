#pragma once

#include "analysis/ToolSearch.h"
#include "scan/CategoryItem.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sw {

// One Node.js installation: how it was found and its prefix (the folder holding "bin/node" or
// "lib/node_modules"), with its links resolved.
struct NodeInstallation {
    QString label;
    QString prefix;

    bool operator==(const NodeInstallation&) const = default;
};

// Adds the versions of one version-manager folder: each entry of `folder` in plain text order,
// with `subfolder` appended when not empty, is taken when its resolved path holds "bin/node" and
// is not in `seen` yet; its label is `label`, a space and the entry's name without a leading "v".
// An unlistable folder adds nothing.
void nodeVersionInstalls(const QString& folder, const QString& label, const QString& subfolder,
                         QSet<QString>& seen, std::vector<NodeInstallation>& installations);

// Every Node.js installation, each resolved prefix once (the first label wins), in this order:
// nvm, fnm (two folders), volta, asdf, nodenv, n ($N_PREFIX, else ~/n, then "n/versions/node")
// and "/usr/local/n/versions/node"; "/opt/homebrew" ("Homebrew") and "/usr/local"; the prefix
// named by $NPM_CONFIG_PREFIX ("npm prefix (env)"); each "prefix" line of ~/.npmrc ("npmrc " +
// its value as written); the grandparent of what the "npm" of the search folders prints for
// "root" "-g" ("PATH (active)"). The prefix settings need "lib/node_modules", all others
// "bin/node". ~/.npmrc is read only when it is a regular file of at most 64 MiB, and only its
// "prefix" lines are used.
std::vector<NodeInstallation> discoverNodeInstallations(const QStringList& searchDirectories,
                                                        const ToolCommandLimits& limits = {});

// The "Node.js" row (green "shippingbox.fill", revealing nothing): one group per installation,
// largest first, named by its label, with the path text label + "  (" + package count + ")",
// revealing prefix + "/lib/node_modules" and holding its global packages largest first; an
// installation without packages gives a group without children whose rule notes "No Global
// Packages". Every installation's prefix + "/bin" is added to `claimedDirectories`. Absent (and
// nothing claimed) when there is no installation. Stateless; safe on any thread.
std::optional<CategoryItem> scanNodeGlobalPackages(const QStringList& searchDirectories,
                                                   QSet<QString>& claimedDirectories,
                                                   const ToolCommandLimits& limits = {});

} // namespace sw
