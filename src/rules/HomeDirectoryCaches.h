#pragma once

#include "scan/CategoryItem.h"

#include <vector>

namespace sw {

// The caches of developer tools and of the Chrome browser in the user's home folder. Cleaning a
// cache row empties its folder and keeps the folder. May run on any thread.

// The rows of the rule flagged isDynamicHomeCleanupRule, in this order: a row per existing single
// cache folder (package-manager and build caches, in table order), then the "Gradle", "Cargo"
// and Chrome groups, each only when it has a child. Measured group children come largest first;
// with `deferSizes` every cache row has size 0, carries its folder in `pendingSizePaths`, and
// children keep table order. A cache folder reached through symbolic links is measured and
// emptied where they lead; one that leads to the home folder or a folder holding it is listed
// unticked with clean type none, size 0 (never measured) and a note that says why.
std::vector<CategoryItem> homeDirectoryCleanupItems(bool deferSizes);

// Empty, or the one Chrome group (rule flagged isDynamicChromeCacheRule) holding the existing
// cache folders of every profile and of the whole browser. With more than one profile, each
// profile's rows carry the profile's folder name in parentheses.
std::vector<CategoryItem> chromeCacheItems(bool deferSizes);

} // namespace sw
