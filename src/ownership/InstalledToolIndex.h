#pragma once

#include "ownership/LoginShell.h"
#include "ownership/NameSets.h"

#include <QStringList>

#include <chrono>
#include <mutex>

namespace sw {

// The command-line tools and packages that package and version managers installed. The name set
// is rebuilt when 15 s old, or when the login shell's folders read since differ from those it was
// built with. A look-up never starts a program: the login shell is started only by
// readLoginShellPath(), which the scans that look names up call before they start.
class InstalledToolIndex {
public:
    static InstalledToolIndex& shared();

    // Reads the folders of the login shell's search path (loginShellSearchPath(), which starts the
    // shell) for the name set, unless they were read less than 15 s ago; the threads that ask at
    // the same time wait for one read.
    void readLoginShellPath();

    // Whether `name`, or the last "."-separated piece of it when that has 3 or more characters,
    // is an installed tool (either name form). The name set holds the login shell's folders of
    // the last readLoginShellPath(), none before the first.
    bool contains(const QString& name);

private:
    struct Names {
        QStringList loginShellFolders;
        NameSet names;
        Clock::TimePoint builtAt;
    };

    CachedValue<QStringList> m_loginShellRead;
    std::mutex m_lock;
    QStringList m_loginShellFolders;
    SharedBuild<Names> m_names;
};

// The folders of the search path of the user's login shell: the last line of what
// runLoginShellForPATH() printed (so a greeting of its start-up files is no folder), split at ":";
// empty when the shell cannot start or does not finish in time. When programs inside the view may
// not run, no shell starts: the tree's systemPathListFolders() (never this machine's PATH, which
// names folders of another system).
QStringList loginShellSearchPath(std::chrono::milliseconds timeout = loginShellTimeout);

// The non-empty lines of a path-list file, trimmed of spaces and tabs.
QStringList readPathListFile(const QString& path);

// The folders every shell of the view's system starts its PATH with, read (never run) from its
// files: the lines of "/etc/paths", then those of each file of "/etc/paths.d" in listing order.
QStringList systemPathListFolders();

// Every folder that may hold installed tools, without duplicates, in no particular order: the
// login shell's `loginShellFolders` (as loginShellSearchPath() reads them), the system's path
// lists, the environment's PATH (only when programs inside the view may run: the view is this
// system), the well-known tool folders and those of the installed versions of language runtimes.
QStringList installedToolSearchDirectories(const QStringList& loginShellFolders);

// The harvest behind InstalledToolIndex, with the login shell's `loginShellFolders`. Only reads.
NameSet collectToolNames(const QStringList& loginShellFolders);

} // namespace sw
