#pragma once

#include "platform/ProcessRunner.h"

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <utility>
#include <vector>

namespace sw {

// Starting the user's programs from a scan: the login shell that tells the PATH, and the tools
// Deep Analysis reads. Programs run through Context::processRunner() by their logical paths.

// The settings every program started from a scan gets on top of the context's environment, so
// that a scan that only reads leaves the home as it found it and asks no server where the tool has
// a setting for it: npm's and pnpm's update check and npm's log file, the "update-notifier"
// package's check, Yarn's telemetry, Homebrew's auto-update and analytics, Cargo's network, Go's
// toolchain download, pip's version check and questions, and Python's byte-code files.
const std::vector<std::pair<QString, QString>>& quietToolSettings();

// One start of a program from a scan: the context's environment with quietToolSettings() on top
// and npm's cache ("npm_config_cache") in a temporary folder of this machine that lasts as long as
// the object (npm makes its cache folder on every start, even for commands that never read it);
// standard input on /dev/null, and the file-system view's root as the working folder, so that a
// project file in some accidental working folder (a go.mod, a rust-toolchain file) cannot steer
// the program.
class QuietProgramRun {
public:
    QuietProgramRun(std::chrono::milliseconds timeout, qsizetype maxOutputBytes);

    const ProcessOptions& options() const { return m_options; }

private:
    QTemporaryDir m_scratch;
    ProcessOptions m_options;
};

// How long the login shell may take to print its PATH.
inline constexpr std::chrono::milliseconds loginShellTimeout{5000};

// The one reader of the user's login shell's PATH: runs the program named by the environment's
// SHELL (else "/bin/zsh") with "-ilc" "echo $PATH" as a QuietProgramRun, in a session of its own,
// stopped (with everything it started) when `timeout` passes. Only an explicit call starts the
// shell: nothing here runs on its own or is kept. Absent when programs inside the view may not run
// (a tree of another system's disk: its shell is never started here); otherwise what became of
// the run, what it printed until it ended or was stopped included.
std::optional<ProcessResult> runLoginShellForPATH(std::chrono::milliseconds timeout = loginShellTimeout);

} // namespace sw
