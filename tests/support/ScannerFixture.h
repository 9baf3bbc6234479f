#pragma once

#include "support/ForwardingFileSystem.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace sw::test {

// A file system that passes every call to another one and records the paths that were listed or
// looked at (status, link status, read), so that a test can tell whether some work ran at all.
// Thread-safe.
class RecordingFileSystem final : public ForwardingFileSystem {
public:
    explicit RecordingFileSystem(std::shared_ptr<const FileSystem> inner) : ForwardingFileSystem(std::move(inner)) {}

    // Every path listed or looked at so far, in call order.
    QStringList touched() const
    {
        std::lock_guard guard(m_lock);
        return m_touched;
    }
    // Whether some recorded path equals `path` or lies below it.
    bool touchedAtOrBelow(const QString& path) const
    {
        std::lock_guard guard(m_lock);
        for (const QString& touched : m_touched) {
            if (touched == path || touched.startsWith(path + QLatin1Char('/')))
                return true;
        }
        return false;
    }

    Result<FileStatus> status(const QString& path) const override
    {
        record(path);
        return inner().status(path);
    }
    Result<FileStatus> linkStatus(const QString& path) const override
    {
        record(path);
        return inner().linkStatus(path);
    }
    Result<QStringList> listDirectory(const QString& path) const override
    {
        record(path);
        return inner().listDirectory(path);
    }
    // Listing with entry types goes through listDirectory() and linkStatus() above, as a plain
    // view's does, so that every entry looked at is recorded.
    Result<std::vector<DirectoryEntry>> listDirectoryEntries(const QString& path) const override
    {
        return FileSystem::listDirectoryEntries(path);
    }
    Result<QByteArray> readFile(const QString& path, qint64 maxBytes) const override
    {
        record(path);
        return inner().readFile(path, maxBytes);
    }
    Result<QByteArray> readFileRange(const QString& path, qint64 offset, qint64 maxBytes) const override
    {
        record(path);
        return inner().readFileRange(path, offset, maxBytes);
    }
    qint64 allocatedSize(const QString& path, bool isDirectory) const override
    {
        record(path);
        return inner().allocatedSize(path, isDirectory);
    }
    MeasuredSize measureAllocatedSize(const QString& path, bool isDirectory) const override
    {
        record(path);
        return inner().measureAllocatedSize(path, isDirectory);
    }

private:
    void record(const QString& path) const
    {
        std::lock_guard guard(m_lock);
        m_touched.append(path);
    }

    mutable std::mutex m_lock;
    mutable QStringList m_touched;
};

} // namespace sw::test
