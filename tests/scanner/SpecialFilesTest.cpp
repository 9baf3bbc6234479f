#include "scan/FileSystemScanner.h"

#include "platform/Paths.h"
#include "support/RulesFixture.h"

#include <QByteArray>
#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace sw {
namespace {

// Runs `work` on a thread of its own and waits for it at most `limit`. A scan that never ends
// would hang the whole test program, so a timeout reports the failure and ends the process; the
// stuck thread is left behind.
void finishesWithin(std::chrono::seconds limit, const char* what, std::function<void()> work)
{
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)] {
        work();
        std::lock_guard guard(shared->lock);
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->lock);
    if (!shared->done.wait_for(lock, limit, [&] { return shared->finished; })) {
        std::fprintf(stderr, "FAILED: %s did not end within %lld s; a read is blocked\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        ::_exit(1);
    }
}

enum class SpecialKind { fifo, socket, device };

const char* kindName(SpecialKind kind)
{
    switch (kind) {
    case SpecialKind::fifo:
        return "named pipe";
    case SpecialKind::socket:
        return "socket";
    case SpecialKind::device:
        return "device node";
    }
    return "?";
}

// Makes a special file at the real path `hostPath` (its folder exists). Empty on success, else
// why it could not be made.
std::string makeSpecialFile(SpecialKind kind, const QString& hostPath, std::vector<int>& openSockets)
{
    const QByteArray path = hostPath.toUtf8();
    switch (kind) {
    case SpecialKind::fifo:
        if (::mkfifo(path.constData(), 0644) != 0)
            return std::string("mkfifo: ") + std::strerror(errno);
        return {};
    case SpecialKind::device:
        // The null device: harmless even if something did read it.
        if (::mknod(path.constData(), S_IFCHR | 0644, makedev(1, 3)) != 0)
            return std::string("mknod: ") + std::strerror(errno);
        return {};
    case SpecialKind::socket: {
        // Socket addresses are short: bind through the folder's descriptor.
        const QByteArray folder = path.left(path.lastIndexOf('/'));
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        const int folderFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folderFd, name.constData());
        const bool bound = folderFd >= 0 && socketFd >= 0
                           && ::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                           && ::listen(socketFd, 1) == 0;
        const int err = errno;
        if (folderFd >= 0)
            ::close(folderFd);
        if (!bound) {
            if (socketFd >= 0)
                ::close(socketFd);
            return std::string("bind: ") + std::strerror(err);
        }
        openSockets.push_back(socketFd);
        return {};
    }
    }
    return "unknown kind";
}

// Every path below `rows`, the rows' own included.
void collectPaths(const std::vector<CategoryItem>& rows, QStringList& paths)
{
    for (const CategoryItem& row : rows) {
        paths.append(row.pathDescription);
        if (row.children)
            collectPaths(*row.children, paths);
    }
}

QStringList allPaths(const std::vector<CategoryItem>& rows)
{
    QStringList paths;
    collectPaths(rows, paths);
    return paths;
}

class SpecialFilesTest : public test::RulesTest {
protected:
    std::vector<int> sockets;

    void TearDown() override
    {
        for (int fd : sockets)
            ::close(fd);
    }

    QString home(const char* path) const { return tree.logical(QString::fromUtf8(path)); }

    // The tree's services again, with indexes and caches that know nothing yet.
    void restartContext()
    {
        scope.reset();
        SetUp();
    }

    // An installed application with a cache of its own, and an orphaned container: what every
    // scan must still report whatever else it meets.
    void makeOrdinaryTree() const
    {
        installApplication(QStringLiteral("/Applications/Notebook.app"), QStringLiteral("com.example.Notebook"));
        tree.makeFile(QStringLiteral("~/Library/Caches/com.example.Notebook/cache.db"), 4096);
        makeContainer(QStringLiteral("com.gone.Tool"), QStringLiteral("com.gone.Tool"));
        tree.makeFile(QStringLiteral("~/Library/Containers/com.gone.Tool/Data/file"), 4096);
    }
};

// A named pipe, a socket or a device node named like a file the scans read: every scan and
// listing ends and still reports everything else.
TEST_F(SpecialFilesTest, EveryScanEndsAndReportsTheRest)
{
    struct Place {
        const char* path;
        const char* description;
    };
    const Place places[] = {
        {"~/Library/LaunchAgents/x.plist", "a launch agent"},
        {"~/Library/Containers/Odd/.com.apple.containermanagerd.metadata.plist", "a container's metadata"},
        {"~/Applications/Odd.app/Contents/Info.plist", "an application's Info.plist"},
        {"~/Downloads/Odd.app/Contents/Info.plist", "a bundle's Info.plist below the home"},
        {"~/Applications/Odd.app/Contents/MacOS/Odd", "an application's executable"},
    };
    for (const SpecialKind kind : {SpecialKind::fifo, SpecialKind::socket, SpecialKind::device}) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(kindName(kind)) + " as " + place.description);
            TearDown();
            sockets.clear();
            const QString logical = home(place.path);
            // A fresh tree and fresh indexes for each case.
            QDir(tree.hostPath(home("~"))).removeRecursively();
            QDir(tree.hostPath(QStringLiteral("/Applications"))).removeRecursively();
            restartContext();
            makeOrdinaryTree();
            const qsizetype bundleEnd = logical.indexOf(QStringLiteral(".app/"));
            if (bundleEnd >= 0) {
                tree.makeBundle(logical.left(bundleEnd + 4),
                                {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.Odd")}});
                ::unlink(tree.hostPath(logical).toUtf8().constData());
            }
            tree.makeDirectory(deletingLastPathComponent(logical));
            const std::string failed = makeSpecialFile(kind, tree.hostPath(logical), sockets);
            if (!failed.empty()) {
                ASSERT_EQ(kind, SpecialKind::device) << failed;
                std::printf("[ SKIPPED  ] %s at %s: this process may not make one (%s)\n", kindName(kind),
                            place.path, failed.c_str());
                continue;
            }

            // The read itself is refused at once, as an unreadable file.
            std::optional<Result<QByteArray>> refused;
            finishesWithin(std::chrono::seconds(120), "reading the file",
                           [&] { refused = tree.fileSystem()->readFile(logical, 1024); });
            const Result<QByteArray>& read = *refused;
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().code, CocoaError::fileReadUnknown);
            EXPECT_TRUE(read.error().description.contains(QStringLiteral("not a regular file")))
                << read.error().description.toStdString();

            CategoryScanResult quick;
            finishesWithin(std::chrono::seconds(120), "the quick list",
                           [&] { quick = FileSystemScanner::installedApplicationItems(); });
            EXPECT_TRUE(allPaths(quick.categories).contains(QStringLiteral("/Applications/Notebook.app")));

            CategoryScanResult refreshed;
            finishesWithin(std::chrono::seconds(120), "the Uninstall Apps refresh",
                           [&] { refreshed = FileSystemScanner::refreshUninstallItems(quick.categories); });
            EXPECT_TRUE(allPaths(refreshed.categories).contains(home("~/Library/Caches/com.example.Notebook")));

            CategoryScanResult safe;
            finishesWithin(std::chrono::seconds(120), "the Safe Cleanup scan",
                           [&] { safe = FileSystemScanner::scanCategories(ScanMode::safeCleanup); });
            const QStringList safePaths = allPaths(safe.categories);
            EXPECT_TRUE(safePaths.contains(QStringLiteral("~/Library/Containers/com.gone.Tool"))
                        || safePaths.contains(home("~/Library/Containers/com.gone.Tool")))
                << safePaths.join(QLatin1Char('\n')).toStdString();
            // A refused file is an unreadable one, not a permission problem.
            EXPECT_FALSE(safe.containerAccessDenied);
            EXPECT_FALSE(refreshed.containerAccessDenied);
        }
    }
}

} // namespace
} // namespace sw
