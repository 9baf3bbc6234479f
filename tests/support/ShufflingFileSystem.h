#pragma once

#include "support/ForwardingFileSystem.h"

#include <algorithm>
#include <mutex>
#include <random>

namespace sw::test {

// A file-system view whose listings come in an order drawn from a seeded generator instead of
// name order, for code that must give the same answer whatever order a file system lists in.
class ShufflingFileSystem final : public ForwardingFileSystem {
public:
    ShufflingFileSystem(std::shared_ptr<const FileSystem> inner, unsigned seed)
        : ForwardingFileSystem(std::move(inner)), m_generator(seed)
    {
    }

    Result<QStringList> listDirectory(const QString& path) const override
    {
        Result<QStringList> names = inner().listDirectory(path);
        if (names)
            shuffle(*names);
        return names;
    }
    Result<std::vector<DirectoryEntry>> listDirectoryEntries(const QString& path) const override
    {
        Result<std::vector<DirectoryEntry>> entries = inner().listDirectoryEntries(path);
        if (entries)
            shuffle(*entries);
        return entries;
    }

private:
    template <typename List>
    void shuffle(List& list) const
    {
        std::lock_guard guard(m_lock);
        std::shuffle(list.begin(), list.end(), m_generator);
    }

    mutable std::mutex m_lock;
    mutable std::mt19937 m_generator;
};

} // namespace sw::test
