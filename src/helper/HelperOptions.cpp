/*
 * Turns the daemon's argument vector into HelperOptions. parseHelperOptions walks the arguments
 * and matches each against a fixed table of setting names, either as a word followed by its value
 * or as "name=value", then hands the name and value to apply(), which checks the value and stores
 * it in the field chosen by the name. The table's kind only chooses the error text when the value
 * is missing or apply() refuses it. The first unknown or refused argument stops parsing with
 * `error` set; settings never named keep the defaults of HelperOptions.
 */
#include "helper/HelperOptions.h"

#include "helper/AdministratorGroups.h"

#include <charconv>
#include <string_view>

namespace sw::helper {

namespace {

enum class Kind { path, groups, milliseconds, user };

struct Setting {
    std::string_view name;
    Kind kind;
};

// 86400000 milliseconds, the upper bound the error text below names.
constexpr int longestTimeout = 24 * 60 * 60 * 1000;

std::optional<int> parseMilliseconds(std::string_view text)
{
    int value = 0;
    // Empty text and values past the range of int make from_chars fail; the end check refuses
    // trailing characters, so "1500ms" stops at 'm' and is refused, and "0" or "-5" fail the lower
    // bound.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > longestTimeout)
        return std::nullopt;
    return value;
}

// Stores `value` for `name`; false when the value does not fit the setting.
bool apply(HelperOptions& options, std::string_view name, std::string_view value)
{
    // Only a leading '/' is checked: "/run/x" is taken, "run/x" is refused.
    if (name == "--socket" || name == "--root" || name == "--log-tool" || name == "--pam-dir") {
        if (value.empty() || value.front() != '/')
            return false;
        // Only the four path names reach this choice, so the last branch can only be "--log-tool".
        std::string& field = name == "--socket"   ? options.socketPath
                             : name == "--root"   ? options.root
                             : name == "--pam-dir" ? options.pamFolder
                                                  : options.logTool;
        field = std::string(value);
        return true;
    }
    if (name == "--presence-check") {
        if (value.empty())
            return false;
        options.presenceCheckUser = std::string(value);
        return true;
    }
    // Whatever parseGroupList makes of the value is stored, so this option is never refused here
    // once it has a value.
    if (name == "--admin-groups") {
        options.administratorGroups = parseGroupList(value);
        return true;
    }
    // Every name left at this point is a milliseconds setting of the table, so the chain below
    // ends in "--conversation-timeout" without testing its name.
    const std::optional<int> milliseconds = parseMilliseconds(value);
    if (!milliseconds)
        return false;
    int& field = name == "--first-record-timeout"   ? options.firstRecordTimeoutMilliseconds
                 : name == "--idle-timeout"         ? options.idleTimeoutMilliseconds
                 : name == "--proof-lifetime"       ? options.proofLifetimeMilliseconds
                 : name == "--module-timeout"       ? options.moduleTimeoutMilliseconds
                 : name == "--failure-delay"        ? options.failureDelayMilliseconds
                 : name == "--failure-window"       ? options.failureWindowMilliseconds
                 : name == "--lockout"              ? options.lockoutMilliseconds
                                                    : options.conversationTimeoutMilliseconds;
    field = *milliseconds;
    return true;
}

} // namespace

std::optional<HelperOptions> parseHelperOptions(int argc, const char* const* argv, std::string& error)
{
    static constexpr Setting settings[] = {
        {"--socket", Kind::path},
        {"--root", Kind::path},
        {"--log-tool", Kind::path},
        {"--admin-groups", Kind::groups},
        {"--first-record-timeout", Kind::milliseconds},
        {"--idle-timeout", Kind::milliseconds},
        {"--pam-dir", Kind::path},
        {"--proof-lifetime", Kind::milliseconds},
        {"--conversation-timeout", Kind::milliseconds},
        {"--module-timeout", Kind::milliseconds},
        {"--failure-delay", Kind::milliseconds},
        {"--failure-window", Kind::milliseconds},
        {"--lockout", Kind::milliseconds},
        {"--presence-check", Kind::user},
    };

    HelperOptions options;
    // Index 0 is the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const Setting* matched = nullptr;
        std::optional<std::string_view> value;
        for (const Setting& setting : settings) {
            if (argument == setting.name) {
                matched = &setting;
                // The following argument is consumed as the value whatever it looks like:
                // "--socket --root" takes "--root" as the path, which then fails the '/' check; an
                // option that is the last argument keeps no value and is refused below.
                if (i + 1 < argc)
                    value = argv[++i];
            } else if (argument.starts_with(setting.name) && argument.size() > setting.name.size()
                       && argument[setting.name.size()] == '=') {
                matched = &setting;
                value = argument.substr(setting.name.size() + 1);
            }
            if (matched)
                break;
        }
        if (matched == nullptr) {
            error = "unknown option: " + std::string(argument);
            return std::nullopt;
        }
        // A repeated option is applied again, so its last value wins.
        if (!value || !apply(options, matched->name, *value)) {
            switch (matched->kind) {
            case Kind::path:
                error = std::string(matched->name) + " needs an absolute path";
                break;
            case Kind::groups:
                error = std::string(matched->name) + " needs a list of group names";
                break;
            case Kind::milliseconds:
                error = std::string(matched->name) + " needs a number of milliseconds from 1 to 86400000";
                break;
            case Kind::user:
                error = std::string(matched->name) + " needs a user name";
                break;
            }
            return std::nullopt;
        }
    }
    return options;
}

} // namespace sw::helper
