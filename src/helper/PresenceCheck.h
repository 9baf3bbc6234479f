#pragma once

// The proof that the person is there, which the daemon asks of every caller other than root
// before it removes, moves or erases anything. On Linux the caller's code identity is no boundary
// against code running as the same user (a library loaded into the application, a program that
// connects first and executes the application afterwards), and membership of an administrator
// group says only who the account is, not that its owner wants this: the person's presence does.
// The daemon makes the check itself - Linux-PAM, service "sweepwright", for the connected user -
// and relays the check's conversation over the connection (HelperProtocol.h), so the application
// only shows the questions and returns what the person typed.

#include <chrono>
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
// PAM has them; PAM drops its own copy when the check ends. Blocks the calling thread for the
// conversation; checks on different threads do not wait for each other.
PresenceOutcome checkPresence(int connection, const std::string& user, const PresenceSettings& settings);

} // namespace sw::helper
