#include "platform/FileSystem.h"

namespace sw {

Result<std::vector<DirectoryEntry>> FileSystem::listDirectoryEntries(const QString& path) const
{
    const Result<QStringList> names = listDirectory(path);
    if (!names)
        return names.error();
    std::vector<DirectoryEntry> entries;
    entries.reserve(std::size_t(names->size()));
    for (const QString& name : *names) {
        const Result<FileStatus> entry = linkStatus(path + QLatin1Char('/') + name);
        entries.push_back({name, entry ? entry->type : FileType::other});
    }
    return entries;
}

bool FileSystem::fileExists(const QString& path, bool* isDirectory) const
{
    const Result<FileStatus> entry = status(path);
    if (isDirectory)
        *isDirectory = entry && entry->isDirectory();
    return entry.ok();
}

} // namespace sw
