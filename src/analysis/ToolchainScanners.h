#pragma once

#include "analysis/ToolRows.h"
#include "analysis/ToolSearch.h"
#include "scan/SortOrders.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sw {

// The installed-tools trees of the language toolchains: Cargo, Ruby Gems, Go and Pipx. Each finds
// its tool in `searchDirectories`, runs its commands one after another within `limits` and lists
// its packages directly under its top row, largest first. A missing tool, a failing command or an
// unreadable folder only means fewer rows. Stateless; safe on any thread.

// Cargo: the crates of "cargo" "install" "--list", each sized by its programs in cargo's folder
// (the folder of the cargo found, which it claims) and revealing that folder. A crate header is
// a line like "name v1.2.3:", "name v1.0.0-beta.1:" or "name v0.1.0 (/src/name):"; the
// indented lines after it are its programs; program lines before the first header belong to no
// crate and are passed over. Top row "Cargo", "hammer.fill", orange.
ClaimingToolScan scanCargoInstalls(const QStringList& searchDirectories, const ToolCommandLimits& limits = {});

// Closes the crate `crate` (when there is one): appends it with the summed program sizes of
// bin + "/" + each of `binaries` (missing programs add 0); then empties `binaries` and `crate`.
void cargoCrateAccumulate(std::optional<QString>& crate, QStringList& binaries, const QString& bin,
                          std::vector<NamedCount>& crates);

// Ruby Gems: the folders below the "gems" folder of every gem folder (gemPaths()), summed per gem
// name over all versions and folders; a name is the entry's text before its first "-" that is
// followed by a numeric character ("foo-bar-1.0" is "foo-bar"). Each row reveals the first folder
// of its gem; rows of equal size come in name order. Top row "Ruby Gems", "diamond.fill", red,
// revealing the first gem folder. Claims nothing.
std::optional<CategoryItem> scanRubyGems(const QStringList& searchDirectories, const ToolCommandLimits& limits = {});

// The gem folders that `gem` "environment" lists (lines "  - /path"), each once, in order of first
// appearance; none when the command fails.
QStringList gemPaths(const QString& gem, const ToolCommandLimits& limits = {});

// A package row for `sizedName` revealing `paths`[its name], or nothing when it has no entry.
CategoryItem makeToolChildItem(const NamedCount& sizedName, const QHash<QString, QString>& paths);

// Go: the programs of GOPATH + "/bin", GOPATH being what "go" "env" "GOPATH" prints (a leading
// "~/" in the home folder; a list of several folders is taken as one path), each sized as a file
// and revealing itself. Top row "Go", "shippingbox.fill", cyan, revealing that "bin" folder,
// which is claimed whenever GOPATH is printed, even with no program in it.
ClaimingToolScan scanGoBinaries(const QStringList& searchDirectories, const ToolCommandLimits& limits = {});

// Pipx, when "pipx" is found: each folder in the "venvs" folder of the pipx home (PIPX_HOME of
// the environment with "~" and "~/" expanded as pipx expands them, else the first existing of ~/.local/pipx and the platform's data folder for
// pipx, else ~/.local/pipx), read from the disk without running pipx, which would write its log
// file into that home. Top row "Pipx", "shippingbox.fill", indigo, revealing "venvs". Claims
// nothing; `limits` are not used.
std::optional<CategoryItem> scanPipxPackages(const QStringList& searchDirectories, const ToolCommandLimits& limits = {});

} // namespace sw
