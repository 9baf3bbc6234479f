#pragma once

// Which canonical paths the daemon may act on.

#include <optional>
#include <string>
#include <string_view>

namespace sw::helper {

class PathPolicy {
public:
    // `ownBundle`: the logical path of the application bundle that holds the daemon, when known
    // (see containingAppBundlePath()).
    explicit PathPolicy(std::optional<std::string> ownBundle);

    // The allow test of a canonical path (see CanonicalPath.h). Refused:
    //  - an empty path, one that does not begin with "/", one that contains a NUL byte;
    //  - a path in the exact list, refused as itself only;
    //  - "/usr" and everything below it except what lies below "/usr/local/";
    //  - a protected root and everything below it;
    //  - the daemon's own bundle and everything below it;
    //  - the Linux host's system folders (the same rules for the folders a Linux system keeps
    //    at its top; a macOS-shaped tree has none of them), "/root", "/srv", "/mnt", "/media",
    //    "/snap", "/lost+found" with everything below them, and "/home" and every home folder
    //    directly in it as themselves;
    //  - any path with one of the places above below it: removing or moving it would take the
    //    protected place along ("/private/var" holds "/private/var/db").
    bool isPathAllowed(std::string_view canonicalPath) const;

    const std::optional<std::string>& ownBundle() const { return m_ownBundle; }

private:
    bool isProtectedItself(std::string_view path) const;
    bool holdsProtectedPlace(std::string_view path) const;

    std::optional<std::string> m_ownBundle;
};

// True when a canonical move destination lies in a folder named ".Trash".
bool isTrashDestination(std::string_view canonicalPath);

} // namespace sw::helper
