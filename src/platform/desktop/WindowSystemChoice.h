#pragma once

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

    // This process's own.
    static WindowSystemEnvironment current();
};

// Whether Qt can start one of the platforms it would try for a program started with `arguments`
// (argv, the program's name first) in `environment`, read as Qt reads them: "-platform NAME" (or
// "--platform", the last one given) over QT_QPA_PLATFORM over Qt's own choice (X11 when DISPLAY is
// set, Wayland first in a Wayland session); each is a ';'-separated list whose names may carry
// ":options", tried in order. X11 ("xcb") needs a display named by DISPLAY or "-display NAME";
// Wayland needs a compositor's socket (WAYLAND_SOCKET, or WAYLAND_DISPLAY / "wayland-0" found in
// XDG_RUNTIME_DIR, or an absolute WAYLAND_DISPLAY that exists). Every other platform (offscreen,
// minimal, vnc, the framebuffer ones) needs no display and counts as one that starts: Qt itself
// reports a plugin it cannot load.
bool canStartWindowSystem(const std::vector<const char*>& arguments, const WindowSystemEnvironment& environment);

} // namespace sw
