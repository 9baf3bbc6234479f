#pragma once

#include "platform/Context.h"
#include "platform/Paths.h"
#include "scan/Sizes.h"
#include "support/MacTree.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sw::test {

// Fixtures of the Deep Analysis detail sections inside a MacTree: the home folder's entries,
// Python site-packages folders and distributions, and files that are hard to read.

// The home folder of the fixture trees, and the path of an entry in it.
inline const QString fixtureHome = QStringLiteral("/Users/tester");
inline QString inHome(const QString& relative)
{
    return fixtureHome + QLatin1Char('/') + relative;
}

// A distribution `name` 1.0 in `site`: name-1.0.dist-info with METADATA and a RECORD listing
// name.py, and name.py of `size` bytes.
inline void makeSitePackage(const MacTree& tree, const QString& site, const QString& name, qint64 size)
{
    const QString metadata = site + QLatin1Char('/') + name + QStringLiteral("-1.0.dist-info");
    tree.makeFileWithContents(metadata + QStringLiteral("/METADATA"),
                              "Name: " + name.toUtf8() + "\nVersion: 1.0\n");
    tree.makeFileWithContents(metadata + QStringLiteral("/RECORD"), name.toUtf8() + ".py,,\n");
    tree.makeFile(site + QLatin1Char('/') + name + QStringLiteral(".py"), size);
}

// A named pipe at the logical `path` (parents created).
inline void makeFifo(const MacTree& tree, const QString& path)
{
    tree.makeDirectory(deletingLastPathComponent(tree.logical(path)));
    ASSERT_EQ(::mkfifo(tree.hostPath(path).toUtf8().constData(), 0644), 0) << path.toStdString();
}

// A sparse file of `size` bytes: large, yet taking almost no space.
inline void makeSparseFile(const MacTree& tree, const QString& path, qint64 size)
{
    tree.makeFile(path, 0);
    QFile file(tree.hostPath(path));
    ASSERT_TRUE(file.resize(size)) << path.toStdString();
}

// The size the sections measure for the item at `path`: a folder with everything below it, any
// other item as its own entry; 0 when nothing is there.
inline qint64 itemBytes(const QString& path)
{
    bool isDirectory = false;
    if (!Context::fileSystem().fileExists(path, &isDirectory))
        return 0;
    return allocatedSize(path, isDirectory);
}

} // namespace sw::test
