/*
 * Fixed path texts for system locations; "~" stays unexpanded here.
 */
#include "scan/FixedLocations.h"

namespace sw {

QString userTrashFolder()
{
    return QStringLiteral("~/.Trash");
}

QString diagnosticLogsFolder()
{
    // Absolute, as it lies outside the home folder.
    return QStringLiteral("/private/var/db/diagnostics");
}

QString chromeDataFolder()
{
    return QStringLiteral("~/Library/Application Support/Google/Chrome");
}

} // namespace sw
