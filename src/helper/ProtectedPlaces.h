#pragma once

// The table of the places the daemon protects, built once and built again only when what it was
// built from changes.

#include "helper/CanonicalPath.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sw::helper {

// A protected tree with its paths spelled out; no exception when `exception` is empty.
struct Tree {
    std::string root;
    std::string exception;
};

// A protected tree by identity: the folders themselves, whatever paths lead to them.
struct TreeIdentity {
    FileIdentity root;
    std::optional<FileIdentity> exception;
};

// The protected places, each as spelled and, with a root, where it really is, at the other paths
// the mounts give it, and what it is. The sorted lists are searched by halves, so that a large
// account database costs a decision nothing it did not cost before.
struct Places {
    std::vector<std::string> exact; // sorted
    std::vector<Tree> trees;
    // The homes folder at each of its paths.
    std::vector<std::string> homes;
    // The real locations of the entries of the homes folder that are elsewhere (links); sorted.
    std::vector<std::string> homeLocations;
    // Places that cannot be looked up (they do not answer in time, or are homes on a FUSE or
    // network file system): refused with everything in them, as spelled and, when known, where
    // they lead. Sorted.
    std::vector<std::string> unreachable;
    // Mounts that show a folder of a file system somewhere else as well.
    std::vector<MountAlias> aliases;
    // The exact places, the homes folder and the protected roots of trees; sorted.
    std::vector<FileIdentity> exactIdentities;
    // Each entry directly in the homes folder; sorted.
    std::vector<FileIdentity> homeIdentities;
    std::vector<TreeIdentity> treeIdentities;
    // Why the rules cannot be applied at all, when they cannot: every request is refused with it.
    std::optional<std::string> failure;
};

// True when `identities` (sorted) holds `identity`.
bool containsIdentity(const std::vector<FileIdentity>& identities, const FileIdentity& identity);

struct PlaceTableSettings {
    // How long one lookup of a place may take before the place counts as one that cannot be
    // looked up.
    std::chrono::milliseconds lookupDeadline{2000};
    // The file of the account database whose change makes the table be built again (the accounts
    // themselves are read through the system's name service).
    std::string accountFile = "/etc/passwd";
};

// The places of one root (or, without a root, as spelled only). The table is built by the first
// request that needs it and again by the first one that finds it out of date: the mount table
// changed (its /proc file reports a change when polled), the account file changed (device, inode,
// size, times), the homes folder changed (its identity or times), or a place that did not answer
// in time has answered since. Requests that come while it is being built wait for that build,
// which the lookup deadline bounds: every lookup of a place runs on a thread of its own (see
// runWithDeadline()), so a place that never answers costs one deadline once, and stays a place that
// cannot be looked up until it answers. A table whose places refuse everything (see
// Places::failure) is built again for every request: what made it fail may have passed since.
class PlaceTable {
public:
    PlaceTable(std::shared_ptr<const PathResolver> root, PlaceTableSettings settings);
    ~PlaceTable();
    PlaceTable(const PlaceTable&) = delete;
    PlaceTable& operator=(const PlaceTable&) = delete;

    std::shared_ptr<const Places> current() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace sw::helper
