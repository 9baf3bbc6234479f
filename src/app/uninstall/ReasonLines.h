#pragma once

#include "scan/FileSystemScanner.h"

#include <QString>

#include <vector>

namespace sw {

// The lines of the Finder-service texts that name a path and say why it was left: the path's last
// component, ": ", the reason. The alerts and the confirmation panel take them from here.

QString reasonLine(const QString& path, const QString& reason);

// One reason line per skip, in order, joined with single line feeds; empty for no skip.
QString skipLines(const std::vector<FileSystemScanner::BackgroundUninstallSkip>& skips);

} // namespace sw
