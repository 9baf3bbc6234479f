/*
 * Formats a skipped path as its last component, ": " and the reason, and joins one such line per
 * skip.
 */
#include "app/uninstall/ReasonLines.h"

#include "platform/Paths.h"

#include <QStringList>

namespace sw {

QString reasonLine(const QString& path, const QString& reason)
{
    return lastPathComponent(path) + QStringLiteral(": ") + reason;
}

QString skipLines(const std::vector<FileSystemScanner::BackgroundUninstallSkip>& skips)
{
    QStringList lines;
    for (const FileSystemScanner::BackgroundUninstallSkip& skip : skips)
        lines.append(reasonLine(skip.path, skip.reason));
    // The lines are joined without a trailing line feed.
    return lines.join(QLatin1Char('\n'));
}

} // namespace sw
