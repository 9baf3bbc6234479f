#include "platform/FileSystem.h"

namespace sw {

bool FileSystem::fileExists(const QString& path, bool* isDirectory) const
{
    const Result<FileStatus> entry = status(path);
    if (isDirectory)
        *isDirectory = entry && entry->isDirectory();
    return entry.ok();
}

} // namespace sw
