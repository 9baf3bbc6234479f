#pragma once

#include "ownership/LoginShell.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace sw {

// Finding the user's command-line tools the way their login shell would, and running them to read
// what they print. Nothing here keeps state: every function may run on many threads at once, and
// each call that runs a program starts and waits for its own child process.
//
// Paths are logical paths of Context::fileSystem(); programs run as a QuietProgramRun
// (ownership/LoginShell.h): the context's environment plus quietToolSettings(), npm's cache in a
// temporary folder of this machine, standard input on /dev/null and the file-system view's root
// as their working folder.

// How long one tool command may run and how much it may print. A command that runs longer is
// stopped (SIGTERM to its process group, then SIGKILL); either overrun counts as a failed command.
struct ToolCommandLimits {
    std::chrono::milliseconds timeout{30000};
    qsizetype maxOutputBytes = 16 * 1024 * 1024;
};

// The eleven system roots whose folders never become tool folders of a macOS system, in order:
// "/usr/bin", "/bin", "/usr/sbin", "/sbin", "/System", "/Library", "/usr/libexec", "/usr/lib",
// "/AppleInternal", "/opt/Xcode", "/Applications".
const QStringList& skippedToolDirectoryRoots();

// Whether the view is the disk of a Linux system ("/etc/os-release" or "/usr/lib/os-release"
// exists): this machine's own "/", for one.
bool isLinuxSystemTree();

// The roots left out of the search folders of the view: skippedToolDirectoryRoots(), except on a
// Linux system, whose distribution installs package managers in "/usr/bin" and "/bin": those two
// are searched there.
QStringList toolDirectorySkipRoots();

// Whether a search folder is one of the system's own: equal to or below a root of
// skippedToolDirectoryRoots(), compared as written. Such a folder is searched for package
// managers on a Linux system but never shown as a folder of other tools.
bool isSystemToolDirectory(const QString& directory);

// The folders searched after the PATH entries, in order; the home-relative ones written with a
// leading "~/": "/opt/homebrew/bin", "/usr/local/bin", "~/.cargo/bin", "~/.local/bin",
// "~/go/bin", "~/.deno/bin", "~/.bun/bin", "~/.volta/bin", "~/.yarn/bin", "~/Library/pnpm".
const QStringList& fixedToolDirectories();

// The PATH of the user's login shell, read by runLoginShellForPATH() (the program named by the
// environment's SHELL, else "/bin/zsh", run with "-ilc" "echo $PATH", stopped when `timeout`
// passes); what it printed until then is used whatever its exit status,
// decoded as UTF-8 and trimmed of blanks and line breaks, greetings of its start-up files
// included. When that gives no text (cannot start, printed nothing, not UTF-8), the
// environment's PATH, else "". When programs inside the view may not run
// (Context::programsInsideViewMayRun()) no shell starts, and this machine's PATH, which names
// folders of another system, is not used either: the tree's own systemPathListFolders() joined
// with ":" (read, never run).
QString loginShellPATH(std::chrono::milliseconds timeout = loginShellTimeout);

// The folders to look for tools in, in order, each once: the pieces of loginShellPATH() (split
// at ":", empty pieces dropped; a leading "~/" stands for the home folder; pieces that are not
// absolute after that are dropped), then fixedToolDirectories(), each passed through
// addToolDirectory() with toolDirectorySkipRoots(). Every entry is an existing folder with its
// links resolved.
QStringList toolSearchDirectories(std::chrono::milliseconds probeTimeout = loginShellTimeout);

// One step of building the search folders: `path` is left out when it equals one of
// `skippedRoots` or lies below it, or contains "/Xcode.app/", "/Toolchains/" or "/Developer/"
// (tests on the path as written); otherwise its links are resolved and the resolved path is
// appended to `directories` (and inserted into `seen`) when it is an existing folder not yet in
// `seen`.
void addToolDirectory(const QString& path, const QStringList& skippedRoots, QSet<QString>& seen,
                      QStringList& directories);

// `path` with its symbolic links resolved inside the file-system view and standardized; a
// missing tail is kept as written. When the links cannot be followed (a loop, a permission
// error, a relative path), `path` standardized.
QString resolveSymlinks(const QString& path);

// Whether this process may execute the item at `path` (links followed), judged with its effective
// ids on the item inside the file-system view. A folder it may search counts, as with the
// platform's test.
bool isExecutablePath(const QString& path);

// The first `directory` + "/" + `name` of `directories` that isExecutablePath(), as built
// (links not resolved); absent when there is none or programs inside the view may not run.
std::optional<QString> findExecutable(const QString& name, const QStringList& directories);

// What `program` printed on standard output, trimmed of blanks and line breaks (possibly ""),
// or absent when programs inside the view may not run, it is not executable, cannot start, exits with a status other than 0 or by a
// signal, overruns `limits`, or prints something that is not valid UTF-8. Each argument is passed
// as it is, never through a shell; standard error is thrown away.
std::optional<QString> runToolCapturingOutput(const QString& program, const QStringList& arguments,
                                              const ToolCommandLimits& limits = {});

// The names in the folder `directory` (shallow) whose paths are isExecutablePath(), each once,
// in plain text order; none when it cannot be listed.
QStringList executableNames(const QString& directory);

// Whether `path`, its links resolved, equals one of `roots` or begins with one of them followed
// by "/". The roots are compared as given.
bool isPath(const QString& path, const QSet<QString>& roots);

} // namespace sw
