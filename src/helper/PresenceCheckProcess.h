#pragma once

// The daemon's side of the proof of presence: each check runs in a fresh process, the daemon's own
// executable started anew with "--presence-check USER" (PresenceCheck.h), which is single-threaded
// and runs PAM; the daemon relays the check's conversation between that process and the caller's
// connection and takes nothing from it but the outcome. PAM modules therefore never run on the
// daemon's threads: one that is not thread-safe, changes the process's identity, crashes or hangs
// fails that one check and touches no other connection.

#include "helper/PresenceCheck.h"

#include <chrono>
#include <string>

namespace sw::helper {

class CallerProcess;

struct PresenceProcessSettings {
    // The check's own settings (PAM service and folder, the person's time to answer); passed on to
    // the check process.
    PresenceSettings check;
    // How long the check process may keep silent while the daemon waits on it (its modules at
    // work); past that, or past the person's time and this once more in all, it is killed and the
    // check fails.
    std::chrono::milliseconds moduleTimeout{30 * 1000};
    // The executable the check process runs; empty: the daemon's own (/proc/self/exe).
    std::string executable;
};

// Runs the check of `user` in a check process, relaying its conversation over `connection`: each
// prompt record of the process goes to the caller, each answer record the `caller` process itself
// sent (CallerProcess.h; a record of another process fails the relay as malformed input would) to the process
// (an answer the person does not give in the time to answer is sent as a cancel). Proven only when
// the process reported a passed check and then exited with status 0. A process that crashes, exits
// otherwise, sends anything else or keeps silent too long is refused (and killed); disconnected when
// the caller's connection failed or carried something other than an answer. The process is always
// waited for before this returns. Blocks the calling thread only.
PresenceOutcome checkPresenceInProcess(int connection, const CallerProcess& caller, const std::string& user,
                                       const PresenceProcessSettings& settings);

} // namespace sw::helper
