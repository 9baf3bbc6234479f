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
    // The temporary folder plays the runtime folder, where Wayland sockets are looked up by name.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // A compositor's socket stands in as a file: only its presence is looked at.
    for (const char* socket : {"wayland-0", "wayland-7"}) {
        QFile file(runtime.filePath(QString::fromLatin1(socket)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const std::string folder = runtime.path().toStdString();
    // A path inside the temporary folder that never exists, used as a missing runtime folder.
    const std::string absent = (runtime.path() + QStringLiteral("/no-such-folder")).toStdString();

    struct Case {
        const char* what;
        std::vector<const char*> arguments; // after the program's name
        WindowSystemEnvironment environment;
        bool starts;
    };
    // env takes its arguments as platform, display, Wayland display, runtime folder, session, then
    // handed-down socket, but builds the environment with the socket fourth and the runtime folder
    // fifth. New cases must follow the lambda's order.
    const auto env = [](std::string platform, std::string display = {}, std::string wayland = {},
                        std::string runtimeFolder = {}, std::string session = {}, std::string socket = {}) {
        return WindowSystemEnvironment{platform, display, wayland, socket, runtimeFolder, session};
    };
    // A relative Wayland display is looked up in the runtime folder, so it fails when the folder
    // or its socket is missing; an absolute one is checked at its own path. A display option with
    // no value selects nothing. An explicit Wayland choice is not rescued by an X11 display, but a
    // platform list starts if any of its entries can. The platform name is matched in capitals
    // too. A -platform value counts only where Qt reads it, so a window title's value or the '='
    // form leaves the environment's choice standing.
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
        {"a style before the platform", {"--style=Fusion", "-style", "Fusion", "--platform", "offscreen"}, env(""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Argument 0 is the program's name and is never read as an option, so each case's
        // arguments go after it.
        std::vector<const char*> arguments{"sweepwright"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(canStartWindowSystem(arguments, c.environment), c.starts);
    }
}

// An X11 display that is named but does not answer is no display: Qt would end the process with
// its abort when X11 is the only choice, and goes on to the next one of a list.
TEST(WindowSystemChoice, AnX11DisplayThatDoesNotAnswerCannotStart)
{
    std::vector<std::string> asked;
    // Builds an environment whose X11 check records every display name it is asked about and
    // answers only for ":0".
    const auto environment = [&asked](std::string platform, std::string display) {
        WindowSystemEnvironment environment{platform, display, {}, {}, {}, {}};
        // Captures asked by reference, so the environment must not outlive this test.
        environment.x11DisplayAnswers = [&asked](const std::string& name) {
            asked.push_back(name);
            return name == ":0";
        };
        return environment;
    };
    struct Case {
        const char* what;
        std::vector<const char*> arguments; // after the program's name
        std::string platform;               // QT_QPA_PLATFORM
        std::string display;                // DISPLAY
        bool starts;
        std::string unreachable; // the display named as not answering
        std::vector<std::string> asked;
    };
    // The out parameter names a silent display even when a later entry of the list lets the launch
    // start. The list stops at the first entry that can start, so later displays are never asked
    // about. With no display named, the check is not asked at all.
    const std::vector<Case> cases{
        {"a display that answers", {}, "", ":0", true, "", {":0"}},
        {"a display that does not answer", {}, "", ":99", false, ":99", {":99"}},
        {"X11 chosen, the display silent", {}, "xcb", ":99", false, ":99", {":99"}},
        {"the command line's display over DISPLAY", {"-display", ":0"}, "", ":99", true, "", {":0"}},
        {"the command line's display silent", {"--display", ":99"}, "", ":0", false, ":99", {":99"}},
        {"a silent display, then offscreen", {}, "xcb;offscreen", ":99", true, ":99", {":99"}},
        {"offscreen first: no display is asked", {}, "offscreen;xcb", ":99", true, "", {}},
        {"no display named: nothing is asked", {}, "xcb", "", false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // asked is shared by every environment this test builds, so it is cleared before each
        // case.
        asked.clear();
        std::vector<const char*> arguments{"sweepwright"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Starts empty, so a case that names no silent display must leave it empty.
        std::string unreachable;
        EXPECT_EQ(canStartWindowSystem(arguments, environment(c.platform, c.display), &unreachable), c.starts);
        EXPECT_EQ(unreachable, c.unreachable);
        EXPECT_EQ(asked, c.asked);
    }
}

// The one reading of Qt's options that the program's own option reading and the display check
// share: what Qt takes, in both spellings, and the platform and display it chooses.
TEST(WindowSystemChoice, ReadsQtsOptionsAsQtDoes)
{
    struct Case {
        const char* what;
        std::vector<const char*> arguments; // after the program's name
        std::string taken;                  // one letter per argument: 'q' Qt's, '.' left
        // Cases that leave out the last three fields run with xcb as the list before the command
        // line, expect xcb still chosen and expect no display.
        std::string platforms = "xcb";      // before the command line
        std::string chosen = "xcb";
        std::string display = {};
    };
    // -platform is taken alone even without a value, while -style, -session and -display alone are
    // left. X11's aliases such as -geometry and -title are Qt's only while xcb leads the list at
    // that point of the reading, so they are left after -platform offscreen. An option's value is
    // never read as an option, so in '-qwindowtitle -platform offscreen' the word offscreen is
    // left as a plain argument.
    const std::vector<Case> cases{
        {"-platform with its value", {"-platform", "offscreen"}, "qq", "xcb", "offscreen"},
        {"--platform with its value", {"--platform", "offscreen"}, "qq", "xcb", "offscreen"},
        {"-platform=name is not Qt's", {"-platform=offscreen"}, ".", "xcb", "xcb"},
        {"-platform without a value is taken alone", {"-platform"}, "q"},
        {"--style=name", {"--style=Fusion"}, "q"},
        {"-style=name", {"-style=Fusion"}, "q"},
        {"-style with its value", {"-style", "Fusion"}, "qq"},
        {"--style with its value", {"--style", "Fusion"}, "qq"},
        {"-style without a value is not Qt's", {"-style"}, "."},
        {"--stylesheet=file", {"--stylesheet=look.qss"}, "q"},
        {"-stylesheet with its value", {"-stylesheet", "look.qss"}, "qq"},
        {"-session with its value", {"-session", "1a2b"}, "qq"},
        {"-session without a value is not Qt's", {"-session"}, "."},
        {"options without a value", {"-reverse", "--widgetcount", "-testability", "-nograb", "-dograb"}, "qqqqq"},
        {"-plugin with its value", {"-plugin", "evdevtouch"}, "qq"},
        {"the window options", {"-qwindowtitle", "T", "-qwindowgeometry", "10x10", "--qwindowicon", "i.png"}, "qqqqqq"},
        {"the platform's settings", {"-platformtheme", "gtk3", "-platformpluginpath", "/p"}, "qqqq"},
        {"X11's aliases while X11 is first", {"-geometry", "10x10", "-title", "T", "-icon", "i"}, "qqqqqq"},
        {"X11's aliases are not Qt's on another platform",
         {"-geometry", "10x10"}, "..", "offscreen", "offscreen"},
        {"X11's aliases after -platform offscreen",
         {"-platform", "offscreen", "-title", "T"}, "qq..", "xcb", "offscreen"},
        {"the X11 plugin's display", {"-display", ":3"}, "qq", "xcb", "xcb", ":3"},
        {"the X11 plugin's display, two dashes", {"--display", ":3"}, "qq", "xcb", "xcb", ":3"},
        {"the X11 plugin's other options", {"-name", "sw", "-visual", "0x21"}, "qqqq"},
        {"-display without a value is not Qt's", {"-display"}, "."},
        {"a value that looks like an option is a value", {"-qwindowtitle", "-platform", "offscreen"}, "qq."},
        {"the program's own options are left", {"--screenshot", "out.png", "--help", "--frobnicate"}, "...."},
        {"the last -platform wins", {"-platform", "wayland", "-platform", "minimal"}, "qqqq", "xcb", "minimal"},
        {"a plain argument", {"/Applications"}, "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char*> arguments{"sweepwright"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // c.platforms is the list before the command line; each -platform replaces it, the last
        // one winning.
        const QtCommandLine reading = readQtCommandLine(arguments, c.platforms);
        // One flag per argument, the program's name included.
        ASSERT_EQ(reading.taken.size(), arguments.size());
        EXPECT_FALSE(reading.taken[0]) << "the program's name";
        std::string taken;
        for (std::size_t index = 1; index < arguments.size(); ++index)
            taken += reading.taken[index] ? 'q' : '.';
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(reading.platforms, c.chosen);
        // The display comes only from -display or --display on the command line, since no
        // environment is passed to this reading.
        EXPECT_EQ(reading.display, c.display);
    }
}

} // namespace
} // namespace sw
