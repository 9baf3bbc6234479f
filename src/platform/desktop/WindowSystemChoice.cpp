#include "platform/desktop/WindowSystemChoice.h"

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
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

// How one of Qt's readers takes an option's value.
enum class Value {
    none,      // the option alone
    next,      // the next argument, or nothing when there is none (the option is taken either way)
    nextIfAny, // the next argument; without one the option is not Qt's
    joined,    // written into the option after its name: "-style=Fusion"
};

struct Option {
    std::string_view name; // with one leading '-'; for `joined`, up to and with the '='
    Value value;
};

// The argument indices a reader has not taken yet, in order, as Qt's readers compact argv.
using Remaining = std::vector<std::size_t>;

// One of Qt's readers over what the ones before it left: takes the options of `options` with their
// values and leaves the rest in place. `alsoNamed` names options the reader takes while the
// condition it is given holds (X11's short aliases); `onTaken` sees each option taken with its value.
template <typename Condition, typename Taken>
Remaining readOnce(const std::vector<const char*>& arguments, const Remaining& remaining,
                   std::initializer_list<Option> options, std::initializer_list<std::string_view> aliases,
                   Condition aliasesHold, Taken onTaken, std::vector<bool>& taken)
{
    Remaining left;
    for (std::size_t position = 0; position < remaining.size(); ++position) {
        const std::size_t index = remaining[position];
        const char* argument = arguments[index];
        if (!argument || argument[0] != '-') {
            left.push_back(index);
            continue;
        }
        const std::string_view name = optionName(argument);
        const Option* match = nullptr;
        for (const Option& option : options) {
            const bool matches = option.value == Value::joined ? name.substr(0, option.name.size()) == option.name
                                                               : name == option.name;
            if (matches) {
                match = &option;
                break;
            }
        }
        if (!match && aliasesHold()) {
            static const Option aliased{{}, Value::next};
            if (std::find(aliases.begin(), aliases.end(), name) != aliases.end())
                match = &aliased;
        }
        const bool hasNext = position + 1 < remaining.size();
        if (!match || (match->value == Value::nextIfAny && !hasNext)) {
            left.push_back(index);
            continue;
        }
        taken[index] = true;
        std::string_view value;
        if (match->value == Value::joined) {
            value = name.substr(match->name.size());
        } else if (match->value != Value::none && hasNext) {
            const std::size_t valueIndex = remaining[++position];
            taken[valueIndex] = true;
            value = arguments[valueIndex] ? arguments[valueIndex] : "";
        }
        onTaken(match->name.empty() ? name : match->name, value);
    }
    return left;
}

bool never()
{
    return false;
}

void ignore(std::string_view, std::string_view) {}

} // namespace

QtCommandLine readQtCommandLine(const std::vector<const char*>& arguments, std::string platformsBeforeCommandLine)
{
    QtCommandLine reading{std::vector<bool>(arguments.size(), false), std::move(platformsBeforeCommandLine), {}};
    Remaining remaining;
    for (std::size_t index = 1; index < arguments.size(); ++index)
        remaining.push_back(index);

    // The core application.
    remaining = readOnce(arguments, remaining, {{"-qmljsdebugger=", Value::joined}, {"-qmljsdebugger", Value::nextIfAny}},
                         {}, never, ignore, reading.taken);
    // The window system's choice; X11's short aliases count while the list chosen so far starts
    // with X11.
    std::string& platforms = reading.platforms;
    remaining = readOnce(
        arguments, remaining,
        {{"-platformpluginpath", Value::next}, {"-platform", Value::next}, {"-platformtheme", Value::next},
         {"-qwindowgeometry", Value::next}, {"-qwindowtitle", Value::next}, {"-qwindowicon", Value::next}},
        {"-geometry", "-title", "-icon"}, [&platforms] { return platforms.rfind("xcb", 0) == 0; },
        [&platforms](std::string_view name, std::string_view value) {
            if (name == "-platform" && value.data())
                platforms = std::string(value);
        },
        reading.taken);
    // The X11 plugin.
    std::string& display = reading.display;
    remaining = readOnce(
        arguments, remaining,
        {{"-display", Value::nextIfAny}, {"-name", Value::nextIfAny}, {"-visual", Value::nextIfAny},
         {"-nograb", Value::none}, {"-dograb", Value::none}},
        {}, never,
        [&display](std::string_view name, std::string_view value) {
            if (name == "-display")
                display = std::string(value);
        },
        reading.taken);
    // The GUI application.
    remaining = readOnce(arguments, remaining,
                         {{"-plugin", Value::next}, {"-reverse", Value::none}, {"-session", Value::nextIfAny},
                          {"-testability", Value::none}, {"-style=", Value::joined}, {"-style", Value::nextIfAny}},
                         {}, never, ignore, reading.taken);
    // The widgets.
    readOnce(arguments, remaining,
             {{"-qdevel", Value::none}, {"-qdebug", Value::none}, {"-stylesheet=", Value::joined},
              {"-stylesheet", Value::nextIfAny}, {"-widgetcount", Value::none}},
             {}, never, ignore, reading.taken);
    return reading;
}

namespace {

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

// The connection of the last display check that answered, kept until releaseX11DisplayCheck().
xcb_connection_t* heldDisplayCheck = nullptr;

// Opens a connection to the X11 display, as Qt's X11 plugin would open it (the same library, the
// same authority file). One that answers stays open until releaseX11DisplayCheck(): closing the
// server's only client would have it reset just as Qt connects.
bool acceptsConnection(const std::string& display)
{
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    if (answers) {
        releaseX11DisplayCheck();
        heldDisplayCheck = connection;
    } else if (connection) {
        xcb_disconnect(connection);
    }
    return answers;
}

} // namespace

void releaseX11DisplayCheck()
{
    if (heldDisplayCheck)
        xcb_disconnect(heldDisplayCheck);
    heldDisplayCheck = nullptr;
}

WindowSystemEnvironment WindowSystemEnvironment::current()
{
    return WindowSystemEnvironment{variable("QT_QPA_PLATFORM"), variable("DISPLAY"),     variable("WAYLAND_DISPLAY"),
                                   variable("WAYLAND_SOCKET"),  variable("XDG_RUNTIME_DIR"), variable("XDG_SESSION_TYPE"),
                                   &acceptsConnection};
}

std::string WindowSystemEnvironment::platformsBeforeCommandLine() const
{
    return qtPlatform.empty() ? defaultPlatforms(*this) : qtPlatform;
}

bool canStartWindowSystem(const std::vector<const char*>& arguments, const WindowSystemEnvironment& environment,
                          std::string* unreachableDisplay)
{
    return canStartWindowSystem(readQtCommandLine(arguments, environment.platformsBeforeCommandLine()), environment,
                                unreachableDisplay);
}

bool canStartWindowSystem(const QtCommandLine& reading, const WindowSystemEnvironment& environment,
                          std::string* unreachableDisplay)
{
    const std::string& platforms = reading.platforms;

    std::size_t start = 0;
    while (start <= platforms.size()) {
        const std::size_t end = std::min(platforms.find(';', start), platforms.size());
        const std::string entry = platforms.substr(start, end - start);
        const std::string name = lowercase(entry.substr(0, entry.find(':')));
        start = end + 1;
        if (name.empty())
            continue;
        if (name == "xcb") {
            // The plugin's "-display" over DISPLAY.
            const std::string& display = reading.display.empty() ? environment.x11Display : reading.display;
            if (display.empty())
                continue;
            if (!environment.x11DisplayAnswers || environment.x11DisplayAnswers(display))
                return true;
            if (unreachableDisplay)
                *unreachableDisplay = display;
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
