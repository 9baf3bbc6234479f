#pragma once

#include "scan/CategoryItem.h"
#include "scan/ScanResults.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace sw {

// The companions that removed applications leave outside their bundles: script folders, browser
// plug-ins, services, launch agents and system extensions. May run on any thread.

// The rows of the rule flagged isDynamicExtensionLeftoversRule: one group row per parent folder of
// the leftovers found (for example "~/Library/LaunchAgents", "/Library/Internet Plug-Ins"), as
// top-level rows ordered by that folder text (case-insensitive, current locale). Leftovers are
// what no known owner claims and Apple did not sign, each path once; every leaf removes its path.
// Measured leaves come largest first in their group; with `deferSizes` they have size 0, carry
// their path in `pendingSizePaths` and keep the order they were found in.
//
// `containerAccessDenied` is raised when a place may not be listed, a container that a script
// folder points to may not be read, or the system extension database may not be read; the other
// places are still searched.
CategoryScanUpdate extensionLeftovers(bool deferSizes);

// The entry names of the folder at `path`; none when it cannot be listed, and then `accessDenied`
// is set if that was a permission error. Never clears `accessDenied`.
QStringList listDirectory(const QString& path, bool& accessDenied);

// Rows with the parent folder of their `pathDescription` (the text before its last "/").
using RowsByParentDirectory = std::vector<std::pair<QString, std::vector<CategoryItem>>>;

// `items` grouped by the parent folder of their `pathDescription`: groups in the order their first
// row comes in, rows of each group in input order.
RowsByParentDirectory groupItemsByParentDirectory(std::vector<CategoryItem> items);

} // namespace sw
