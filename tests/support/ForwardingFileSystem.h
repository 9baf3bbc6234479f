/*
 * Passes every FileSystem operation unchanged to one shared inner view and returns its result as
 * is. A test double derives from it, overrides only the calls it alters or watches, and reaches
 * the wrapped view through inner(). Paths, limits and flags reach the inner view exactly as given.
 */
#pragma once

#include "platform/FileSystem.h"

#include <memory>

namespace sw::test {

// A file-system view that hands every operation to another one; test doubles derive from it and
// override only what they change or watch.
class ForwardingFileSystem : public FileSystem {
public:
    // Every call dereferences m_inner, so the inner view must be non-null.
    explicit ForwardingFileSystem(std::shared_ptr<const FileSystem> inner) : m_inner(std::move(inner)) {}

    Result<FileStatus> status(const QString& path) const override { return m_inner->status(path); }
    Result<FileStatus> linkStatus(const QString& path) const override { return m_inner->linkStatus(path); }
    Result<QStringList> listDirectory(const QString& path) const override { return m_inner->listDirectory(path); }
    Result<std::vector<DirectoryEntry>> listDirectoryEntries(const QString& path) const override
    {
        return m_inner->listDirectoryEntries(path);
    }
    Result<QByteArray> readFile(const QString& path, qint64 maxBytes) const override
    {
        // maxBytes is passed through untouched, so any limit is enforced by the inner view.
        return m_inner->readFile(path, maxBytes);
    }
    Result<QByteArray> readFileRange(const QString& path, qint64 offset, qint64 maxBytes) const override
    {
        // offset and maxBytes go through unchanged, so range checks happen in the inner view.
        return m_inner->readFileRange(path, offset, maxBytes);
    }
    Result<QString> readLink(const QString& path) const override { return m_inner->readLink(path); }
    Result<QString> resolveLinks(const QString& path) const override { return m_inner->resolveLinks(path); }
    qint64 allocatedSize(const QString& path, bool isDirectory) const override
    {
        // The size comes back as a plain qint64 rather than a Result, so whatever the inner view
        // returns on error is passed on.
        return m_inner->allocatedSize(path, isDirectory);
    }
    qint64 contentsAllocatedSize(const QString& path) const override { return m_inner->contentsAllocatedSize(path); }
    MeasuredSize measureAllocatedSize(const QString& path, bool isDirectory) const override
    {
        return m_inner->measureAllocatedSize(path, isDirectory);
    }
    MeasuredSize measureContentsAllocatedSize(const QString& path) const override
    {
        return m_inner->measureContentsAllocatedSize(path);
    }
    Result<bool> isSystemImmutable(const QString& path) const override { return m_inner->isSystemImmutable(path); }
    Result<bool> isOnReadOnlyVolume(const QString& path) const override { return m_inner->isOnReadOnlyVolume(path); }
    Result<bool> isExecutable(const QString& path) const override { return m_inner->isExecutable(path); }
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
        // The returned string comes straight from the inner view's trashItem.
        return m_inner->trashItem(path, trashFolder);
    }
    Result<VolumeCapacity> volumeCapacity(const QString& path) const override { return m_inner->volumeCapacity(path); }
    // A double over a rooted view reports that view's real path for a logical one.
    Result<QString> hostPath(const QString& path) const override { return m_inner->hostPath(path); }

protected:
    // Overrides call this to do the wrapped work before or after their own.
    const FileSystem& inner() const { return *m_inner; }

private:
    // Several wrappers may share one inner view, and the const pointee keeps them from changing
    // it.
    std::shared_ptr<const FileSystem> m_inner;
};

} // namespace sw::test
