#pragma once

// The daemon's listening socket and its accept loop.

#include "helper/CodeIdentity.h"
#include "helper/FailedChecks.h"
#include "helper/PresenceCheckProcess.h"
#include "helper/SystemCall.h"
#include "helper/protocol/HelperProtocol.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sw::helper {

class CallerProcess;
class HelperService;

// The socket systemd passed when it started the daemon through the socket unit (LISTEN_PID names
// this process, LISTEN_FDS >= 1: descriptor 3, which must be a listening AF_UNIX SOCK_SEQPACKET
// socket). Nothing when the daemon was not socket-activated; an error when it was but descriptor
// 3 is not such a socket. Clears the activation variables either way.
std::optional<SysResult<UniqueFd>> takeActivatedSocket();

// Binds and listens on `path`, mode 0666: every local user may connect; the caller check on each
// connection is the access control. A stale socket at the path is replaced; any other file there
// is an error (EEXIST).
SysResult<UniqueFd> bindListeningSocket(const std::string& path);

// Who is served and for how long.
struct ConnectionRules {
    // Root and the members of these groups are served (see AdministratorGroups.h).
    std::vector<std::string> administratorGroups;
    // A connection without a whole record this long after it was accepted is closed.
    std::chrono::milliseconds firstRecordTimeout{10 * 1000};
    // A connection that sends nothing this long after a reply is closed - unless it holds a live
    // proof: then it stays open while the proof lives (and this long after the last reply, when
    // that is later).
    std::chrono::milliseconds idleTimeout{120 * 1000};
    // A reply (or a message of the check) the caller does not take in this long ends the
    // connection: a caller that never reads cannot hold its thread in send().
    std::chrono::milliseconds sendTimeout{10 * 1000};
    // The check a caller other than root passes before it is served (PresenceCheckProcess.h).
    PresenceProcessSettings presence;
    // What its failures cost the account (FailedChecks.h).
    FailureRules failures;
    // How long a passed check serves its connection, from when it passed; time the machine
    // spends suspended counts.
    std::chrono::milliseconds proofLifetime{5 * 60 * 1000};
};

// The connection closes after this many failed checks.
inline constexpr int failedChecksAllowed = 3;

// Accepts connections and serves each on its own thread. The caller's user comes first: root or
// an administrator (SO_PEERCRED and the group database), then the caller's code identity
// (PeerVerifier.h); nothing is read before both pass. Then requests one at a time, in order,
// each with exactly one reply. A refused caller, malformed input, a record over the size cap or a
// connection that keeps silent past the rules' timeouts is closed without a reply, and so is one
// that does not take a reply within the rules' send timeout.
//
// A caller other than root is served only while its connection holds a live proof of presence:
// without one every request but the authenticate request is answered with (false,
// "Authentication required."); the authenticate request runs the check in a process of its own,
// relayed by the connection's own thread (so a person taking their time delays no other
// connection), and, when it passes, gives the connection a proof for the rules' proof lifetime.
// Every authenticate request first drops the proof the connection held, so a check that fails
// leaves it without one. A proof is never shared with another connection and never written
// anywhere. What a failed check costs is counted per account (FailedChecks.h): a check starts only
// once the account's failure delay has passed, and a locked account's check is refused without
// asking. The failedChecksAllowed-th failure of a connection is answered and the connection
// closed.
//
// A connection serves the process that connected (CallerProcess.h) and no other: a record that
// another process sent on it - one that inherited, was handed or copied the descriptor - closes
// it without a reply, and so does the exit of that process, whoever holds the descriptor then. A
// proven request is refused, and the proof dropped, while the process is traced or dumpable
// (other processes of its user may then act through it).
class HelperListener {
public:
    // At most this many connections are served at once, and at most maxConnectionsPerUser of one
    // user; a connection past either limit is closed at once.
    static constexpr int maxConnections = 64;
    static constexpr int maxConnectionsPerUser = 8;

    HelperListener(UniqueFd listening, const HelperService& service, ClientRequirement requirement, ConnectionRules rules);

    // Runs the accept loop; returns only when the listening socket fails.
    SysStatus run();

    // Serves one connection of user `uid`, accepted at `accepted`, on the calling thread until it
    // closes.
    void serve(UniqueFd connection, uid_t uid, std::chrono::steady_clock::time_point accepted);

private:
    // Runs the authenticate request of `caller`, of user `uid`, on `connection` (root needs no
    // check); nothing when the connection is to close without a reply.
    std::optional<protocol::Reply> authenticate(int connection, const CallerProcess& caller, uid_t uid);

    // Counts a new connection of `uid`; false when a limit is reached.
    bool admit(uid_t uid);
    void release(uid_t uid);

    UniqueFd m_listening;
    const HelperService& m_service;
    ClientRequirement m_requirement;
    ConnectionRules m_rules;
    FailedChecks m_failedChecks;
    std::mutex m_mutex;
    int m_active = 0;                    // guarded by m_mutex
    std::map<uid_t, int> m_activeByUser; // guarded by m_mutex
};

} // namespace sw::helper
