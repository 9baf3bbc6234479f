#pragma once

// Who the daemon serves: root and the members of the administrator groups. On Linux the caller's
// code identity is no boundary against a user who may run the application (a library preloaded
// into it, or a socket connected first and the application executed on it afterwards), so the
// caller's user is, and for a caller other than root the person's presence as well
// (PresenceCheck.h): like sudo, the daemon asks for the password before it acts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace sw::helper {

// The groups the build names (SWEEPWRIGHT_ADMIN_GROUPS): the daemon serves their members unless
// its command line names others, and the application takes the daemon's route only for them.
std::vector<std::string> builtInAdministratorGroups();

// The account name of `uid` in the system's user database; nothing when it is unknown.
std::optional<std::string> userName(uid_t uid);

// The group names of a list such as "sudo;wheel;admin" (";" or "," between names; empty names
// are dropped).
std::vector<std::string> parseGroupList(std::string_view text);

// True when `uid` is 0, or when the system's user database knows the user and the group database
// puts it in one of `groups`, as its primary group or a supplementary one. An unknown user, an
// unknown group or a failed look-up counts as no membership.
bool isAdministrator(uid_t uid, const std::vector<std::string>& groups);

} // namespace sw::helper
