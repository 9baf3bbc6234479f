#pragma once

#include "platform/Context.h"
#include "platform/FaultInjectingFileSystem.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

namespace sw::test {

// A macOS-shaped tree in a temporary folder that the program sees as its whole disk. Paths given
// to its methods are logical ("/Applications/Foo.app", "~/Library/Logs"); a leading "~" means
// the tree's home folder. Everything is removed when the tree goes away.
class MacTree {
public:
    explicit MacTree(const QString& home = QStringLiteral("/Users/tester"));
    // A tree in the folder `rootFolder` (made when missing), which stays when the tree goes away.
    MacTree(const QString& home, const QString& rootFolder);

    // The real folder standing for "/".
    QString rootFolder() const { return m_rootPath; }
    // The logical home folder.
    const QString& home() const { return m_home; }
    // The real path of a logical path (no links resolved).
    QString hostPath(const QString& logicalPath) const;
    // A logical path with "~" expanded to the tree's home.
    QString logical(const QString& path) const;

    void makeDirectory(const QString& path) const;
    // A file of `size` bytes of real data (so it takes space on disk), parents created.
    void makeFile(const QString& path, qint64 size = 0) const;
    void makeFileWithContents(const QString& path, const QByteArray& contents) const;
    // A symbolic link at `path` whose target text is `target`, exactly as given.
    void makeSymlink(const QString& path, const QString& target) const;
    // An application bundle: Contents/Info.plist from `info` (CFBundleExecutable defaults to the
    // bundle's name) and an executable stub of `executableSize` bytes in Contents/MacOS.
    void makeBundle(const QString& path, QVariantMap info = {}, qint64 executableSize = 1024) const;

    // Bytes allocated for the entry itself (lstat st_blocks * 512), read from the real disk.
    qint64 allocatedBytes(const QString& path) const;

    // The file-system view of this tree, with fault injection, and the services around it.
    const std::shared_ptr<FaultInjectingFileSystem>& fileSystem() const { return m_fileSystem; }
    Services services() const;

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_rootPath;
    QString m_home;
    std::shared_ptr<FaultInjectingFileSystem> m_fileSystem;
};

// A property list in XML form for `values` (strings, booleans, integers, string lists, nested maps).
QByteArray xmlPropertyList(const QVariantMap& values);

// Makes the program see `tree` for the life of the object.
class TreeContext {
public:
    explicit TreeContext(const MacTree& tree) : m_scope(tree.services()) {}

private:
    ScopedContext m_scope;
};

} // namespace sw::test
