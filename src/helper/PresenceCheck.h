#pragma once

// The proof that the person is there, which the daemon asks of every caller other than root
// before it removes, moves or erases anything. On Linux the caller's code identity is no boundary
// against code running as the same user (a library loaded into the application, a program that
// connects first and executes the application afterwards), and membership of an administrator
// group says only who the account is, not that its owner wants this: the person's presence does.
// The daemon makes the check itself - Linux-PAM, service "sweepwright", for the connected user -
// and relays the check's conversation over the connection (HelperProtocol.h), so the application
// only shows the questions and returns what the person typed.
//
// PAM never runs in the daemon itself: each check runs in a process of its own, the daemon's
// executable started anew with "--presence-check USER" (PresenceCheckProcess.h), single-threaded,
// so a module that is not thread-safe, changes the process's identity, crashes or hangs affects
// that one check only. This header is that process's side.

#include <chrono>
#include <cstring>
#include <string>

namespace sw::helper {

struct PresenceSettings {
    // The PAM service whose configuration applies.
    std::string service = "sweepwright";
    // The folder holding that configuration (a host path). Empty: the system's ("/etc/pam.d",
    // then "/usr/lib/pam.d").
    std::string configurationFolder;
    // How long the person has to answer the whole conversation, from its first message.
    std::chrono::milliseconds conversationTimeout{2 * 60 * 1000};
};

// Overwrites every byte `record` ever held (it carried an answer) and empties it.
inline void wipeRecord(std::string& record)
{
    record.resize(record.capacity());
    ::explicit_bzero(record.data(), record.size());
    record.clear();
}

enum class PresenceOutcome {
    proven,       // pam_authenticate and pam_acct_mgmt both succeeded
    refused,      // the check failed: a wrong answer, a cancel, the time running out, no configuration
    disconnected, // the connection failed or carried something other than an answer; close it
};

// Runs the check for `user` (an account name), relaying its conversation over `connection`:
// each message as a prompt record, each question's answer read back (an absent answer is the
// person's cancel, which ends the check). Empty passwords are refused, and so is a check after
// which PAM names another user than `user` (a module may change it). The service must have a
// configuration file of its own: PAM's "other" stack was written for no program in particular,
// so without that file nobody is proven. The answers are wiped from this process's memory once
// PAM has them; PAM drops its own copy when the check ends. A check after which this process's
// identity (its user and group ids, its groups) is no longer what it was - a module changed it - is
// refused. Blocks the calling thread for the conversation.
PresenceOutcome checkPresence(int connection, const std::string& user, const PresenceSettings& settings);

// The check process's work: runs checkPresence() over `channel` (its end of the daemon's socket
// pair), then sends the outcome there as one reply record: (true, absent) when proven, (false,
// absent) otherwise. Its exit status: 0 when proven, 1 otherwise.
int runPresenceCheck(int channel, const std::string& user, const PresenceSettings& settings);

} // namespace sw::helper
