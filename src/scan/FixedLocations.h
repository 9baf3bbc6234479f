#pragma once

#include <QString>

namespace sw {

// Fixed locations of the system that more than one part of the program names, each written once.
// Paths in the home folder begin with "~".

// The current user's Trash: "~/.Trash".
QString userTrashFolder();

// The system's diagnostic logs, which the log tool erases: "/private/var/db/diagnostics".
QString diagnosticLogsFolder();

// Chrome's data folder, which holds its profiles and caches:
// "~/Library/Application Support/Google/Chrome".
QString chromeDataFolder();

} // namespace sw
