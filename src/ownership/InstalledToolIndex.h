#pragma once

#include "ownership/NameSets.h"

#include <QStringList>

#include <chrono>

namespace sw {

// The command-line tools and packages that package and version managers installed. The name set
// is rebuilt when 15 s old; building it starts the user's login shell once.
class InstalledToolIndex {
public:
    static InstalledToolIndex& shared();

    // Whether `name`, or the last "."-separated piece of it when that has 3 or more characters,
    // is an installed tool (either name form).
    bool contains(const QString& name);

private:
    CachedNameSet m_names;
};

// How long the login shell may take to print its search path.
inline constexpr std::chrono::milliseconds loginShellProbeTimeout{5000};

// The folders of the search path of the user's login shell ("$SHELL -lic 'echo $PATH'", last line
// of its output); empty when the shell is not executable, cannot start or does not finish in time.
// When programs inside the view may not run, no shell starts: the tree's systemPathListFolders()
// (never this machine's PATH, which names folders of another system).
QStringList loginShellSearchPath(std::chrono::milliseconds timeout = loginShellProbeTimeout);

// The non-empty lines of a path-list file, trimmed of spaces and tabs.
QStringList readPathListFile(const QString& path);

// The folders every shell of the view's system starts its PATH with, read (never run) from its
// files: the lines of "/etc/paths", then those of each file of "/etc/paths.d" in listing order.
QStringList systemPathListFolders();

// Every folder that may hold installed tools, without duplicates, in no particular order. The
// environment's PATH counts only when programs inside the view may run (the view is this system).
QStringList installedToolSearchDirectories();

// The harvest behind InstalledToolIndex.
NameSet collectToolNames();

} // namespace sw
