/*
 * Checks RootedFileSystem, which maps absolute logical paths onto a host folder built by MacTree,
 * and FaultInjectingFileSystem, which MacTree hands out. Each fixture test builds files, links and
 * folders on the host through the tree, then calls the file system with logical paths and compares
 * results and Cocoa-style errors. Tests about mounts use ScopedMount to put a tmpfs or a bind
 * mount under the tree, and print a skip line where mount(2) is refused. Such tests open a fresh
 * RootedFileSystem after mounting, and drop the mounts before they delete the folders holding
 * them.
 */
#include "platform/RootedFileSystem.h"

#include "platform/Paths.h"
#include "support/MacTree.h"
#include "support/ScopedFsUid.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw {
namespace {

using test::MacTree;

// A file system mounted on a folder of a test tree for the life of the object: a tmpfs, or a bind
// mount of another folder of the tree (the same device, but a mount of its own). The mount is made
// in a mount namespace private to this thread and the threads it starts, so nothing shows outside
// and nothing is left behind when the test program ends.
class ScopedMount {
public:
    // tmpfs makes an empty new file system; bind shows an existing folder of the tree at the
    // target.
    enum class Kind { tmpfs, bind };

    // bindSource is read only for Kind::bind; a tmpfs mount ignores it.
    ScopedMount(Kind kind, const QString& hostFolder, const QString& bindSource = {})
        : m_target(hostFolder.toStdString())
    {
        // A function-local static, so unshare and the MS_PRIVATE remount run once per process, on
        // the first construction. A failure is kept, and every later ScopedMount reports that same
        // text without trying again.
        static const std::string namespaceProblem = [] {
            // Moves the calling thread into a new mount namespace, so the mounts below stay out of
            // the host's view.
            if (::unshare(CLONE_NEWNS) != 0)
                return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            // Marks every mount in the new namespace private, recursively, so later mounts and
            // unmounts do not spread back to the namespace it was copied from.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("mount(MS_PRIVATE): ") + std::strerror(errno);
            return std::string();
        }();
        // With no usable namespace the object stays unmounted, and the destructor sees a non-empty
        // problem and skips the unmount.
        if (!namespaceProblem.empty()) {
            m_problem = namespaceProblem;
            return;
        }
        // The tmpfs is capped at 16 MiB and its root gets mode 0755.
        const int made = kind == Kind::tmpfs
                             ? ::mount("tmpfs", m_target.c_str(), "tmpfs", 0, "size=16m,mode=0755")
                             : ::mount(bindSource.toStdString().c_str(), m_target.c_str(), nullptr, MS_BIND, nullptr);
        // On failure errno still holds mount's error, since nothing has run between the call and
        // strerror.
        if (made != 0)
            m_problem = std::string("mount: ") + std::strerror(errno);
    }
    // Unmounts only what the constructor mounted. MNT_DETACH detaches the mount even while
    // something is still open on it.
    ~ScopedMount()
    {
        if (m_problem.empty())
            ::umount2(m_target.c_str(), MNT_DETACH);
    }
    // Copying is deleted because two copies would each try to unmount the same target.
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    // Empty when mounted, else why mount(2) was not permitted.
    const std::string& problem() const { return m_problem; }

private:
    // Host path of the mount point, kept for umount2 in the destructor.
    std::string m_target;
    // Empty exactly when the mount is in place; the destructor relies on this.
    std::string m_problem;
};

// Label for SCOPED_TRACE and for the skip lines, so a failure names the kind of mount it came
// from.
const char* kindName(ScopedMount::Kind kind)
{
    return kind == ScopedMount::Kind::tmpfs ? "tmpfs" : "bind mount";
}

// Members are built in declaration order, so tree exists before fs takes its root folder. They are
// destroyed in reverse order, so externalVolume unmounts before fs and tree go.
class RootedFileSystemTest : public ::testing::Test {
protected:
    // Host folder that stands for the logical root "/". Its helpers take logical paths.
    MacTree tree;
    // The view under test, rooted at the tree's host folder.
    RootedFileSystem fs{tree.rootFolder()};

    // Null until mountExternalVolume runs. It holds the tmpfs on "/Volumes/External" until the
    // fixture ends.
    std::unique_ptr<ScopedMount> externalVolume;

    // -1 when the error wraps no underlying error, so a check against ENOENT, EACCES, ELOOP or
    // EBUSY fails cleanly instead of dereferencing null.
    long underlyingErrno(const PlatformError& error)
    {
        return error.underlying ? error.underlying->code : -1;
    }

    // A tmpfs on "/Volumes/External" for the rest of the test; false, with the skip printed,
    // where this process may not mount.
    bool mountExternalVolume()
    {
        // mount(2) needs an existing target folder, so the folder is made first.
        tree.makeDirectory(QStringLiteral("/Volumes/External"));
        externalVolume =
            std::make_unique<ScopedMount>(ScopedMount::Kind::tmpfs, tree.hostPath(QStringLiteral("/Volumes/External")));
        // Both the namespace failure and the mount failure show up through problem().
        if (externalVolume->problem().empty())
            return true;
        // Printed in gtest's own format, because the test returns early and would otherwise look
        // like a plain pass.
        std::printf("[ SKIPPED  ] a Trash on a mounted volume: %s\n", externalVolume->problem().c_str());
        return false;
    }
};

// A logical "/Applications/..." is found at the same relative path under the tree's host root.
TEST_F(RootedFileSystemTest, LogicalPathsMapUnderTheRoot)
{
    // Making the file also makes Foo.app and Contents as folders.
    tree.makeFile(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"), 10);
    // fileExists writes through this pointer, so it starts false to show that the call set it.
    bool isDirectory = false;
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/Applications/Foo.app"), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_EQ(fs.status(QStringLiteral("/Applications/Foo.app/Contents/Info.plist"))->size, 10);
    // Only absolute logical paths are accepted; a relative one is reported as not existing.
    EXPECT_FALSE(fs.fileExists(QStringLiteral("relative/path")));
    // hostPath is the root folder with the logical path appended.
    EXPECT_EQ(*fs.hostPath(QStringLiteral("/Applications")), tree.rootFolder() + QStringLiteral("/Applications"));
}

// Links are read the way a chroot reads them: "/" in a target means the tree's root, and ".."
// stops there.
TEST_F(RootedFileSystemTest, LinksResolveInsideTheRoot)
{
    // An absolute target and a run of ".." both stay inside the tree, as in a chroot.
    tree.makeFile(QStringLiteral("/private/var/db/marker"), 3);
    // "/var" points at the absolute "/private/var", which is read inside the tree.
    tree.makeSymlink(QStringLiteral("/var"), QStringLiteral("/private/var"));
    // Seven ".." from "/Users/tester" climb past the root, so they stop at the tree's "/".
    tree.makeSymlink(QStringLiteral("/Users/tester/up"), QStringLiteral("../../../../../../.."));

    // status follows the "/var" link and reports the real file's 3 bytes.
    EXPECT_EQ(fs.status(QStringLiteral("/var/db/marker"))->size, 3);
    EXPECT_EQ(*fs.resolveLinks(QStringLiteral("/var/db/marker")), QStringLiteral("/private/var/db/marker"));
    // resolveLinks returns the logical path, never a host path. "up" ends at "/", so "up/private"
    // is "/private".
    EXPECT_EQ(*fs.resolveLinks(QStringLiteral("/Users/tester/up/private")), QStringLiteral("/private"));
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/Users/tester/up/private/var/db/marker")));
    // Checks for a file the tree never made. If ".." escaped the root it could reach the host's
    // file, so the answer must be false.
    EXPECT_FALSE(fs.fileExists(QStringLiteral("/Users/tester/up/etc/passwd")));
}

// Once a component is missing, the rest of the path is kept as text. A ".." after a missing name
// drops that name without needing it to exist.
TEST_F(RootedFileSystemTest, ResolvingKeepsAMissingTail)
{
    // A relative target is read from the link's own folder, here "/", giving "/private/var".
    tree.makeSymlink(QStringLiteral("/var"), QStringLiteral("private/var"));
    tree.makeDirectory(QStringLiteral("/private/var"));
    tree.makeSymlink(QStringLiteral("/private/var/dangling"), QStringLiteral("/nowhere/else"));
    // Traced: "/var" becomes "/private/var", "missing" does not exist, "missing/.." cancels out,
    // and "x/y" is appended. The result is "/private/var/x/y".
    EXPECT_EQ(*fs.resolveLinks(QStringLiteral("/var/missing/../x/y")), QStringLiteral("/private/var/x/y"));
    // A link whose target is missing is still followed, and the missing target takes the remaining
    // tail "child".
    EXPECT_EQ(*fs.resolveLinks(QStringLiteral("/var/dangling/child")), QStringLiteral("/nowhere/else/child"));

    // A link that points at itself never resolves. The failure wraps ELOOP rather than running
    // forever.
    tree.makeSymlink(QStringLiteral("/loop"), QStringLiteral("/loop"));
    const auto looped = fs.resolveLinks(QStringLiteral("/loop/x"));
    ASSERT_FALSE(looped.ok());
    EXPECT_EQ(underlyingErrno(looped.error()), ELOOP);
}

// Names sort by their raw bytes, not by locale. A name that is not valid UTF-8 still lists, and
// the listed string can be passed back in to reach that entry.
TEST_F(RootedFileSystemTest, ListingIsSortedByNameBytesAndRoundTrips)
{
    tree.makeDirectory(QStringLiteral("/d"));
    // makeFile takes a QString, so each name is given as UTF-8 bytes.
    for (const char* name : {"b", "B", "a", ".hidden", "\xc3\xa9t\xc3\xa9"})
        tree.makeFile(QStringLiteral("/d/") + QString::fromUtf8(name), 1);
    // A name that is not UTF-8 still lists, and can be used again to reach the entry.
    const QByteArray stray = tree.hostPath(QStringLiteral("/d")).toUtf8() + "/z\xff";
    // The stray byte cannot be passed through a QString, so the file is made on the host with
    // open(2) and closed at once. close returns 0 only when open gave a real descriptor.
    ASSERT_EQ(::close(::open(stray.constData(), O_CREAT | O_WRONLY, 0644)), 0);

    const auto names = fs.listDirectory(QStringLiteral("/d"));
    ASSERT_TRUE(names.ok());
    // Five names from the loop plus the stray one.
    ASSERT_EQ(names->size(), 6);
    // Byte order: '.' sorts before upper case, upper case before lower case, and 'z' comes before
    // a name whose first UTF-8 byte lies above the ASCII range, so that name is sixth.
    EXPECT_EQ(names->mid(0, 5), (QStringList{QStringLiteral(".hidden"), QStringLiteral("B"), QStringLiteral("a"),
                                             QStringLiteral("b"), QStringLiteral("z\xdcff")}));
    // Feeding the listed form of the stray name back into linkStatus must find the same file.
    EXPECT_TRUE(fs.linkStatus(QStringLiteral("/d/") + names->at(4)).ok());
    EXPECT_EQ(names->at(5), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
}

// Each entry's type comes from the entry itself, without following links: a link to a folder is
// listed as symlink.
TEST_F(RootedFileSystemTest, EntriesCarryTheirOwnTypes)
{
    tree.makeFile(QStringLiteral("/d/file"), 1);
    tree.makeDirectory(QStringLiteral("/d/folder"));
    tree.makeSymlink(QStringLiteral("/d/link"), QStringLiteral("/d/folder"));
    // A FIFO stands for the types that are neither file, folder nor link, and is expected as
    // FileType::other.
    ASSERT_EQ(::mkfifo(tree.hostPath(QStringLiteral("/d/pipe")).toUtf8().constData(), 0644), 0);
    const auto entries = fs.listDirectoryEntries(QStringLiteral("/d"));
    ASSERT_TRUE(entries.ok());
    QStringList names;
    for (const DirectoryEntry& entry : *entries)
        names.append(entry.name);
    // Entries come out in the same order as listDirectory's names.
    EXPECT_EQ(names, *fs.listDirectory(QStringLiteral("/d")));
    // The order matches the byte-sorted names: file, folder, link, pipe.
    const FileType expected[] = {FileType::regular, FileType::directory, FileType::symlink, FileType::other};
    ASSERT_EQ(entries->size(), 4u);
    // Each failure prints the entry's name, so a wrong type can be traced to its entry.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ((*entries)[i].type, expected[i]) << names[qsizetype(i)].toStdString();
    // The generic listing through status calls agrees with the one from the folder listing.
    EXPECT_EQ(fs.FileSystem::listDirectoryEntries(QStringLiteral("/d"))->size(), 4u);
    // A missing folder gives the read-side "no such file" code.
    const auto missing = fs.listDirectoryEntries(QStringLiteral("/nope"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, CocoaError::fileReadNoSuchFile);
}

// Errors carry a Cocoa domain and code, and wrap the POSIX errno as the underlying error.
TEST_F(RootedFileSystemTest, ErrorsAreFoundationShaped)
{
    // A failed read of a missing path reports fileReadNoSuchFile.
    const auto missingRead = fs.status(QStringLiteral("/nope"));
    ASSERT_FALSE(missingRead.ok());
    EXPECT_EQ(missingRead.error().domain, ErrorDomain::cocoa);
    EXPECT_EQ(missingRead.error().code, CocoaError::fileReadNoSuchFile);
    EXPECT_EQ(missingRead.error().underlying->domain, ErrorDomain::posix);
    EXPECT_EQ(underlyingErrno(missingRead.error()), ENOENT);

    // Removal is a write, and a missing target gets a different code from the one a read gets.
    const auto missingRemove = fs.removeItem(QStringLiteral("/nope"));
    ASSERT_FALSE(missingRemove.ok());
    EXPECT_EQ(missingRemove.error().code, CocoaError::fileNoSuchFile);

    // Permission errors: a folder only root may enter, read and changed as an ordinary user.
    tree.makeFile(QStringLiteral("/locked/inner/file"), 1);
    // Only the owner may enter "/locked", and the root of the tree must be searchable so the
    // denial happens at "/locked" itself.
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("/locked")).toUtf8().constData(), 0700), 0);
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("/")).toUtf8().constData(), 0755), 0);
    {
        // The checks in this block run with ScopedFsUid in effect and end with its scope.
        test::ScopedFsUid nobody;
        const auto denied = fs.listDirectory(QStringLiteral("/locked"));
        ASSERT_FALSE(denied.ok());
        EXPECT_EQ(denied.error().code, CocoaError::fileReadNoPermission);
        EXPECT_EQ(underlyingErrno(denied.error()), EACCES);

        // Removal reports the write-side permission code.
        const auto removeDenied = fs.removeItem(QStringLiteral("/locked/inner"));
        ASSERT_FALSE(removeDenied.ok());
        EXPECT_EQ(removeDenied.error().code, CocoaError::fileWriteNoPermission);
    }
    // Back outside the block, the file is still there, so the refused removal left "/locked"
    // untouched.
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/locked/inner/file")));
}

// Removal deletes a link itself and never the folder it points at, whether the link is at the top
// or inside a removed folder.
TEST_F(RootedFileSystemTest, RemoveTakesLinksAsLinks)
{
    tree.makeFile(QStringLiteral("/keep/precious"), 100);
    tree.makeFile(QStringLiteral("/victim/file"), 10);
    tree.makeSymlink(QStringLiteral("/victim/link-to-keep"), QStringLiteral("/keep"));
    tree.makeSymlink(QStringLiteral("/top-link"), QStringLiteral("/keep"));

    // "/victim" holds a link to "/keep". Only the link goes with it.
    ASSERT_TRUE(fs.removeItem(QStringLiteral("/victim")).ok());
    ASSERT_TRUE(fs.removeItem(QStringLiteral("/top-link")).ok());
    EXPECT_FALSE(fs.fileExists(QStringLiteral("/victim")));
    // linkStatus does not follow links, so a failure here means the link itself is gone, not just
    // its target.
    EXPECT_FALSE(fs.linkStatus(QStringLiteral("/top-link")).ok());
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/keep/precious")));
    // The root of the tree cannot be removed.
    EXPECT_FALSE(fs.removeItem(QStringLiteral("/")).ok());
}

// A move whose destination exists fails with fileWriteFileExists and changes neither file.
TEST_F(RootedFileSystemTest, MovesNeverReplace)
{
    tree.makeFileWithContents(QStringLiteral("/a"), "first");
    tree.makeFileWithContents(QStringLiteral("/b"), "second");
    const auto refused = fs.moveItem(QStringLiteral("/a"), QStringLiteral("/b"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, CocoaError::fileWriteFileExists);
    // readFile's second argument caps the bytes read; 100 covers every file in this test.
    EXPECT_EQ(*fs.readFile(QStringLiteral("/b"), 100), QByteArray("second"));
    ASSERT_TRUE(fs.moveItem(QStringLiteral("/a"), QStringLiteral("/c")).ok());
    EXPECT_EQ(*fs.readFile(QStringLiteral("/c"), 100), QByteArray("first"));
}

// A name already taken in the Trash gets " 2", " 3" and so on before its extension. A dot-file has
// no extension, so the number goes at the end.
TEST_F(RootedFileSystemTest, TrashPicksAFreeNameAndKeepsWhatIsThere)
{
    // The Trash folder under the tree's home, as a logical path.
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
    // Each file holds its own source path, so the read-back checks that the right item landed
    // under the expected name.
    for (const auto& c : cases) {
        const QString source = QString::fromUtf8(c.source);
        tree.makeFileWithContents(source, c.source);
        // trashItem returns the logical path the item now has.
        const auto moved = fs.trashItem(source, trash);
        ASSERT_TRUE(moved.ok()) << c.source;
        EXPECT_EQ(*moved, trash + QLatin1Char('/') + QString::fromUtf8(c.landsAs));
        EXPECT_EQ(*fs.readFile(*moved, 100), QByteArray(c.source));
        // The source is gone, not copied.
        EXPECT_FALSE(fs.linkStatus(source).ok());
    }
    // A missing item is reported as fileNoSuchFile, like a failed removal.
    const auto missing = fs.trashItem(QStringLiteral("/not/there"), trash);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, CocoaError::fileNoSuchFile);
}

// A file system mounted at or below a folder stays when the folder is removed: everything else
// goes, the mount points and the folders holding them stay, and the failure names each mount. A
// folder's size is what its removal frees: nothing of a mounted file system, and nothing at all
// for a folder that is itself a mount point. Neither removing nor trashing a mount point moves it.
TEST_F(RootedFileSystemTest, RemovalGoesOnPastMountsAndSizesCountWhatItFrees)
{
    // Runs once with fresh tmpfs mounts and once with bind mounts of folders on the tree's own
    // device, so a mount is still found when the device number stays the same.
    for (const auto kind : {ScopedMount::Kind::tmpfs, ScopedMount::Kind::bind}) {
        SCOPED_TRACE(kindName(kind));
        // Sources for the bind mounts. With tmpfs they are never mounted.
        tree.makeFile(QStringLiteral("/Elsewhere/one/kept"), 50000);
        tree.makeFile(QStringLiteral("/Elsewhere/two/kept"), 50000);
        // Names before and after each mount point, so the removal meets them on both sides.
        const QStringList own{QStringLiteral("/Stuff/a"), QStringLiteral("/Stuff/m/b"), QStringLiteral("/Stuff/m/z"),
                              QStringLiteral("/Stuff/n/deep/c"), QStringLiteral("/Stuff/z")};
        for (const QString& path : own)
            tree.makeFile(path, 8192);
        tree.makeDirectory(QStringLiteral("/Stuff/m/mnt"));
        tree.makeDirectory(QStringLiteral("/Stuff/n/deep/mnt"));
        // Each mount has its own source folder, so "kept" under each mount point comes from a
        // different file system.
        ScopedMount first(kind, tree.hostPath(QStringLiteral("/Stuff/m/mnt")), tree.hostPath(QStringLiteral("/Elsewhere/one")));
        ScopedMount second(kind, tree.hostPath(QStringLiteral("/Stuff/n/deep/mnt")),
                           tree.hostPath(QStringLiteral("/Elsewhere/two")));
        // If either mount failed, the folders made for this round are removed and the next kind is
        // tried.
        if (!first.problem().empty() || !second.problem().empty()) {
            std::printf("[ SKIPPED  ] %s below a removed folder: %s\n", kindName(kind),
                        (first.problem() + second.problem()).c_str());
            QDir(tree.hostPath(QStringLiteral("/Stuff"))).removeRecursively();
            continue;
        }
        // A view opened after the mounts, in the namespace that holds them.
        const RootedFileSystem view{tree.rootFolder()};
        // In the bind round these files already show through the mounts. In the tmpfs round they
        // are written onto the empty tmpfs below.
        const QStringList mounted{QStringLiteral("/Stuff/m/mnt/kept"), QStringLiteral("/Stuff/n/deep/mnt/kept")};
        if (kind == ScopedMount::Kind::tmpfs) {
            for (const QString& path : mounted)
                tree.makeFile(path, 50000);
        }
        // ownBytes is the disk space of the five files that removal may free; the mounted files
        // are not part of it.
        qint64 ownBytes = 0;
        for (const QString& path : own)
            ownBytes += tree.allocatedBytes(path);
        ASSERT_GT(ownBytes, 0);
        EXPECT_GT(tree.allocatedBytes(mounted.front()), 0);

        // The mount point itself refuses the Trash as it refuses removal.
        const auto trashed = view.trashItem(QStringLiteral("/Stuff/m/mnt"), tree.logical(QStringLiteral("~/.Trash")));
        ASSERT_FALSE(trashed.ok());
        EXPECT_EQ(trashed.error().code, CocoaError::fileWriteUnknown);
        EXPECT_EQ(trashed.error().description,
                  QStringLiteral("/Stuff/m/mnt: Another file system is mounted at /Stuff/m/mnt; nothing was moved to the Trash."));
        EXPECT_EQ(underlyingErrno(trashed.error()), EBUSY);

        // The cases run in order and each changes what the next finds. "/Stuff/m/mnt" frees
        // nothing. "/Stuff/n" then frees only "deep/c". "/Stuff" then frees the four own files
        // still left, which is ownBytes minus c's bytes.
        const struct {
            const char* path;
            qint64 size; // what the removal frees
            const char* failure;
        } cases[] = {
            {"/Stuff/m/mnt", 0, "/Stuff/m/mnt: Another file system is mounted at /Stuff/m/mnt; nothing on it was removed."},
            {"/Stuff/n", tree.allocatedBytes(QStringLiteral("/Stuff/n/deep/c")),
             "/Stuff/n: Another file system is mounted at /Stuff/n/deep/mnt; nothing on it was removed."},
            {"/Stuff", ownBytes - tree.allocatedBytes(QStringLiteral("/Stuff/n/deep/c")),
             "/Stuff: Other file systems are mounted at /Stuff/m/mnt, /Stuff/n/deep/mnt; nothing on them was removed."},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            const QString path = QString::fromUtf8(c.path);
            // The size is measured before each removal, following the top link.
            EXPECT_EQ(view.allocatedSize(path, true), c.size);
            // Removal goes on past the mounts, deletes what else it can, and still reports a
            // failure naming every mount it left.
            const auto removed = view.removeItem(path);
            ASSERT_FALSE(removed.ok());
            EXPECT_EQ(removed.error().code, CocoaError::fileWriteUnknown);
            EXPECT_EQ(removed.error().description, QString::fromUtf8(c.failure));
            // EBUSY is the underlying error that marks a mount in the way.
            EXPECT_EQ(underlyingErrno(removed.error()), EBUSY);
            // What stayed is the mounts alone, which count nothing.
            EXPECT_EQ(view.allocatedSize(path, true), 0);
        }
        // Each file outside a mount is gone, and each file on a mount is still there.
        for (const QString& path : own)
            EXPECT_FALSE(view.fileExists(path)) << path.toStdString();
        for (const QString& path : mounted)
            EXPECT_TRUE(view.fileExists(path)) << path.toStdString();
        // Only the folders that lead to a mount point stay.
        EXPECT_EQ(*view.listDirectory(QStringLiteral("/Stuff")), QStringList({QStringLiteral("m"), QStringLiteral("n")}));
        EXPECT_EQ(*view.listDirectory(QStringLiteral("/Stuff/m")), QStringList{QStringLiteral("mnt")});
        // In the bind round, the source folder on the host kept its file, so nothing was deleted
        // through the bind mount.
        if (kind == ScopedMount::Kind::bind) {
            EXPECT_TRUE(QFile::exists(tree.hostPath(QStringLiteral("/Elsewhere/one/kept"))));
        }
    }
}

// A move to the Trash would take whatever is mounted below the item along, so an item with a
// mount anywhere below it stays where it is, and the failure names each mount: on the home's
// Trash as on the Trash of the item's own volume, and also where the mount lies inside a folder
// the user may not open.
TEST_F(RootedFileSystemTest, TheTrashRefusesAnItemWithAMountBelowIt)
{
    // Logical path of the home's Trash, used by every item in the first part.
    const QString trash = tree.logical(QStringLiteral("~/.Trash"));
    for (const auto kind : {ScopedMount::Kind::tmpfs, ScopedMount::Kind::bind}) {
        SCOPED_TRACE(kindName(kind));
        // "/Elsewhere" is the source of every bind mount in this round.
        tree.makeFile(QStringLiteral("/Elsewhere/kept"), 4096);
        tree.makeFile(QStringLiteral("/Applications/Gone.app/Contents/Info.plist"), 10);
        tree.makeDirectory(QStringLiteral("/Applications/Gone.app/Contents/Resources/mnt"));
        tree.makeFile(QStringLiteral("/Stuff/a/mnt/x"), 10);
        tree.makeFile(QStringLiteral("/Stuff/b/deep/mnt/x"), 10);
        tree.makeFile(QStringLiteral("/Stuff/plain/file"), 10);
        // Three mounts at different depths: inside an app bundle, one level below "/Stuff/a" and
        // two levels below "/Stuff/b".
        std::vector<std::unique_ptr<ScopedMount>> mounts;
        for (const char* at : {"/Applications/Gone.app/Contents/Resources/mnt", "/Stuff/a/mnt", "/Stuff/b/deep/mnt"})
            mounts.push_back(std::make_unique<ScopedMount>(kind, tree.hostPath(QString::fromUtf8(at)),
                                                           tree.hostPath(QStringLiteral("/Elsewhere"))));
        if (!mounts.front()->problem().empty()) {
            std::printf("[ SKIPPED  ] %s below a trashed folder: %s\n", kindName(kind), mounts.front()->problem().c_str());
            return;
        }
        // Opened after the mounts so it sees them.
        const RootedFileSystem view{tree.rootFolder()};
        // With more than one mount, the message uses "Other file systems" and joins the mount
        // points with ", ".
        const struct {
            const char* path;
            const char* failure;
        } cases[] = {
            {"/Applications/Gone.app", "/Applications/Gone.app: Another file system is mounted at "
                                       "/Applications/Gone.app/Contents/Resources/mnt; nothing was moved to the Trash."},
            {"/Stuff", "/Stuff: Other file systems are mounted at /Stuff/a/mnt, /Stuff/b/deep/mnt; nothing was moved "
                       "to the Trash."},
            {"/Stuff/b", "/Stuff/b: Another file system is mounted at /Stuff/b/deep/mnt; nothing was moved to the Trash."},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            const QString path = QString::fromUtf8(c.path);
            const auto trashed = view.trashItem(path, trash);
            ASSERT_FALSE(trashed.ok());
            EXPECT_EQ(trashed.error().code, CocoaError::fileWriteUnknown);
            EXPECT_EQ(trashed.error().description, QString::fromUtf8(c.failure));
            EXPECT_EQ(underlyingErrno(trashed.error()), EBUSY);
            // Each refused item is still at its path.
            EXPECT_TRUE(view.fileExists(path));
        }
        // Nothing of the app bundle reached the Trash either.
        EXPECT_FALSE(view.fileExists(trash + QStringLiteral("/Gone.app")));
        // A folder beside the mounts still goes.
        const auto plain = view.trashItem(QStringLiteral("/Stuff/plain"), trash);
        ASSERT_TRUE(plain.ok()) << plain.error().description.toStdString();
        EXPECT_TRUE(view.fileExists(*plain + QStringLiteral("/file")));
        // The mounts are dropped first so the mount points are plain folders again and
        // removeRecursively can delete them. The sources under "/Elsewhere" are not reached
        // through a mount.
        mounts.clear();
        ASSERT_TRUE(QDir(tree.hostPath(QStringLiteral("/Stuff"))).removeRecursively());
        ASSERT_TRUE(QDir(tree.hostPath(QStringLiteral("/Applications"))).removeRecursively());
        ASSERT_TRUE(QDir(tree.hostPath(QStringLiteral("~/.Trash"))).removeRecursively());
    }

    // An ordinary user's folder holding a folder only root may open, with a mount inside that.
    tree.makeDirectory(QStringLiteral("/Open/.Trash"));
    // The mount lies in "inner", below "Sealed".
    tree.makeDirectory(QStringLiteral("/Open/Sealed/inner/mnt"));
    ScopedMount hidden(ScopedMount::Kind::tmpfs, tree.hostPath(QStringLiteral("/Open/Sealed/inner/mnt")));
    ASSERT_EQ(hidden.problem(), std::string());
    // The tree's root and "/Open" must be searchable by anyone, so only "inner" is closed.
    for (const char* path : {"/", "/Open"})
        ASSERT_EQ(::chmod(tree.hostPath(QString::fromUtf8(path)).toUtf8().constData(), 0755), 0);
    // The user then owns the item, its parent and the Trash, so only the closed folder and the
    // mount below it could stop the move.
    for (const char* path : {"/Open", "/Open/.Trash", "/Open/Sealed"})
        ASSERT_EQ(::chown(tree.hostPath(QString::fromUtf8(path)).toUtf8().constData(), test::ScopedFsUid::nobody, 0), 0);
    // Only the owner may enter "inner", so the user cannot list it, yet its mount must still be
    // found.
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("/Open/Sealed/inner")).toUtf8().constData(), 0700), 0);
    const RootedFileSystem view{tree.rootFolder()};
    // Starts out as a success so it can be declared outside the block and filled in inside it.
    Result<QString> sealed = QString();
    {
        // The move runs with ScopedFsUid in effect for this block only.
        test::ScopedFsUid user;
        sealed = view.trashItem(QStringLiteral("/Open/Sealed"), QStringLiteral("/Open/.Trash"));
    }
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.error().description, QStringLiteral("/Open/Sealed: Another file system is mounted at "
                                                         "/Open/Sealed/inner/mnt; nothing was moved to the Trash."));
    // The item stays put, and the mount is named even though the user could not read the folder
    // holding it.
    EXPECT_TRUE(view.fileExists(QStringLiteral("/Open/Sealed/inner")));

    // On the Trash of the item's own volume as well.
    if (!mountExternalVolume())
        return;
    // The app is on the external tmpfs and a second tmpfs is mounted inside it.
    tree.makeFile(QStringLiteral("/Volumes/External/Apps/Foo.app/Contents/Info.plist"), 10);
    tree.makeDirectory(QStringLiteral("/Volumes/External/Apps/Foo.app/Contents/Resources/mnt"));
    ScopedMount inner(ScopedMount::Kind::tmpfs,
                      tree.hostPath(QStringLiteral("/Volumes/External/Apps/Foo.app/Contents/Resources/mnt")));
    ASSERT_EQ(inner.problem(), std::string());
    // Opened after both mounts so it sees them.
    const RootedFileSystem withVolume{tree.rootFolder()};
    const auto external = withVolume.trashItem(QStringLiteral("/Volumes/External/Apps/Foo.app"), trash);
    ASSERT_FALSE(external.ok());
    EXPECT_EQ(external.error().description,
              QStringLiteral("/Volumes/External/Apps/Foo.app: Another file system is mounted at "
                             "/Volumes/External/Apps/Foo.app/Contents/Resources/mnt; nothing was moved to the Trash."));
    EXPECT_TRUE(withVolume.fileExists(QStringLiteral("/Volumes/External/Apps/Foo.app/Contents/Info.plist")));
}

// A failure other than a mount does not stop the removal either: the rest goes, and the error is
// the first failure, naming the mount as well.
TEST_F(RootedFileSystemTest, RemovalGoesOnPastWhatItCannotRemove)
{
    // "/Stuff/locked" sorts between "a" and "mnt" and "z", so the removal meets the failure before
    // and after other entries.
    tree.makeFile(QStringLiteral("/Stuff/a"), 4096);
    tree.makeFile(QStringLiteral("/Stuff/locked/inner"), 4096);
    tree.makeFile(QStringLiteral("/Stuff/z"), 4096);
    // 0555 leaves the folder readable but not writable, so its entry "inner" cannot be unlinked by
    // a non-owner.
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("/Stuff/locked")).toUtf8().constData(), 0555), 0);
    tree.makeDirectory(QStringLiteral("/Stuff/mnt"));
    ScopedMount mount(ScopedMount::Kind::tmpfs, tree.hostPath(QStringLiteral("/Stuff/mnt")));
    if (!mount.problem().empty()) {
        std::printf("[ SKIPPED  ] a mount beside a locked folder: %s\n", mount.problem().c_str());
        return;
    }
    // Opened after the mount, in the namespace that holds it.
    const RootedFileSystem view{tree.rootFolder()};
    // Starts out as a success so the result can be filled in inside the block below.
    Result<void> removed = Result<void>();
    // Root of the tree searchable, and "/Stuff" owned by the acting user, so every denial comes
    // from "/Stuff/locked" alone.
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("/")).toUtf8().constData(), 0755), 0);
    ASSERT_EQ(::chown(tree.hostPath(QStringLiteral("/Stuff")).toUtf8().constData(), test::ScopedFsUid::nobody, 0), 0);
    {
        // An ordinary user, who may empty "/Stuff" but not the locked folder in it.
        test::ScopedFsUid user;
        removed = view.removeItem(QStringLiteral("/Stuff"));
    }
    // The code is the permission failure's code, not the mount's. The description begins with the
    // failed path and ends with the mount note.
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code, CocoaError::fileWriteNoPermission);
    EXPECT_TRUE(removed.error().description.startsWith(QStringLiteral("/Stuff/locked/inner: ")))
        << removed.error().description.toStdString();
    EXPECT_TRUE(removed.error().description.endsWith(
        QStringLiteral(" Another file system is mounted at /Stuff/mnt; nothing on it was removed.")))
        << removed.error().description.toStdString();
    // Entries either side of the locked folder are gone, so the removal went on past the failure.
    EXPECT_FALSE(view.fileExists(QStringLiteral("/Stuff/a")));
    EXPECT_FALSE(view.fileExists(QStringLiteral("/Stuff/z")));
    EXPECT_TRUE(view.fileExists(QStringLiteral("/Stuff/locked/inner")));
    // What stays is the folder it could not empty and the mount point.
    EXPECT_EQ(*view.listDirectory(QStringLiteral("/Stuff")), QStringList({QStringLiteral("locked"), QStringLiteral("mnt")}));
}

// An item on another file system than the home's Trash goes to the Trash of its own volume,
// "<mount point>/.Trashes/<uid>", made when missing and never a link; names are never replaced.
TEST_F(RootedFileSystemTest, TrashOfTheItemsOwnVolume)
{
    // The item must sit on a different file system from the home's Trash. Without the tmpfs the
    // test returns.
    if (!mountExternalVolume())
        return;
    const RootedFileSystem view{tree.rootFolder()};
    const QString homeTrash = tree.logical(QStringLiteral("~/.Trash"));
    // The per-user Trash on a volume is named after the effective uid.
    const QString uid = QString::number(::geteuid());
    const QString volumeTrash = QStringLiteral("/Volumes/External/.Trashes/") + uid;
    tree.makeFileWithContents(QStringLiteral("/Volumes/External/Apps/Foo.app/Contents/Info.plist"), "one");
    tree.makeFileWithContents(QStringLiteral("/Volumes/External/Other/Foo.app/Contents/Info.plist"), "two");

    // The home's Trash is passed in, but an item on another volume goes to that volume's own
    // Trash.
    const auto first = view.trashItem(QStringLiteral("/Volumes/External/Apps/Foo.app"), homeTrash);
    ASSERT_TRUE(first.ok()) << first.error().description.toStdString();
    EXPECT_EQ(*first, volumeTrash + QStringLiteral("/Foo.app"));
    EXPECT_EQ(*view.readFile(*first + QStringLiteral("/Contents/Info.plist"), 10), QByteArray("one"));
    const auto second = view.trashItem(QStringLiteral("/Volumes/External/Other/Foo.app"), homeTrash);
    ASSERT_TRUE(second.ok());
    // Name collisions there follow the same " 2" rule as in the home's Trash.
    EXPECT_EQ(*second, volumeTrash + QStringLiteral("/Foo 2.app"));
    // The home's Trash was never needed, so it was not made.
    EXPECT_FALSE(view.fileExists(homeTrash));

    const auto trashes = view.linkStatus(QStringLiteral("/Volumes/External/.Trashes"));
    const auto own = view.linkStatus(volumeTrash);
    ASSERT_TRUE(trashes.ok() && own.ok());
    // ".Trashes" is made sticky and writable and searchable by all, but readable by none; the
    // user's folder inside is private to them.
    EXPECT_EQ(trashes->mode, 01333u);
    EXPECT_EQ(own->mode, 0700u);
    EXPECT_EQ(own->uid, ::geteuid());

    // A Trash folder that is a link, or one others may write in, is refused, and the item stays.
    tree.makeFile(QStringLiteral("/Volumes/External/Third/Foo.app"), 10);
    // A user Trash that others may write in is refused.
    ASSERT_EQ(::chmod(tree.hostPath(volumeTrash).toUtf8().constData(), 0777), 0);
    auto refused = view.trashItem(QStringLiteral("/Volumes/External/Third/Foo.app"), homeTrash);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().description.contains(QStringLiteral("cannot be moved to the Trash of its volume")))
        << refused.error().description.toStdString();
    // Next, the user Trash is swapped for a link to another folder on the same volume.
    QDir(tree.hostPath(volumeTrash)).removeRecursively();
    tree.makeDirectory(QStringLiteral("/Volumes/External/Elsewhere"));
    tree.makeSymlink(volumeTrash, QStringLiteral("/Volumes/External/Elsewhere"));
    refused = view.trashItem(QStringLiteral("/Volumes/External/Third/Foo.app"), homeTrash);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().description.contains(QStringLiteral("cannot be moved to the Trash of its volume")))
        << refused.error().description.toStdString();
    EXPECT_TRUE(view.fileExists(QStringLiteral("/Volumes/External/Third/Foo.app")));
    // The target of the link stayed empty, so nothing was moved through it.
    EXPECT_TRUE(view.listDirectory(QStringLiteral("/Volumes/External/Elsewhere"))->isEmpty());

    // An item on the home's own volume still goes to the home's Trash.
    tree.makeFile(QStringLiteral("/Applications/Bar.app"), 10);
    // An item on the same file system as the home goes to the home's Trash as before.
    EXPECT_EQ(*view.trashItem(QStringLiteral("/Applications/Bar.app"), homeTrash), homeTrash + QStringLiteral("/Bar.app"));
}

// The Trash of a volume is used only where root keeps it: a ".Trashes" that another user owns, or
// that lacks the sticky bit, lets its owner or anyone read or swap what is moved there, so the
// item stays where it is. Only root makes a missing one: an ordinary user's would be theirs.
TEST_F(RootedFileSystemTest, TheTrashOfAVolumeIsOnlyRootsStickyTrashes)
{
    if (!mountExternalVolume())
        return;
    const RootedFileSystem view{tree.rootFolder()};
    const QString homeTrash = tree.logical(QStringLiteral("~/.Trash"));
    const QString trashes = QStringLiteral("/Volumes/External/.Trashes");
    const std::string hostTrashes = tree.hostPath(trashes).toStdString();
    // An ordinary uid for the cases where ".Trashes" has another owner or the mover is not root.
    constexpr uid_t user = 4321;
    // A trashesMode of 0 is the case where ".Trashes" is missing.
    const struct {
        const char* name;
        uid_t trashesOwner; // who owns ".Trashes"; none is made for the missing case
        mode_t trashesMode;
        uid_t actingUser;
        const char* reason;
    } cases[] = {
        {"another user's", user, 01333, 0, "/Volumes/External/.Trashes does not belong to root"},
        {"not sticky", 0, 0333, 0, "/Volumes/External/.Trashes does not have the sticky bit"},
        {"open to all, not sticky", 0, 0777, 0, "/Volumes/External/.Trashes does not have the sticky bit"},
        {"the acting user's own", user, 01333, user, "/Volumes/External/.Trashes does not belong to root"},
        {"missing, for an ordinary user", 0, 0, user, "/Volumes/External/.Trashes is missing, and only root may make it"},
    };
    // Everyone may search the tree and write on the volume, as on a removable disk.
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("/")).toUtf8().constData(), 0755), 0);
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("/Volumes/External")).toUtf8().constData(), 0777), 0);
    // Each case rebuilds ".Trashes" from nothing, so no case inherits the last one's folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QString::fromStdString(hostTrashes)).removeRecursively();
        if (c.trashesMode != 0) {
            ASSERT_EQ(::mkdir(hostTrashes.c_str(), 0700), 0);
            ASSERT_EQ(::chown(hostTrashes.c_str(), c.trashesOwner, 0), 0);
            ASSERT_EQ(::chmod(hostTrashes.c_str(), c.trashesMode), 0);
        }
        const QString item = QStringLiteral("/Volumes/External/Mine/Foo.app");
        tree.makeFileWithContents(item + QStringLiteral("/Contents/Info.plist"), "mine");
        // The acting user owns the folder holding the item, so moving it off is allowed and only
        // ".Trashes" can stop it.
        ASSERT_EQ(::chown(tree.hostPath(QStringLiteral("/Volumes/External/Mine")).toUtf8().constData(), c.actingUser, 0), 0);
        // Starts out as a success so the result can be filled in inside the block below.
        Result<QString> trashed = QString();
        {
            // The move runs as this uid for the block only; for the root cases the uid is 0.
            test::ScopedEffectiveUid acting(c.actingUser);
            trashed = view.trashItem(item, homeTrash);
        }
        // The Trash the message names, e.g. "/Volumes/External/.Trashes/4321" for the ordinary
        // user.
        const QString trash = trashes + QLatin1Char('/') + QString::number(c.actingUser);
        // A move that succeeds records a failure and goes on, so every case still runs.
        if (trashed.ok()) {
            ADD_FAILURE() << "moved to " << trashed->toStdString();
            continue;
        }
        // The description is the item, then the volume Trash in parentheses, then the reason, all
        // in one line.
        EXPECT_EQ(trashed.error().description.toStdString(),
                  (item + QStringLiteral(": cannot be moved to the Trash of its volume (") + trash + QStringLiteral("): ")
                   + QString::fromUtf8(c.reason))
                      .toStdString());
        // The item's contents are still where they were.
        EXPECT_EQ(*view.readFile(item + QStringLiteral("/Contents/Info.plist"), 10), QByteArray("mine"));
        // No per-user folder was made inside a refused ".Trashes".
        EXPECT_FALSE(view.fileExists(trash)) << "a Trash folder was made";
        if (c.trashesMode == 0) {
            EXPECT_FALSE(view.fileExists(trashes)) << "a .Trashes was made";
            // A missing ".Trashes" is a matter of rights: the privileged route may make it.
            EXPECT_EQ(trashed.error().code, CocoaError::fileWriteNoPermission);
        }
    }
}

// Following a link applies only at the top: links found inside a measured folder count as links.
TEST_F(RootedFileSystemTest, AllocatedSizeFollowsOnlyTheTopLink)
{
    tree.makeFile(QStringLiteral("/big/one"), 200000);
    tree.makeFile(QStringLiteral("/big/two"), 5000);
    tree.makeSymlink(QStringLiteral("/big-link"), QStringLiteral("/big"));
    tree.makeSymlink(QStringLiteral("/holder/link"), QStringLiteral("/big"));
    // The expected size of "/big" is the space taken by its two files.
    const qint64 bigSize = tree.allocatedBytes(QStringLiteral("/big/one")) + tree.allocatedBytes(QStringLiteral("/big/two"));

    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/big"), true), bigSize);
    // The caller found a folder by following the link, so the folder is measured...
    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/big-link"), true), bigSize);
    // ...but links below are counted as themselves.
    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/holder"), true), tree.allocatedBytes(QStringLiteral("/holder/link")));
    // With false, the top link is measured as a link.
    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/big-link"), false), tree.allocatedBytes(QStringLiteral("/big-link")));
    // A missing path measures 0 with or without following, rather than failing.
    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/missing"), true), 0);
    EXPECT_EQ(fs.allocatedSize(QStringLiteral("/missing"), false), 0);
}

// The flag and volume queries return results. valueOr(true) turns any failure into true, so these
// expectations also fail when the call fails.
TEST_F(RootedFileSystemTest, VolumeAndFlagQueries)
{
    tree.makeFile(QStringLiteral("/f"), 1);
    EXPECT_EQ(fs.isSystemImmutable(QStringLiteral("/f")).valueOr(true), false);
    EXPECT_EQ(fs.isOnReadOnlyVolume(QStringLiteral("/f")).valueOr(true), false);
    // A missing path is an error, not a false answer.
    EXPECT_FALSE(fs.isSystemImmutable(QStringLiteral("/missing")).ok());
}

// With true, making a folder that already exists succeeds; with false it fails with
// fileWriteFileExists.
TEST_F(RootedFileSystemTest, CreateAndWrite)
{
    ASSERT_TRUE(fs.createDirectory(QStringLiteral("/a/b/c"), true).ok());
    ASSERT_TRUE(fs.createDirectory(QStringLiteral("/a/b/c"), true).ok());
    const auto again = fs.createDirectory(QStringLiteral("/a/b/c"), false);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, CocoaError::fileWriteFileExists);
    ASSERT_TRUE(fs.writeFile(QStringLiteral("/a/b/c/file"), "data").ok());
    // A read limit of 2 returns only the first two bytes.
    EXPECT_EQ(*fs.readFile(QStringLiteral("/a/b/c/file"), 2), QByteArray("da"));
    // Writing never follows a link planted at the destination.
    tree.makeFileWithContents(QStringLiteral("/target"), "untouched");
    tree.makeSymlink(QStringLiteral("/a/planted"), QStringLiteral("/target"));
    // The write must fail, and the file at the link's target must keep its old contents.
    EXPECT_FALSE(fs.writeFile(QStringLiteral("/a/planted"), "overwrite").ok());
    EXPECT_EQ(*fs.readFile(QStringLiteral("/target"), 100), QByteArray("untouched"));
}

// Faults are keyed by operation and logical path. The listing fault here reaches paths below its
// folder, and clearFaults removes them all.
TEST(FaultInjectingFileSystemTest, InjectsErrorsAndForcedAnswers)
{
    MacTree tree;
    tree.makeFile(QStringLiteral("/Library/Caches/x/y"), 10);
    // The file system MacTree provides, used without a fixture.
    auto& fs = *tree.fileSystem();
    // With the last argument true, the fault also covers folders below "/Library/Caches", as the
    // listing of "x" shows.
    fs.failOperation(FaultInjectingFileSystem::Operation::listDirectory, QStringLiteral("/Library/Caches"), EACCES, true);
    // EPERM from removal maps to fileWriteNoPermission.
    fs.failOperation(FaultInjectingFileSystem::Operation::removeItem, QStringLiteral("/Library/Caches/x"), EPERM);
    // Only "x" is marked. Its child "y" is not, as the check below shows.
    fs.markImmutable(QStringLiteral("/Library/Caches/x"));

    // The injected EACCES appears as the read permission code.
    const auto listed = fs.listDirectory(QStringLiteral("/Library/Caches/x"));
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().code, CocoaError::fileReadNoPermission);
    // A folder above the faulted path still lists.
    EXPECT_TRUE(fs.listDirectory(QStringLiteral("/Library")).ok());
    // The listing fault also stops listDirectoryEntries.
    EXPECT_FALSE(fs.listDirectoryEntries(QStringLiteral("/Library/Caches/x")).ok());

    const auto removed = fs.removeItem(QStringLiteral("/Library/Caches/x"));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code, CocoaError::fileWriteNoPermission);
    // The injected removal failure left the item and its contents in place.
    EXPECT_TRUE(fs.fileExists(QStringLiteral("/Library/Caches/x/y")));

    EXPECT_TRUE(*fs.isSystemImmutable(QStringLiteral("/Library/Caches/x")));
    EXPECT_FALSE(*fs.isSystemImmutable(QStringLiteral("/Library/Caches/x/y")));
    // After clearFaults the earlier listing works again.
    fs.clearFaults();
    EXPECT_TRUE(fs.listDirectory(QStringLiteral("/Library/Caches/x")).ok());
}

} // namespace
} // namespace sw
