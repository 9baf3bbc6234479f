#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sw {

// What decides whether Qt can start a window system for this process, read before the application
// object exists: the environment variables that Qt and its X11 and Wayland plugins read.
struct WindowSystemEnvironment {
    std::string qtPlatform;     // QT_QPA_PLATFORM
    std::string x11Display;     // DISPLAY
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string waylandSocket;  // WAYLAND_SOCKET (a connection handed down by the compositor)
    std::string runtimeFolder;  // XDG_RUNTIME_DIR, where Wayland sockets live
    std::string sessionType;    // XDG_SESSION_TYPE
    // Whether an X11 display (DISPLAY's form, e.g. ":0") accepts a connection; not given: every
    // display that is named does.
    std::function<bool(const std::string& display)> x11DisplayAnswers;

    // This process's own, with a probe that opens a connection to the display and closes it again.
    static WindowSystemEnvironment current();

    // The platforms Qt tries before it reads the command line: QT_QPA_PLATFORM, else its own
    // choice (X11, after Wayland in a Wayland session).
    std::string platformsBeforeCommandLine() const;
};

// Qt's own reading of a command line (argv, the program's name first), in the order the application
// object reads it: the core's "-qmljsdebugger", the window system's options ("-platform",
// "-platformpluginpath", "-platformtheme", "-qwindowgeometry", "-qwindowtitle", "-qwindowicon",
// and X11's "-geometry", "-title", "-icon" while X11 is the first choice), the X11 plugin's
// ("-display", "-name", "-visual", "-nograb", "-dograb"), the GUI's ("-plugin", "-reverse",
// "-session", "-testability", "-style") and the widgets' ("-stylesheet", "-widgetcount", "-qdevel",
// "-qdebug"). Each reading takes "--name" for "-name"; "-style" and "-stylesheet" also take
// "=value"; an option whose value is missing is left alone where Qt checks for one ("-session",
// "-style", ...) and taken alone where it does not ("-platform", ...). A value is never read as an
// option. The X11 plugin's options count wherever they stand, though Qt reads them only when it
// tries X11.
struct QtCommandLine {
    // One per argument: whether Qt takes it (an option of its own or that option's value). The
    // program's name is never taken.
    std::vector<bool> taken;
    // The platforms Qt tries: the last "-platform" value, else the list it started from.
    std::string platforms;
    // The value of the X11 plugin's "-display"; empty when none.
    std::string display;
};
QtCommandLine readQtCommandLine(const std::vector<const char*>& arguments, std::string platformsBeforeCommandLine);

// Whether Qt can start one of the platforms it would try for a program started with `arguments`
// (argv, the program's name first) in `environment`, read as Qt reads them (readQtCommandLine):
// "-platform NAME" (or "--platform", the last one given) over QT_QPA_PLATFORM over Qt's own choice
// (X11 when DISPLAY is set, Wayland first in a Wayland session); each is a ';'-separated list whose
// names may carry ":options", tried in order. X11 ("xcb") needs a display named by "-display NAME"
// or DISPLAY that answers (`x11DisplayAnswers`): Qt ends the process when the only display it may
// use does not; Wayland needs a compositor's socket (WAYLAND_SOCKET, or WAYLAND_DISPLAY /
// "wayland-0" found in XDG_RUNTIME_DIR, or an absolute WAYLAND_DISPLAY that exists). Every other
// platform (offscreen, minimal, vnc, the framebuffer ones) needs no display and counts as one that
// starts: Qt itself reports a plugin it cannot load. When X11 was tried with a named display that
// did not answer, `unreachableDisplay` (when given) receives that name.
bool canStartWindowSystem(const std::vector<const char*>& arguments, const WindowSystemEnvironment& environment,
                          std::string* unreachableDisplay = nullptr);
// The same, from the command line read already (readQtCommandLine() with the environment's
// platformsBeforeCommandLine()).
bool canStartWindowSystem(const QtCommandLine& reading, const WindowSystemEnvironment& environment,
                          std::string* unreachableDisplay = nullptr);

// Closes the connection that WindowSystemEnvironment::current()'s display check keeps open once it
// found a display that answers. An X server resets when its last client leaves (Xvfb under xvfb-run
// does), and refuses connections meanwhile: the check stays connected until Qt has connected.
void releaseX11DisplayCheck();

} // namespace sw
