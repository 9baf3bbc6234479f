// SweepwrightHelper: the privileged helper daemon. It runs as root, started by systemd through its
// socket unit (or by a test on a socket of its own), and serves Sweepwright's remove, move and
// erase requests to the signed application run by root or an administrator only, and for an
// administrator only after they typed their password into the daemon's own check. It starts itself
// again, with "--presence-check USER", for each of those checks (PresenceCheckProcess.h).

#include "HelperBuildSettings.h"
#include "helper/AdministratorGroups.h"
#include "helper/CanonicalPath.h"
#include "helper/CodeIdentity.h"
#include "helper/HelperListener.h"
#include "helper/HelperOptions.h"
#include "helper/HelperService.h"
#include "helper/OwnBundle.h"
#include "helper/PathPolicy.h"
#include "helper/PresenceCheck.h"

#include <csignal>
#include <cstdio>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace sw::helper {

namespace {

// The requirement a caller's executable must meet: the application's identifier and the team
// identifier and public key fixed at build time.
std::optional<ClientRequirement> clientCodeRequirement()
{
    const std::optional<PublicKey> key = publicKeyFromHex(build::teamPublicKeyHex);
    if (!key || !isValidTeamIdentifier(build::teamIdentifier))
        return std::nullopt;
    return ClientRequirement{std::string(applicationIdentifier), std::string(build::teamIdentifier), *key};
}

int fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "SweepwrightHelper: %s: %s\n", what, detail.c_str());
    return 1;
}

// A deep folder needs one descriptor per level while it is removed.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

PresenceSettings presenceSettings(const HelperOptions& options)
{
    PresenceSettings settings;
    settings.configurationFolder = options.pamFolder;
    settings.conversationTimeout = std::chrono::milliseconds(options.conversationTimeoutMilliseconds);
    return settings;
}

int helperMain(int argc, char** argv)
{
    std::string error;
    const std::optional<HelperOptions> options = parseHelperOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "SweepwrightHelper: %s\n%s", error.c_str(), helperUsage);
        return 64;
    }
    // Started by the daemon for one password check, its channel on standard input. It ends at
    // once when the check is done: nothing of the modules' runs at exit.
    if (!options->presenceCheckUser.empty())
        ::_exit(runPresenceCheck(0, options->presenceCheckUser, presenceSettings(*options)));
    // A peer that hangs up must not end the daemon; sends use MSG_NOSIGNAL as well.
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing resolves against the working folder; do not keep one busy.
    if (::chdir("/") != 0)
        return fail("chdir", describeErrno(errno));
    raiseDescriptorLimit();

    const std::optional<ClientRequirement> requirement = clientCodeRequirement();
    if (!requirement)
        return fail("build settings", "invalid team identifier or public key");

    SysResult<PathResolver> resolver = PathResolver::open(options->root);
    if (!resolver)
        return fail(options->root.c_str(), describeErrno(resolver.error().code));
    const PathPolicy policy(resolver.value(), containingAppBundlePath(resolver.value()));
    const HelperService service(resolver.value(), policy, options->logTool);

    std::optional<SysResult<UniqueFd>> listening = takeActivatedSocket();
    if (!listening) {
        if (options->socketPath.empty()) {
            std::fprintf(stderr, "SweepwrightHelper: no socket from systemd and no --socket\n%s", helperUsage);
            return 64;
        }
        listening = bindListeningSocket(options->socketPath);
    }
    if (!listening->ok())
        return fail(listening->error().call, describeErrno(listening->error().code));

    ConnectionRules rules;
    rules.administratorGroups = options->administratorGroups.value_or(builtInAdministratorGroups());
    rules.presence.check = presenceSettings(*options);
    rules.presence.moduleTimeout = std::chrono::milliseconds(options->moduleTimeoutMilliseconds);
    rules.failures.delay = std::chrono::milliseconds(options->failureDelayMilliseconds);
    rules.failures.window = std::chrono::milliseconds(options->failureWindowMilliseconds);
    rules.failures.lockout = std::chrono::milliseconds(options->lockoutMilliseconds);
    rules.proofLifetime = std::chrono::milliseconds(options->proofLifetimeMilliseconds);
    rules.firstRecordTimeout = std::chrono::milliseconds(options->firstRecordTimeoutMilliseconds);
    rules.idleTimeout = std::chrono::milliseconds(options->idleTimeoutMilliseconds);
    HelperListener listener(std::move(*listening).value(), service, *requirement, std::move(rules));
    const SysStatus stopped = listener.run();
    return fail(stopped.error().call, describeErrno(stopped.error().code));
}

} // namespace

} // namespace sw::helper

int main(int argc, char** argv)
{
    return sw::helper::helperMain(argc, argv);
}
