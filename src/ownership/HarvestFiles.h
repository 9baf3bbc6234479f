#pragma once

#include <QString>
#include <QStringList>

namespace sw {

// The file tests the name harvests share. Both read Context::fileSystem() and are thread-safe.

// The names in the folder at `folder` (links followed to reach it), sorted by their bytes; none
// when it cannot be listed.
QStringList listing(const QString& folder);

// Whether the item at `path` (links followed) is something other than a folder that this process
// may execute, judged with its effective ids.
bool isExecutableFile(const QString& path);

} // namespace sw
