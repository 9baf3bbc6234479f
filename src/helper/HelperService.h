#pragma once

// The three requests the daemon serves, each answered with exactly one reply.

#include "helper/protocol/HelperProtocol.h"

#include <string>

namespace sw::helper {

class PathPolicy;
class PathResolver;

// Serves requests of accepted connections. It keeps no state between requests; one instance is
// shared read-only by every connection thread.
class HelperService {
public:
    // `logTool`: the absolute path of the system's log tool.
    HelperService(const PathResolver& resolver, const PathPolicy& policy, std::string logTool);

    // Dispatches a decoded request to its handler and returns the handler's reply.
    protocol::Reply handle(const protocol::Request& request) const;

    // Removes the item at the path's canonical form, a folder with everything in it; a link is
    // removed as the link. (false, "Path is not allowed.") when the path is refused, (false, the
    // reason) when the rules cannot be applied (see PathDecision). The removal
    // never leaves its file system: at a mount point below the item (or the item itself being
    // one) it stops with "Another file system is mounted at <path>; nothing on it was removed."
    protocol::Reply removePath(const std::string& path) const;

    // Moves the item at the source's canonical form to the destination's; both must be allowed
    // and the destination must lie in a folder named ".Trash". Never replaces an existing item and
    // never copies: an item on another file system goes to the Trash of its own volume instead
    // (see moveToTrash()).
    protocol::Reply movePath(const std::string& source, const std::string& destination) const;

    // Runs "<log tool> erase --ttl"; the failure's text as the message when it fails.
    protocol::Reply eraseDiagnosticLogs() const;

private:
    const PathResolver& m_resolver;
    const PathPolicy& m_policy;
    std::string m_logTool;
};

} // namespace sw::helper
