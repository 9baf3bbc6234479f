// Whether the program may go on to start Qt: only a launch where none of the platforms Qt would
// try can start is refused, read from the command line and the environment as Qt reads them.
#include "platform/desktop/WindowSystemChoice.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace sw {
namespace {

TEST(WindowSystemChoice, RefusesOnlyWhatNoPlatformQtWouldTryCanStart)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // A compositor's socket stands in as a file: only its presence is looked at.
    for (const char* socket : {"wayland-0", "wayland-7"}) {
        QFile file(runtime.filePath(QString::fromLatin1(socket)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const std::string folder = runtime.path().toStdString();
    const std::string absent = (runtime.path() + QStringLiteral("/no-such-folder")).toStdString();

    struct Case {
        const char* what;
        std::vector<const char*> arguments; // after the program's name
        WindowSystemEnvironment environment;
        bool starts;
    };
    const auto env = [](std::string platform, std::string display = {}, std::string wayland = {},
                        std::string runtimeFolder = {}, std::string session = {}, std::string socket = {}) {
        return WindowSystemEnvironment{platform, display, wayland, socket, runtimeFolder, session};
    };
    const std::vector<Case> cases{
        // Nothing chosen: Qt's own choice.
        {"nothing at all", {}, env(""), false},
        {"an X11 display", {}, env("", ":0"), true},
        {"a Wayland display whose socket exists", {}, env("", "", "wayland-7", folder), true},
        {"a Wayland display without its socket", {}, env("", "", "wayland-3", folder), false},
        {"a Wayland display without a runtime folder", {}, env("", "", "wayland-0"), false},
        {"a Wayland session on the default socket", {}, env("", "", "", folder, "wayland"), true},
        {"a Wayland session whose runtime folder is missing", {}, env("", "", "", absent, "wayland"), false},
        {"a compositor's connection handed down", {}, env("", "", "", "", "wayland", "5"), true},
        {"an absolute Wayland display", {}, env("", "", folder + "/wayland-0"), true},
        {"an absolute Wayland display that is gone", {}, env("", "", folder + "/wayland-9"), false},
        {"an X11 display on the command line", {"-display", ":1"}, env(""), true},
        {"the display option without its value", {"-display"}, env(""), false},
        // The environment's list.
        {"offscreen", {}, env("offscreen"), true},
        {"offscreen with options", {}, env("offscreen:size=800x600"), true},
        {"minimal", {}, env("minimal"), true},
        {"vnc", {}, env("vnc:size=1024x768"), true},
        {"X11 chosen without a display", {}, env("xcb"), false},
        {"X11 chosen with a display", {}, env("xcb", ":0"), true},
        {"X11 chosen in capitals", {}, env("XCB", ":0"), true},
        {"X11 chosen, display on the command line", {"--display", ":0"}, env("xcb"), true},
        {"Wayland chosen without a compositor", {}, env("wayland"), false},
        {"Wayland chosen without a compositor, X11 ignored", {}, env("wayland", ":0"), false},
        {"a fallback list ending in offscreen", {}, env("wayland;offscreen"), true},
        {"a fallback list of X11 after Wayland", {}, env("wayland;xcb", ":0"), true},
        {"a fallback list where neither starts", {}, env("wayland;xcb"), false},
        {"a list with empty entries", {}, env(";;xcb;"), false},
        {"only separators", {}, env(";"), false},
        {"a Wayland variant with its socket", {}, env("wayland-egl", "", "", folder), true},
        // The command line over the environment.
        {"-platform offscreen", {"-platform", "offscreen"}, env(""), true},
        {"--platform offscreen", {"--platform", "offscreen"}, env(""), true},
        {"-platform over the environment", {"-platform", "offscreen"}, env("xcb"), true},
        {"-platform xcb over offscreen", {"-platform", "xcb"}, env("offscreen"), false},
        {"the last -platform wins", {"-platform", "offscreen", "-platform", "xcb"}, env(""), false},
        {"-platform list", {"-platform", "wayland;minimal"}, env(""), true},
        {"-platform without its value", {"-platform"}, env("offscreen"), true},
        // Qt does not read "-platform=name": the environment's choice stands.
        {"-platform=offscreen is not Qt's", {"-platform=offscreen"}, env("xcb"), false},
        // The value of another option of Qt's is never read as an option.
        {"a window title that looks like an option", {"-qwindowtitle", "-platform", "offscreen"}, env(""), false},
        {"a screenshot beside the platform", {"--screenshot", "out.png", "-platform", "offscreen"}, env(""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char*> arguments{"sweepwright"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(canStartWindowSystem(arguments, c.environment), c.starts);
    }
}

} // namespace
} // namespace sw
