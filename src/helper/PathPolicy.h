#pragma once

// Which canonical paths the daemon may act on.

#include "helper/CanonicalPath.h"
#include "helper/ProtectedPlaces.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sw::helper {

// What the rules say of one path.
struct PathDecision {
    bool allowed = false;
    // Set when the rules could not be applied (a folder of the system could not be looked up for
    // another reason than that it does not exist, or the path itself could not be examined): the
    // path is refused and this says why.
    std::optional<std::string> failure;
};

class PathPolicy {
public:
    // `ownBundle`: the logical path of the application bundle that holds the daemon, when known
    // (see containingAppBundlePath()). The places below are taken as spelled only.
    explicit PathPolicy(std::optional<std::string> ownBundle);

    // The same, and each protected place is also taken at its real location inside `root`: "/home"
    // that is a link to "/data/home" protects "/data/home" as it protects "/home". The places are
    // kept in a table (see PlaceTable), looked up when it is built, not on every test. A folder
    // of the system that cannot be looked up for another reason than that it does not exist, or
    // does not answer within the settings' deadline, makes every test fail (see PathDecision), and
    // so does a homes folder that can be looked up but not listed (where its homes really are
    // cannot be known). A place of people or of mounts that cannot be looked up ("/home/ann" with
    // its owner's own file system mounted there, which root may not enter or which does not
    // answer; any home on a FUSE or network file system) is protected as spelled, with
    // everything in it, and every other path is judged as usual.
    PathPolicy(const PathResolver& root, std::optional<std::string> ownBundle, PlaceTableSettings settings = {});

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
    // With a root, every place counts both as spelled and where it really is. A path inside a
    // home folder (below "<homes>/<name>/") is judged as a home's content: the rules of the
    // folders that hold the homes folder ("/var" for homes in "/var/home") do not reach into it.
    // The Linux system folders whose real location lies below "/private" (the links "/etc",
    // "/var" and "/tmp" of a macOS-shaped tree) are left to the rules of "/private" there.
    // Each entry directly in the homes folder counts as a home at its real location too ("/home/ann"
    // a link to "/data/ann" protects "/data/ann", and "/data" holds it). The home folder of every
    // account in the account database is refused as itself, as spelled and where it really is,
    // and so is what holds it; what it holds is judged by the other rules. A path below a mount
    // that shows a folder somewhere else as well ("/etc/ssh" bound on "/data/ssh") is judged also
    // as the path it is there ("/data/ssh/sshd_config" as "/etc/ssh/sshd_config"), and a path
    // that holds such a mount as what holds the folder it shows.
    bool isPathAllowed(std::string_view canonicalPath) const { return decide(canonicalPath).allowed; }
    PathDecision decide(std::string_view canonicalPath) const;

    // The allow test of a resolved request path: the test above of its path, and, with a root, the
    // same places taken by what they are (device and inode) as well, so that another path to
    // them (a bind mount of "/data/home" on "/home") does not get past the rules: refused is what
    // is one of the places or a home directly in a homes folder, and what lies in a place refused
    // with everything below it, judged from the folder that holds it upward (the home rule
    // above holds there too).
    PathDecision decide(const CanonicalTarget& target) const;

    // The test of a request path before it is resolved: refused when, standardized, it is or lies
    // in a place that cannot be looked up, so that resolving it does not wait on that place.
    // Allowed otherwise (the tests above still decide).
    PathDecision screen(std::string_view requestPath) const;

    // The protected places as they are now (nothing when the policy refuses everything), and the
    // three tests above over that one reading: the checks of one request read the table once.
    std::shared_ptr<const Places> currentPlaces() const;
    PathDecision decide(std::string_view canonicalPath, const Places* places) const;
    PathDecision decide(const CanonicalTarget& target, const Places* places) const;
    PathDecision screen(std::string_view requestPath, const Places* places) const;

    const std::optional<std::string>& ownBundle() const { return m_ownBundle; }

private:
    std::optional<std::string> m_ownBundle;
    std::shared_ptr<const PathResolver> m_root;
    std::shared_ptr<const PlaceTable> m_places;
    // Without its own copy of the root the policy cannot look anything up: it then refuses
    // everything rather than judge by spelling alone.
    bool m_refusesEverything = false;
};

// True when a canonical move destination lies in a folder named ".Trash".
bool isTrashDestination(std::string_view canonicalPath);

} // namespace sw::helper
