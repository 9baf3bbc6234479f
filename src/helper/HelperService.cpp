/*
 * Answers the daemon's three requests. handle() looks the request's message up in a fixed routing
 * table and calls the handler, which calls the matching member. The path requests share one order:
 * fetch the policy's places once, screen the raw path against places that cannot be looked up,
 * resolve it to a canonical target, let the policy decide on that target, and only then act, so
 * every check of one request sees the same places. Each reply is a success or a failure with a
 * message.
 */
#include "helper/HelperService.h"

#include "helper/CanonicalPath.h"
#include "helper/FileActions.h"
#include "helper/PathPolicy.h"
#include "helper/PathText.h"
#include "helper/ProcessRunner.h"

#include "base/VolumeIdentity.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace sw::helper {

using protocol::Message;
using protocol::Reply;
using protocol::Request;

namespace {

using Handler = Reply (*)(const HelperService&, const Request&);

struct Route {
    Message message;
    Handler handler;
};

// One handler per message of the protocol; the codec has already checked the argument count.
constexpr std::array<Route, 3> routes{{
    {Message::removePath,
     [](const HelperService& service, const Request& request) { return service.removePath(request.arguments[0]); }},
    {Message::movePath,
     [](const HelperService& service, const Request& request) {
         // handle() calls a handler only when the argument count equals the protocol's count for
         // its message, so both indexes exist.
         return service.movePath(request.arguments[0], request.arguments[1]);
     }},
    {Message::eraseDiagnosticLogs,
     [](const HelperService& service, const Request&) { return service.eraseDiagnosticLogs(); }},
}};

Reply succeeded()
{
    return Reply{true, std::nullopt};
}

Reply failed(std::string message)
{
    return Reply{false, std::move(message)};
}

Reply notAllowed()
{
    return failed(std::string(protocol::pathNotAllowedText));
}

// The reply to a path the rules did not allow.
Reply refused(const PathDecision& decision)
{
    // A decision that carries a failure text means the rules could not be applied, and that text
    // is sent; without one the path was simply refused.
    return decision.failure ? failed(*decision.failure) : notAllowed();
}

} // namespace

HelperService::HelperService(const PathResolver& resolver, const PathPolicy& policy, std::string logTool)
    : m_resolver(resolver), m_policy(policy), m_logTool(std::move(logTool))
{
}

Reply HelperService::handle(const Request& request) const
{
    for (const Route& route : routes) {
        // A message whose argument count differs from its protocol entry matches no route and
        // falls through to the refusal below.
        if (route.message == request.message && request.arguments.size() == protocol::entryOf(route.message).argumentCount)
            return route.handler(*this, request);
    }
    return notAllowed(); // unreachable: the listener answers the authenticate request itself
}

Reply HelperService::removePath(const std::string& path) const
{
    // The protected places read once for the request's checks.
    const std::shared_ptr<const Places> places = m_policy.currentPlaces();
    // A path in a place that cannot be looked up is not resolved: that would wait on the place.
    if (const PathDecision screened = m_policy.screen(path, places.get()); !screened.allowed)
        return refused(screened);
    // A path that cannot be resolved gets the same reply as a refused one.
    const std::optional<CanonicalTarget> target = m_resolver.canonicalTarget(path);
    if (!target)
        return notAllowed();
    if (const PathDecision decision = m_policy.decide(*target, places.get()); !decision.allowed)
        return refused(decision);
    std::vector<std::string> mountPoints;
    // removeItem fills mountPoints with paths relative to the target, where an empty one means the
    // target itself.
    const SysStatus removed = removeItem(target->parent.get(), target->name, &mountPoints);
    if (removed)
        return succeeded();
    // Everything else was removed; the failure names each file system that stayed mounted.
    std::string failure = removed.error().code == EXDEV ? std::string() : describeErrno(removed.error().code);
    for (std::string& mountPoint : mountPoints)
        mountPoint = quotedPath(mountPoint.empty() ? target->path : target->path + "/" + mountPoint);
    // Sorting makes the message independent of the order the removal met the mounts in.
    std::sort(mountPoints.begin(), mountPoints.end());
    if (!mountPoints.empty())
        failure += (failure.empty() ? "" : " ") + describeMountPoints(mountPoints);
    return failed(failure);
}

Reply HelperService::movePath(const std::string& source, const std::string& destination) const
{
    const std::shared_ptr<const Places> places = m_policy.currentPlaces();
    // Both paths are screened before either is resolved, so resolving never waits on a place that
    // cannot be looked up.
    for (const std::string* path : {&source, &destination}) {
        if (const PathDecision screened = m_policy.screen(*path, places.get()); !screened.allowed)
            return refused(screened);
    }
    const std::optional<CanonicalTarget> from = m_resolver.canonicalTarget(source);
    const std::optional<CanonicalTarget> to = m_resolver.canonicalTarget(destination);
    // The canonical destination must contain "/.Trash/": "/home/a/.Trash/f" passes,
    // "/home/a/.Trash" does not.
    if (!from || !to || !isTrashDestination(to->path))
        return notAllowed();
    if (const PathDecision decision = m_policy.decide(*from, places.get()); !decision.allowed)
        return refused(decision);
    if (const PathDecision decision = m_policy.decide(*to, places.get()); !decision.allowed)
        return refused(decision);
    // moveToTrash gives the failure's text, or nothing when the move succeeded.
    if (const std::optional<std::string> failure = moveToTrash(m_resolver, m_policy, *from, *to))
        return failed(*failure);
    return succeeded();
}

Reply HelperService::eraseDiagnosticLogs() const
{
    // Nothing back from eraseSystemLogs means the log tool succeeded.
    if (const std::optional<ProcessFailure> failure = eraseSystemLogs(m_logTool))
        return failed(failure->description);
    return succeeded();
}

} // namespace sw::helper
