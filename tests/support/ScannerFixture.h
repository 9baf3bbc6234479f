#pragma once

#include "platform/FileSystem.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace sw::test {

// A file system that passes every call to another one and records the paths that were listed or
// looked at (status, link status, read), so that a test can tell whether some work ran at all.
// Thread-safe.
class RecordingFileSystem final : public FileSystem {
public:
    explicit RecordingFileSystem(std::shared_ptr<const FileSystem> inner) : m_inner(std::move(inner)) {}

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
        return m_inner->status(path);
    }
    Result<FileStatus> linkStatus(const QString& path) const override
    {
        record(path);
        return m_inner->linkStatus(path);
    }
    Result<QStringList> listDirectory(const QString& path) const override
    {
        record(path);
        return m_inner->listDirectory(path);
    }
    Result<QByteArray> readFile(const QString& path, qint64 maxBytes) const override
    {
        record(path);
        return m_inner->readFile(path, maxBytes);
    }
    Result<QString> readLink(const QString& path) const override { return m_inner->readLink(path); }
    Result<QString> resolveLinks(const QString& path) const override { return m_inner->resolveLinks(path); }
    qint64 allocatedSize(const QString& path, bool isDirectory) const override
    {
        record(path);
        return m_inner->allocatedSize(path, isDirectory);
    }
    Result<bool> isSystemImmutable(const QString& path) const override { return m_inner->isSystemImmutable(path); }
    Result<bool> isOnReadOnlyVolume(const QString& path) const override { return m_inner->isOnReadOnlyVolume(path); }
    Result<void> createDirectory(const QString& path, bool withIntermediates) const override
    {
        return m_inner->createDirectory(path, withIntermediates);
    }
    Result<void> writeFile(const QString& path, const QByteArray& data) const override
    {
        return m_inner->writeFile(path, data);
    }
    Result<void> removeItem(const QString& path) const override { return m_inner->removeItem(path); }
    Result<void> moveItem(const QString& from, const QString& to) const override { return m_inner->moveItem(from, to); }
    Result<QString> trashItem(const QString& path, const QString& trashFolder) const override
    {
        return m_inner->trashItem(path, trashFolder);
    }
    Result<QString> hostPath(const QString& path) const override { return m_inner->hostPath(path); }

private:
    void record(const QString& path) const
    {
        std::lock_guard guard(m_lock);
        m_touched.append(path);
    }

    std::shared_ptr<const FileSystem> m_inner;
    mutable std::mutex m_lock;
    mutable QStringList m_touched;
};

} // namespace sw::test
