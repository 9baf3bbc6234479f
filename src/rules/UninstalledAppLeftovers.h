#pragma once

#include "rules/ApplicationNameMatcher.h"
#include "scan/CategoryItem.h"
#include "scan/CleanRule.h"

#include <QSet>
#include <QString>

#include <vector>

namespace sw {

// The leftovers of removed applications: folders of the user's Application Support folder that no
// installed application, tool or system component claims, and support folders of removed
// applications in "/Applications" and "~/Applications". Every function may run on any thread.

// The rows of the rule flagged isDynamicLeftoversRule: empty, or one group row ("Uninstalled App
// Leftovers") holding a leaf per leftover folder, ordered by lower-cased name. Reads the rule's
// `pathDescription` (a folder, may begin with "~"). Application Support leaves delete their
// folder, application-folder leaves move theirs to the Trash. With `deferSizes`, leaves have size 0
// and carry their folder in `pendingSizePaths`; otherwise they are measured now. Nothing at all
// when the rule's folder cannot be listed. This rule reports no access problems.
std::vector<CategoryItem> uninstalledAppLeftovers(const CleanRule& rule, bool deferSizes);

// Leaves for the folders of the user's application folders that look like the support folders of
// removed applications, in listing order ("/Applications" first). Folders that an application of
// `applicationNames` owns, that hold an application, or that are links are left out.
std::vector<CategoryItem> applicationSupportFolders(const ApplicationNameMatcher& applicationNames, bool deferSizes);

// Whether the folder `name` at `path` looks like a removed application's support folder: a name
// with a space or a digit ("Adobe " names pass on any one sign) whose content holds at least two
// kinds of typical support entries plus an "icon" entry or an uninstaller.
bool looksLikeApplicationSupportFolder(const QString& name, const QString& path);

// Whether a folder name belongs to the system: it is, or begins with, one of the reserved names
// (compared on `lowercasedName`), or it names a system component.
bool isReservedSystemName(const QString& name, const QString& lowercasedName);

// The lower-cased names of system and Apple folders of Application Support.
const QStringList& reservedApplicationSupportNames();
// The lower-cased names of vendor folders in the application folders that are never offered.
const QSet<QString>& vendorFolderNames();
// Groups of lower-cased entry names that a support folder typically holds.
const std::vector<QSet<QString>>& genericComponentFolderGroups();

} // namespace sw
