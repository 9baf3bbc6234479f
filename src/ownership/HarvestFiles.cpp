/*
 * Gives the name harvests two file-system tests: a folder listing that falls back to an empty list
 * on failure, and an executable-non-folder check.
 */
#include "ownership/HarvestFiles.h"

#include "platform/Context.h"

namespace sw {

QStringList listing(const QString& folder)
{
    return Context::fileSystem().listDirectory(folder).valueOr(QStringList{});
}

bool isExecutableFile(const QString& path)
{
    const FileSystem& fs = Context::fileSystem();
    const Result<FileStatus> entry = fs.status(path);
    return entry && !entry->isDirectory() && fs.isExecutable(path).valueOr(false);
}

} // namespace sw
