#pragma once

// The daemon's command line. Only whoever starts the daemon sets these; no request can.

#include <optional>
#include <string>

namespace sw::helper {

struct HelperOptions {
    // Where to listen when systemd did not pass a socket.
    std::string socketPath;
    // The folder every request path resolves inside, as in a chroot: "/" normally; tests jail
    // the daemon in their temporary tree.
    std::string root = "/";
    // The system's log tool that the erase request runs.
    std::string logTool = "/usr/bin/log";
};

// Parses "--socket PATH", "--root FOLDER" and "--log-tool PATH" (each also as "--name=value");
// every value must be an absolute path. Nothing, with `error` set, for anything else.
std::optional<HelperOptions> parseHelperOptions(int argc, const char* const* argv, std::string& error);

inline constexpr const char* helperUsage =
    "usage: SweepwrightHelper [--socket PATH] [--root FOLDER] [--log-tool PATH]\n"
    "  --socket PATH     listen on PATH when systemd passed no socket\n"
    "  --root FOLDER     resolve every request path inside FOLDER (tests)\n"
    "  --log-tool PATH   the log tool the erase request runs (default /usr/bin/log)\n";

} // namespace sw::helper
