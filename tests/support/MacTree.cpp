/*
 * Builds macOS-shaped trees on the real disk for tests. Each logical path first has its tilde
 * expanded to the tree's home, then goes through standardizePath, then is appended to the root
 * folder. The creation helpers make parent folders and report failures with ADD_FAILURE, so the
 * test continues. The program is given a fault-injecting wrapper over a view rooted at the same
 * folder. Bundles get an Info.plist written by a small recursive XML property-list serializer.
 */
#include "support/MacTree.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace sw::test {

// The QTemporaryDir owns the folder, so the whole tree is deleted along with the MacTree.
MacTree::MacTree(const QString& home)
    : m_temporary(std::make_unique<QTemporaryDir>())
    , m_home(home)
{
    // A constructor cannot use gtest's ASSERT macros, so failure is raised as an exception.
    if (!m_temporary->isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_rootPath = m_temporary->path();
    // The program's view and the host paths used below both rest on m_rootPath, so files made here
    // are what the program sees.
    m_fileSystem = std::make_shared<FaultInjectingFileSystem>(makeRootedFileSystem(m_rootPath));
    // The home folder is created at once so the home that services() reports exists.
    makeDirectory(m_home);
}

// m_temporary stays null here, so nothing is removed when the tree goes away.
MacTree::MacTree(const QString& home, const QString& rootFolder)
    : m_rootPath(QDir(rootFolder).absolutePath())
    , m_home(home)
{
    // mkpath also succeeds when the folder already exists, so an existing folder can be reused.
    if (!QDir().mkpath(m_rootPath))
        throw std::runtime_error("cannot create the tree's folder");
    m_fileSystem = std::make_shared<FaultInjectingFileSystem>(makeRootedFileSystem(m_rootPath));
    makeDirectory(m_home);
}

QString MacTree::logical(const QString& path) const
{
    return expandTilde(path, m_home);
}

QString MacTree::hostPath(const QString& logicalPath) const
{
    // With home "/Users/tester", "~/Library" first becomes "/Users/tester/Library" and is then
    // appended to the root folder.
    return m_rootPath + standardizePath(logical(logicalPath));
}

void MacTree::makeDirectory(const QString& path) const
{
    if (!QDir().mkpath(hostPath(path)))
        ADD_FAILURE() << "cannot make folder " << path.toStdString();
}

void MacTree::makeFile(const QString& path, qint64 size) const
{
    // The file is filled with 'x' bytes, so size 0 gives an empty file.
    makeFileWithContents(path, QByteArray(size, 'x'));
}

void MacTree::makeFileWithContents(const QString& path, const QByteArray& contents) const
{
    const QString host = hostPath(path);
    // The parent is created first. Its result is not checked, because a failure shows up when open
    // fails.
    QDir().mkpath(QFileInfo(host).path());
    QFile file(host);
    // A short write also counts as a failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

void MacTree::makeSymlink(const QString& path, const QString& target) const
{
    const QString host = hostPath(path);
    QDir().mkpath(QFileInfo(host).path());
    // The target text is not mapped through hostPath, so an absolute target is stored as given.
    if (::symlink(target.toUtf8().constData(), host.toUtf8().constData()) != 0)
        ADD_FAILURE() << "cannot link " << path.toStdString();
}

void MacTree::makeBundle(const QString& path, QVariantMap info, qint64 executableSize) const
{
    // completeBaseName drops the last suffix: "/Applications/Foo.app" gives "Foo".
    const QString name = QFileInfo(standardizePath(logical(path))).completeBaseName();
    // A CFBundleExecutable already present in info takes priority over the bundle's name.
    if (!info.contains(QStringLiteral("CFBundleExecutable")))
        info.insert(QStringLiteral("CFBundleExecutable"), name);
    makeFileWithContents(path + QStringLiteral("/Contents/Info.plist"), xmlPropertyList(info));
    makeFile(path + QStringLiteral("/Contents/MacOS/") + info.value(QStringLiteral("CFBundleExecutable")).toString(),
             executableSize);
}

qint64 MacTree::allocatedBytes(const QString& path) const
{
    struct stat st;
    // lstat measures a symbolic link itself, not its target. A missing path gives -1.
    if (::lstat(hostPath(path).toUtf8().constData(), &st) != 0)
        return -1;
    // st_blocks counts 512-byte units.
    return qint64(st.st_blocks) * 512;
}

Services MacTree::services() const
{
    // Only the file system and home are set, so every other service keeps its default.
    Services services;
    services.fileSystem = m_fileSystem;
    services.home = m_home;
    return services;
}

namespace {

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

void writeValue(QString& out, const QVariant& value, int depth)
{
    // Indentation is one tab per nesting level.
    const QString indent(depth, QLatin1Char('\t'));
    switch (value.typeId()) {
    case QMetaType::Bool:
        out += indent + (value.toBool() ? QStringLiteral("<true/>\n") : QStringLiteral("<false/>\n"));
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Every integer type is written through toLongLong.
        out += indent + QStringLiteral("<integer>%1</integer>\n").arg(value.toLongLong());
        break;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        out += indent + QStringLiteral("<array>\n");
        // A QStringList converts through toList into string elements, each written by the default
        // case.
        for (const QVariant& element : value.toList())
            writeValue(out, element, depth + 1);
        out += indent + QStringLiteral("</array>\n");
        break;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out += indent + QStringLiteral("<dict>\n");
        // QVariantMap is ordered by key, so keys come out sorted and the output is deterministic.
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Keys are indented one level deeper than their dict tag, the same level as their
            // values.
            out += indent + QStringLiteral("\t<key>%1</key>\n").arg(escaped(it.key()));
            writeValue(out, it.value(), depth + 1);
        }
        out += indent + QStringLiteral("</dict>\n");
        break;
    }
    default:
        // Any other type, for example a double, is written as a string from toString(), with
        // markup characters escaped.
        out += indent + QStringLiteral("<string>%1</string>\n").arg(escaped(value.toString()));
    }
}

} // namespace

QByteArray xmlPropertyList(const QVariantMap& values)
{
    QString out = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n");
    writeValue(out, values, 0);
    out += QStringLiteral("</plist>\n");
    // Encoded as UTF-8 to match the XML declaration.
    return out.toUtf8();
}

} // namespace sw::test
