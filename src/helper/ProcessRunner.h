#pragma once

// Running the system's log tool and turning its end into a reply.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sw::helper {

// A child process to run: the executable's absolute path and the arguments after it.
struct ChildProcess {
    std::string executable;
    std::vector<std::string> arguments;
};

// Why a child process failed. Only `description` reaches the application, as the reply's message.
struct ProcessFailure {
    std::string domain;
    long code = 0;
    std::string description;
};

inline constexpr std::string_view diagnosticLogsErrorDomain = "Sweepwright.DiagnosticLogs";
inline constexpr std::string_view defaultLogTool = "/usr/bin/log";

// Runs `child` with one pipe as both its standard output and standard error (standard input from
// /dev/null, a session of its own, a fixed minimal environment), reads the pipe to its end and
// waits for the child. Nothing on a normal exit with status 0. Otherwise the failure: when the
// child could not start, the start error's description; when it ended with another status or by
// a signal (the status is then the signal number), its output as UTF-8 with invalid sequences
// replaced and white space and line ends trimmed, or when that is empty the fall-back text
// "System diagnostic log cleanup failed (status N).". The first maxKeptOutput bytes of the output
// are kept; the rest is read and dropped so that the child never blocks on a full pipe.
std::optional<ProcessFailure> runProcess(const ChildProcess& child);

inline constexpr std::size_t maxKeptOutput = 16 * 1024;

// Runs "<logTool> erase --ttl" with runProcess().
std::optional<ProcessFailure> eraseSystemLogs(const std::string& logTool);

// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

// The text without leading and trailing white space and line ends (Unicode's space separators,
// U+0009 to U+000D and U+0085).
std::string trimWhitespace(std::string_view utf8);

} // namespace sw::helper
