/*
 * Decides whether a user id counts as an administrator. Root always does; any other user counts
 * only when the user database knows the account and one of the named groups contains it. Account
 * and group look-ups use getpwuid_r and getgrnam_r with a buffer that starts at 4096 bytes and
 * doubles on ERANGE. getgrouplist gathers the primary and supplementary groups, and a failure at
 * any step counts as no membership. Group lists arrive as text and are split on ";" or ",".
 */
#include "helper/AdministratorGroups.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace sw::helper {

namespace {

// The look-ups' buffers grow on ERANGE up to this size; a database entry larger than that is
// treated as a failed look-up.
constexpr std::size_t largestEntry = 1024 * 1024;
// Upper bound on the count getgrouplist may ask for. A larger count falls back to the primary
// group alone.
constexpr int mostGroups = 65536;

struct User {
    std::string name;
    gid_t primaryGroup = 0;
};

std::optional<User> lookUpUser(uid_t uid)
{
    std::vector<char> buffer(4096);
    for (;;) {
        passwd entry {};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // Doubling from 4096 reaches 1048576 after eight retries. At that size a further ERANGE
        // falls through and the look-up fails.
        if (error == ERANGE && buffer.size() < largestEntry) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown uid gives error 0 with found left null, so both are checked.
        if (error != 0 || found == nullptr || found->pw_name == nullptr)
            return std::nullopt;
        return User{found->pw_name, found->pw_gid};
    }
}

std::optional<gid_t> lookUpGroup(const std::string& name)
{
    std::vector<char> buffer(4096);
    for (;;) {
        group entry {};
        group* found = nullptr;
        const int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < largestEntry) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr)
            return std::nullopt;
        return found->gr_gid;
    }
}

// The user's primary group and every group the database lists the user in.
std::vector<gid_t> groupsOf(const User& user)
{
    std::vector<gid_t> groups(64);
    for (;;) {
        int count = int(groups.size());
        if (::getgrouplist(user.name.c_str(), user.primaryGroup, groups.data(), &count) >= 0) {
            groups.resize(std::size_t(std::max(count, 0)));
            return groups;
        }
        // Too small: `count` now says how many there are.
        if (count <= int(groups.size()) || count > mostGroups)
            return {user.primaryGroup};
        groups.resize(std::size_t(count));
    }
}

} // namespace

std::vector<std::string> builtInAdministratorGroups()
{
    return parseGroupList(SW_BUILT_IN_ADMIN_GROUPS);
}

std::optional<std::string> userName(uid_t uid)
{
    const std::optional<User> user = lookUpUser(uid);
    if (!user)
        return std::nullopt;
    return user->name;
}

// "sudo;;wheel," gives "sudo" (end 4), then an empty name at end 0 that is dropped, then "wheel"
// (end 5). The text is then empty and the loop ends.
std::vector<std::string> parseGroupList(std::string_view text)
{
    std::vector<std::string> names;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of(";,");
        const std::string_view name = text.substr(0, end);
        if (!name.empty())
            names.emplace_back(name);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return names;
}

bool isAdministrator(uid_t uid, const std::vector<std::string>& groups)
{
    if (uid == 0)
        return true;
    if (groups.empty())
        return false;
    const std::optional<User> user = lookUpUser(uid);
    if (!user)
        return false;
    const std::vector<gid_t> memberships = groupsOf(*user);
    for (const std::string& name : groups) {
        // An unknown group name is skipped rather than failing the whole check.
        const std::optional<gid_t> gid = lookUpGroup(name);
        if (gid && std::find(memberships.begin(), memberships.end(), *gid) != memberships.end())
            return true;
    }
    return false;
}

} // namespace sw::helper
