#pragma once

#include "analysis/ToolRows.h"
#include "analysis/ToolSearch.h"
#include "scan/SortOrders.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace sw {

// The installed-tools trees of Homebrew, MacPorts, pnpm and Yarn. Each scanner finds its tool in
// `searchDirectories` (toolSearchDirectories()), runs its commands one after another on the
// calling thread within `limits`, sizes what they name and returns its tree with the folders of
// the search path it claims. A missing tool, a failing command or an unreadable folder only means
// fewer rows. Stateless; safe on any thread.

// Homebrew: "brew" with "--prefix" (else "/opt/homebrew"), "--cellar" (else prefix + "/Cellar"),
// "leaves" (group "Formulae" of cellar folders; a formula of another tap, printed as
// "user/tap/formula", keeps that name and measures the cellar folder of its last piece) and
// "list" "--cask" (group "Casks" of caskroom
// folders, prefix + "/Caskroom"; a cask whose normalized token names an installed application
// adds the bundle's size and reveals the bundle). Top row "Homebrew", "cup.and.saucer.fill",
// orange, revealing the prefix. Claims brew's folder, and "/usr/local/bin" when it is searched.
ClaimingToolScan scanHomebrew(const QStringList& searchDirectories, const ToolCommandLimits& limits = {});

// MacPorts: "port" with "installed"; the prefix is the parent of port's folder. Group
// "Installed Ports" (teal) of prefix/var/macports/software folders, then "Distfiles Cache" and
// "Build Cache" rows when those folders hold at least one byte. Top row "MacPorts",
// "shippingbox.fill", teal, revealing the prefix. Claims port's folder, and prefix + "/sbin"
// when it is searched.
ClaimingToolScan scanMacPorts(const QStringList& searchDirectories, const ToolCommandLimits& limits = {});

// pnpm: the packages of the folder printed by "pnpm" "root" "-g" as the top row's children (top
// row "pnpm", path text "pnpm (global)", teal, revealing that folder). Claims the folder printed
// by "config" "get" "global-bin-dir" when not empty.
ClaimingToolScan scanPnpmGlobals(const QStringList& searchDirectories, const ToolCommandLimits& limits = {});

// Yarn: the packages of the "node_modules" folder inside the folder printed by "yarn" "global"
// "dir" (top row "Yarn", path text "Yarn (global)", blue, revealing that "node_modules"
// folder). Claims whatever "global" "bin" prints, even "".
ClaimingToolScan scanYarnGlobals(const QStringList& searchDirectories, const ToolCommandLimits& limits = {});

// The application bundles at the top of "/Applications" and then of "~/Applications" ("*.app",
// letter case as written), by normalized name without the extension; a later bundle replaces an
// earlier one with the same key.
QHash<QString, QString> installedApplicationsByName();

// The packages of a "node_modules" folder in plain text order: its entries not beginning with
// ".", except that an entry beginning with "@" is a scope and gives scope + "/" + name for each
// of its own entries not beginning with ".". None when the folder cannot be listed.
QStringList nodeModulesPackageNames(const QString& folder);

// nodeModulesPackageNames() of `folder`, each paired with the size of its folder.
std::vector<NamedCount> nodeModulesPackages(const QString& folder);

} // namespace sw
