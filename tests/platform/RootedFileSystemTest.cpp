#include "platform/RootedFileSystem.h"

#include "platform/Paths.h"
#include "support/MacTree.h"
#include "support/ScopedFsUid.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw {
namespace {

using test::MacTree;

class RootedFileSystemTest : public ::testing::Test {
protected:
    MacTree tree;
    RootedFileSystem fs{tree.rootFolder()};

    long underlyingErrno(const PlatformError& error)
    {
        return error.underlying ? error.underlying->code : -1;
    }
};

TEST_F(RootedFileSystemTest, LogicalPathsMapUnderTheRoot)
{
    tree.makeFile(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"), 10);
    bool isDirectory = false;
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/Applications/Foo.app"), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_EQ(fs.status(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"))->size, 10);
    EXPECT_FALSE(fs.fileExists(QStringLiteral("relative/path")));
    EXPECT_EQ(*fs.hostPath(QStringLiteral("/Applications")), tree.rootFolder() + QStringLiteral("/Applications"));
}

TEST_F(RootedFileSystemTest, LinksResolveInsideTheRoot)
{
    // An absolute target and a run of ".." both stay inside the tree, as in a chroot.
    tree.makeFile(QStringLiteral("/private/var/db/marker"), 3);
    tree.makeSymlink(QStringLiteral("/var"), QStringLiteral("/private/var"));
    tree.makeSymlink(QStringLiteral("/Users/tester/up"), QStringLiteral("../../../../../../.."));

    EXPECT_EQ(fs.status(QStringLiteral("/var/db/marker"))->size, 3);
    EXPECT_EQ(*fs.resolveLinks(QStringLiteral("/var/db/marker")), QStringLiteral("/private/var/db/marker"));
    EXPECT_EQ(*fs.resolveLinks(QStringLiteral("/Users/tester/up/private")), QStringLiteral("/private"));
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/Users/tester/up/private/var/db/marker")));
    EXPECT_FALSE(fs.fileExists(QStringLiteral("/Users/tester/up/etc/passwd")));
}

TEST_F(RootedFileSystemTest, ResolvingKeepsAMissingTail)
{
    tree.makeSymlink(QStringLiteral("/var"), QStringLiteral("private/var"));
    tree.makeDirectory(QStringLiteral("/private/var"));
    tree.makeSymlink(QStringLiteral("/private/var/dangling"), QStringLiteral("/nowhere/else"));
    EXPECT_EQ(*fs.resolveLinks(QStringLiteral("/var/missing/../x/y")), QStringLiteral("/private/var/x/y"));
    EXPECT_EQ(*fs.resolveLinks(QStringLiteral("/var/dangling/child")), QStringLiteral("/nowhere/else/child"));

    tree.makeSymlink(QStringLiteral("/loop"), QStringLiteral("/loop"));
    const auto looped = fs.resolveLinks(QStringLiteral("/loop/x"));
    ASSERT_FALSE(looped.ok());
    EXPECT_EQ(underlyingErrno(looped.error()), ELOOP);
}

TEST_F(RootedFileSystemTest, ListingIsSortedByNameBytesAndRoundTrips)
{
    tree.makeDirectory(QStringLiteral("/d"));
    for (const char* name : {"b", "B", "a", ".hidden", "\xc3\xa9t\xc3\xa9"})
        tree.makeFile(QStringLiteral("/d/") + QString::fromUtf8(name), 1);
    // A name that is not UTF-8 still lists, and can be used again to reach the entry.
    const QByteArray stray = tree.hostPath(QStringLiteral("/d")).toUtf8() + "/z\xff";
    ASSERT_EQ(::close(::open(stray.constData(), O_CREAT | O_WRONLY, 0644)), 0);

    const auto names = fs.listDirectory(QStringLiteral("/d"));
    ASSERT_TRUE(names.ok());
    ASSERT_EQ(names->size(), 6);
    EXPECT_EQ(names->mid(0, 5), (QStringList{QStringLiteral(".hidden"), QStringLiteral("B"), QStringLiteral("a"),
                                             QStringLiteral("b"), QStringLiteral("z\xdcff")}));
    EXPECT_TRUE(fs.linkStatus(QStringLiteral("/d/") + names->at(4)).ok());
    EXPECT_EQ(names->at(5), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
}

TEST_F(RootedFileSystemTest, EntriesCarryTheirOwnTypes)
{
    tree.makeFile(QStringLiteral("/d/file"), 1);
    tree.makeDirectory(QStringLiteral("/d/folder"));
    tree.makeSymlink(QStringLiteral("/d/link"), QStringLiteral("/d/folder"));
    ASSERT_EQ(::mkfifo(tree.hostPath(QStringLiteral("/d/pipe")).toUtf8().constData(), 0644), 0);
    const auto entries = fs.listDirectoryEntries(QStringLiteral("/d"));
    ASSERT_TRUE(entries.ok());
    QStringList names;
    for (const DirectoryEntry& entry : *entries)
        names.append(entry.name);
    EXPECT_EQ(names, *fs.listDirectory(QStringLiteral("/d")));
    const FileType expected[] = {FileType::regular, FileType::directory, FileType::symlink, FileType::other};
    ASSERT_EQ(entries->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ((*entries)[i].type, expected[i]) << names[qsizetype(i)].toStdString();
    // The generic listing through status calls agrees with the one from the folder listing.
    EXPECT_EQ(fs.FileSystem::listDirectoryEntries(QStringLiteral("/d"))->size(), 4u);
    const auto missing = fs.listDirectoryEntries(QStringLiteral("/nope"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, CocoaError::fileReadNoSuchFile);
}

TEST_F(RootedFileSystemTest, ErrorsAreFoundationShaped)
{
    const auto missingRead = fs.status(QStringLiteral("/nope"));
    ASSERT_FALSE(missingRead.ok());
    EXPECT_EQ(missingRead.error().domain, ErrorDomain::cocoa);
    EXPECT_EQ(missingRead.error().code, CocoaError::fileReadNoSuchFile);
    EXPECT_EQ(missingRead.error().underlying->domain, ErrorDomain::posix);
    EXPECT_EQ(underlyingErrno(missingRead.error()), ENOENT);

    const auto missingRemove = fs.removeItem(QStringLiteral("/nope"));
    ASSERT_FALSE(missingRemove.ok());
    EXPECT_EQ(missingRemove.error().code, CocoaError::fileNoSuchFile);

    // Permission errors: a folder only root may enter, read and changed as an ordinary user.
    tree.makeFile(QStringLiteral("/locked/inner/file"), 1);
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("/locked")).toUtf8().constData(), 0700), 0);
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("/")).toUtf8().constData(), 0755), 0);
    {
        test::ScopedFsUid nobody;
        const auto denied = fs.listDirectory(QStringLiteral("/locked"));
        ASSERT_FALSE(denied.ok());
        EXPECT_EQ(denied.error().code, CocoaError::fileReadNoPermission);
        EXPECT_EQ(underlyingErrno(denied.error()), EACCES);

        const auto removeDenied = fs.removeItem(QStringLiteral("/locked/inner"));
        ASSERT_FALSE(removeDenied.ok());
        EXPECT_EQ(removeDenied.error().code, CocoaError::fileWriteNoPermission);
    }
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/locked/inner/file")));
}

TEST_F(RootedFileSystemTest, RemoveTakesLinksAsLinks)
{
    tree.makeFile(QStringLiteral("/keep/precious"), 100);
    tree.makeFile(QStringLiteral("/victim/file"), 10);
    tree.makeSymlink(QStringLiteral("/victim/link-to-keep"), QStringLiteral("/keep"));
    tree.makeSymlink(QStringLiteral("/top-link"), QStringLiteral("/keep"));

    ASSERT_TRUE(fs.removeItem(QStringLiteral("/victim")).ok());
    ASSERT_TRUE(fs.removeItem(QStringLiteral("/top-link")).ok());
    EXPECT_FALSE(fs.fileExists(QStringLiteral("/victim")));
    EXPECT_FALSE(fs.linkStatus(QStringLiteral("/top-link")).ok());
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/keep/precious")));
    EXPECT_FALSE(fs.removeItem(QStringLiteral("/")).ok());
}

TEST_F(RootedFileSystemTest, MovesNeverReplace)
{
    tree.makeFileWithContents(QStringLiteral("/a"), "first");
    tree.makeFileWithContents(QStringLiteral("/b"), "second");
    const auto refused = fs.moveItem(QStringLiteral("/a"), QStringLiteral("/b"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, CocoaError::fileWriteFileExists);
    EXPECT_EQ(*fs.readFile(QStringLiteral("/b"), 100), QByteArray("second"));
    ASSERT_TRUE(fs.moveItem(QStringLiteral("/a"), QStringLiteral("/c")).ok());
    EXPECT_EQ(*fs.readFile(QStringLiteral("/c"), 100), QByteArray("first"));
}

TEST_F(RootedFileSystemTest, TrashPicksAFreeNameAndKeepsWhatIsThere)
{
    const QString trash = tree.logical(QStringLiteral("~/.Trash"));
    const struct {
        const char* source;
        const char* landsAs;
    } cases[] = {
        {"/Applications/Foo.app", "Foo.app"},
        {"/Other/Foo.app", "Foo 2.app"},
        {"/Third/Foo.app", "Foo 3.app"},
        {"/Users/tester/.profile", ".profile"},
        {"/x/.profile", ".profile 2"},
    };
    for (const auto& c : cases) {
        const QString source = QString::fromUtf8(c.source);
        tree.makeFileWithContents(source, c.source);
        const auto moved = fs.trashItem(source, trash);
        ASSERT_TRUE(moved.ok()) << c.source;
        EXPECT_EQ(*moved, trash + QLatin1Char('/') + QString::fromUtf8(c.landsAs));
        EXPECT_EQ(*fs.readFile(*moved, 100), QByteArray(c.source));
        EXPECT_FALSE(fs.linkStatus(source).ok());
    }
    const auto missing = fs.trashItem(QStringLiteral("/not/there"), trash);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, CocoaError::fileNoSuchFile);
}

TEST_F(RootedFileSystemTest, AllocatedSizeFollowsOnlyTheTopLink)
{
    tree.makeFile(QStringLiteral("/big/one"), 200000);
    tree.makeFile(QStringLiteral("/big/two"), 5000);
    tree.makeSymlink(QStringLiteral("/big-link"), QStringLiteral("/big"));
    tree.makeSymlink(QStringLiteral("/holder/link"), QStringLiteral("/big"));
    const qint64 bigSize = tree.allocatedBytes(QStringLiteral("/big/one")) + tree.allocatedBytes(QStringLiteral("/big/two"));

    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/big"), true), bigSize);
    // The caller found a folder by following the link, so the folder is measured...
    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/big-link"), true), bigSize);
    // ...but links below are counted as themselves.
    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/holder"), true), tree.allocatedBytes(QStringLiteral("/holder/link")));
    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/big-link"), false), tree.allocatedBytes(QStringLiteral("/big-link")));
    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/missing"), true), 0);
    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/missing"), false), 0);
}

TEST_F(RootedFileSystemTest, VolumeAndFlagQueries)
{
    tree.makeFile(QStringLiteral("/f"), 1);
    EXPECT_EQ(fs.isSystemImmutable(QStringLiteral("/f")).valueOr(true), false);
    EXPECT_EQ(fs.isOnReadOnlyVolume(QStringLiteral("/f")).valueOr(true), false);
    EXPECT_FALSE(fs.isSystemImmutable(QStringLiteral("/missing")).ok());
}

TEST_F(RootedFileSystemTest, CreateAndWrite)
{
    ASSERT_TRUE(fs.createDirectory(QStringLiteral("/a/b/c"), true).ok());
    ASSERT_TRUE(fs.createDirectory(QStringLiteral("/a/b/c"), true).ok());
    const auto again = fs.createDirectory(QStringLiteral("/a/b/c"), false);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, CocoaError::fileWriteFileExists);
    ASSERT_TRUE(fs.writeFile(QStringLiteral("/a/b/c/file"), "data").ok());
    EXPECT_EQ(*fs.readFile(QStringLiteral("/a/b/c/file"), 2), QByteArray("da"));
    // Writing never follows a link planted at the destination.
    tree.makeFileWithContents(QStringLiteral("/target"), "untouched");
    tree.makeSymlink(QStringLiteral("/a/planted"), QStringLiteral("/target"));
    EXPECT_FALSE(fs.writeFile(QStringLiteral("/a/planted"), "overwrite").ok());
    EXPECT_EQ(*fs.readFile(QStringLiteral("/target"), 100), QByteArray("untouched"));
}

TEST(FaultInjectingFileSystemTest, InjectsErrorsAndForcedAnswers)
{
    MacTree tree;
    tree.makeFile(QStringLiteral("/Library/Caches/x/y"), 10);
    auto& fs = *tree.fileSystem();
    fs.failOperation(FaultInjectingFileSystem::Operation::listDirectory, QStringLiteral("/Library/Caches"), EACCES, true);
    fs.failOperation(FaultInjectingFileSystem::Operation::removeItem, QStringLiteral("/Library/Caches/x"), EPERM);
    fs.markImmutable(QStringLiteral("/Library/Caches/x"));

    const auto listed = fs.listDirectory(QStringLiteral("/Library/Caches/x"));
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().code, CocoaError::fileReadNoPermission);
    EXPECT_TRUE(fs.listDirectory(QStringLiteral("/Library")).ok());
    EXPECT_FALSE(fs.listDirectoryEntries(QStringLiteral("/Library/Caches/x")).ok());

    const auto removed = fs.removeItem(QStringLiteral("/Library/Caches/x"));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code, CocoaError::fileWriteNoPermission);
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/Library/Caches/x/y")));

    EXPECT_TRUE(*fs.isSystemImmutable(QStringLiteral("/Library/Caches/x")));
    EXPECT_FALSE(*fs.isSystemImmutable(QStringLiteral("/Library/Caches/x/y")));
    fs.clearFaults();
    EXPECT_TRUE(fs.listDirectory(QStringLiteral("/Library/Caches/x")).ok());
}

} // namespace
} // namespace sw
