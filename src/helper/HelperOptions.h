#pragma once

// The daemon's command line. Only whoever starts the daemon sets these; no request can.

#include <optional>
#include <string>
#include <vector>

namespace sw::helper {

struct HelperOptions {
    // Where to listen when systemd did not pass a socket.
    std::string socketPath;
    // The folder every request path resolves inside, as in a chroot: "/" normally; tests jail
    // the daemon in their temporary tree.
    std::string root = "/";
    // The system's log tool that the erase request runs.
    std::string logTool = "/usr/bin/log";
    // The groups whose members (besides root) are served; nothing: the build's list.
    std::optional<std::vector<std::string>> administratorGroups;
    // A connection that has not sent a whole record this long after it was accepted is closed.
    int firstRecordTimeoutMilliseconds = 10 * 1000;
    // A connection that sends nothing this long after a reply is closed.
    int idleTimeoutMilliseconds = 120 * 1000;
    // The folder of the PAM configuration for the proof of presence; empty: the system's.
    std::string pamFolder;
    // How long a proof of presence serves its connection.
    int proofLifetimeMilliseconds = 5 * 60 * 1000;
    // How long a person has to answer the check's conversation.
    int conversationTimeoutMilliseconds = 2 * 60 * 1000;
    // How long the check's PAM modules may work without a word before the check is ended.
    int moduleTimeoutMilliseconds = 30 * 1000;
    // How long after a failed check of an account, or the start of its previous check, its next
    // check starts.
    int failureDelayMilliseconds = 2000;
    // The span in which failed checks of an account are counted, and how long the account's checks
    // are refused once they reach the limit.
    int failureWindowMilliseconds = 15 * 60 * 1000;
    int lockoutMilliseconds = 15 * 60 * 1000;
    // Not empty: this process is the password check of this user that the daemon started (see
    // PresenceCheck.h), not the daemon. Not in the usage: only the daemon passes it.
    std::string presenceCheckUser;
};

// Parses "--socket PATH", "--root FOLDER", "--log-tool PATH", "--pam-dir FOLDER" (absolute
// paths), "--admin-groups LIST" (group names, ";" or "," between them), "--first-record-timeout
// MS", "--idle-timeout MS", "--proof-lifetime MS", "--conversation-timeout MS", "--module-timeout
// MS", "--failure-delay MS", "--failure-window MS" and "--lockout MS" (1 to 86400000
// milliseconds), and the daemon's own "--presence-check USER", each also as "--name=value".
// Nothing, with `error` set, for anything else.
std::optional<HelperOptions> parseHelperOptions(int argc, const char* const* argv, std::string& error);

inline constexpr const char* helperUsage =
    "usage: SweepwrightHelper [--socket PATH] [--root FOLDER] [--log-tool PATH] [--admin-groups LIST]\n"
    "                         [--first-record-timeout MS] [--idle-timeout MS] [--pam-dir FOLDER]\n"
    "                         [--proof-lifetime MS] [--conversation-timeout MS] [--module-timeout MS]\n"
    "                         [--failure-delay MS] [--failure-window MS] [--lockout MS]\n"
    "  --socket PATH               listen on PATH when systemd passed no socket\n"
    "  --root FOLDER               resolve every request path inside FOLDER (tests)\n"
    "  --log-tool PATH             the log tool the erase request runs (default /usr/bin/log)\n"
    "  --admin-groups LIST         serve root and the members of these groups (default: the build's)\n"
    "  --first-record-timeout MS   close a connection without a record after MS (default 10000)\n"
    "  --idle-timeout MS           close a connection idle after a reply for MS (default 120000)\n"
    "  --pam-dir FOLDER            the PAM configuration of the password check (tests)\n"
    "  --proof-lifetime MS         how long a passed password check serves its connection (default 300000)\n"
    "  --conversation-timeout MS   how long a person has to answer the password check (default 120000)\n"
    "  --module-timeout MS         end a password check whose modules keep silent for MS (default 30000)\n"
    "  --failure-delay MS          start an account's checks MS after its last failure (default 2000)\n"
    "  --failure-window MS         count an account's failed checks over MS (default 900000)\n"
    "  --lockout MS                refuse an account's checks for MS after ten failures (default 900000)\n";

} // namespace sw::helper
