#pragma once

// Where the daemon's own application bundle is, so that no request can remove it.

#include <optional>
#include <string>
#include <string_view>

namespace sw::helper {

class PathResolver;

// How many paths the search examines: the executable and up to 7 folders above it.
inline constexpr int ownBundleSearchDepth = 8;

// The first of the executable's path and its parent folders (at most ownBundleSearchDepth paths,
// stopping at "/") whose extension is "app"; nothing when none is.
std::optional<std::string> findAppBundle(std::string_view executablePath);

// containingAppBundlePath: the logical path of the bundle holding the running daemon. The
// executable is found through /proc/self/exe (absolute, links resolved, whatever argv[0] says);
// a bundle outside the resolver's root cannot be named by any request and counts as none.
std::optional<std::string> containingAppBundlePath(const PathResolver& resolver);

} // namespace sw::helper
