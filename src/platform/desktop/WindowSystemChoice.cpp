#include "platform/desktop/WindowSystemChoice.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace sw {

namespace {

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Qt takes "--name" for "-name".
std::string_view optionName(const char* argument)
{
    std::string_view name(argument);
    if (name.size() > 1 && name[0] == '-' && name[1] == '-')
        name.remove_prefix(1);
    return name;
}

struct CommandLineChoice {
    // The platforms to try: the last "-platform", else those Qt chose before reading the command line.
    std::string platforms;
    // The value of "-display"; empty when none.
    std::string display;
};

// Qt's reading of the command line: the options it takes with a value (their value is never an
// option itself; X11's short aliases count while X11 is the first choice) and the X11 plugin's
// "-display" among what it leaves.
CommandLineChoice readCommandLine(const std::vector<const char*>& arguments, std::string platforms)
{
    static constexpr std::string_view withValue[] = {"-platformpluginpath", "-platformtheme", "-qwindowgeometry",
                                                     "-qwindowtitle", "-qwindowicon"};
    static constexpr std::string_view x11Aliases[] = {"-geometry", "-title", "-icon"};
    CommandLineChoice choice{std::move(platforms), {}};
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (!arguments[index] || arguments[index][0] != '-')
            continue;
        const std::string_view name = optionName(arguments[index]);
        const bool hasValue = index + 1 < arguments.size() && arguments[index + 1];
        const bool xcbIsDefault = choice.platforms.rfind("xcb", 0) == 0;
        if (name == "-platform") {
            if (hasValue)
                choice.platforms = arguments[++index];
        } else if (name == "-display") {
            if (hasValue)
                choice.display = arguments[++index];
        } else if (std::find(std::begin(withValue), std::end(withValue), name) != std::end(withValue)
                   || (xcbIsDefault && std::find(std::begin(x11Aliases), std::end(x11Aliases), name) != std::end(x11Aliases))) {
            if (hasValue)
                ++index;
        }
    }
    return choice;
}

bool exists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool waylandCanConnect(const WindowSystemEnvironment& environment)
{
    if (!environment.waylandSocket.empty())
        return true;
    const std::string display = environment.waylandDisplay.empty() ? std::string("wayland-0") : environment.waylandDisplay;
    if (display.front() == '/')
        return exists(display);
    return !environment.runtimeFolder.empty() && exists(environment.runtimeFolder + '/' + display);
}

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Qt's own list when neither the command line nor the environment names a platform.
std::string defaultPlatforms(const WindowSystemEnvironment& environment)
{
    std::string list = "xcb";
    if (!environment.waylandDisplay.empty() || environment.sessionType == "wayland")
        list = "wayland;" + list;
    return list;
}

} // namespace

WindowSystemEnvironment WindowSystemEnvironment::current()
{
    return WindowSystemEnvironment{variable("QT_QPA_PLATFORM"), variable("DISPLAY"),     variable("WAYLAND_DISPLAY"),
                                   variable("WAYLAND_SOCKET"),  variable("XDG_RUNTIME_DIR"), variable("XDG_SESSION_TYPE")};
}

bool canStartWindowSystem(const std::vector<const char*>& arguments, const WindowSystemEnvironment& environment)
{
    const CommandLineChoice choice = readCommandLine(
        arguments, environment.qtPlatform.empty() ? defaultPlatforms(environment) : environment.qtPlatform);
    const std::string& platforms = choice.platforms;

    std::size_t start = 0;
    while (start <= platforms.size()) {
        const std::size_t end = std::min(platforms.find(';', start), platforms.size());
        const std::string entry = platforms.substr(start, end - start);
        const std::string name = lowercase(entry.substr(0, entry.find(':')));
        start = end + 1;
        if (name.empty())
            continue;
        if (name == "xcb") {
            if (!environment.x11Display.empty() || !choice.display.empty())
                return true;
        } else if (name.rfind("wayland", 0) == 0) {
            if (waylandCanConnect(environment))
                return true;
        } else {
            return true;
        }
    }
    return false;
}

} // namespace sw
