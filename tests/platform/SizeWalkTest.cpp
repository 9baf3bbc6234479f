#include "platform/SizeWalk.h"

#include "platform/Concurrency.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const std::string& what)
{
    const int error = errno;
    throw std::runtime_error(what + ": " + std::strerror(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

FileDescriptor openFolder(const std::string& path, int flags = O_RDONLY)
{
    const int fd = ::open(path.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail("open " + path);
    return FileDescriptor(fd);
}

void makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0 || ::chmod(path.c_str(), 0755) != 0)
        fail("mkdir " + path);
}

void writeFile(const std::string& path, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("create " + path);
    const std::string data(size, 'x');
    const bool written = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!written)
        fail("write " + path);
}

void makeSymlink(const std::string& target, const std::string& path)
{
    if (::symlink(target.c_str(), path.c_str()) != 0)
        fail("symlink " + path);
}

// The expectation, found independently of the walk: readdir and lstat on full paths, recursing
// into every folder except those in `skipped` (their content is not counted either).
qint64 expectedBelow(const std::string& folder, const std::set<std::string>& skipped = {})
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        fail("opendir " + folder);
    qint64 sum = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            ::closedir(dir);
            fail("lstat " + path);
        }
        if (!S_ISDIR(st.st_mode))
            sum += static_cast<qint64>(st.st_blocks) * 512;
        else if (!skipped.count(path))
            sum += expectedBelow(path, skipped);
    }
    ::closedir(dir);
    return sum;
}

// A tree of `breadth` subfolders per folder, `depth` levels below `root`, `filesPerFolder` files
// in each folder (root included) of sizes that vary from 0 to a few tens of KiB.
void buildTree(const std::string& root, int breadth, int depth, int filesPerFolder)
{
    static unsigned counter = 0;
    for (int i = 0; i < filesPerFolder; ++i) {
        const unsigned n = ++counter;
        const std::size_t size = n % 7 == 0 ? 0 : (n * 7919u) % 40000u;
        writeFile(root + (i % 5 == 4 ? "/.file" : "/file") + std::to_string(i), size);
    }
    if (depth == 0)
        return;
    for (int i = 0; i < breadth; ++i) {
        const std::string sub = root + "/sub" + std::to_string(i);
        makeFolder(sub);
        buildTree(sub, breadth, depth - 1, filesPerFolder);
    }
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

class SizeWalkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    // A new empty folder inside the test's temporary folder.
    std::string newFolder(const std::string& name)
    {
        const std::string path = m_temp.path().toStdString() + "/" + name;
        makeFolder(path);
        return path;
    }

    QTemporaryDir m_temp;
};

struct TreeCase {
    const char* name;
    // Fills `root`; `outside` is a folder next to it that the walk must never reach.
    std::function<void(const std::string& root, const std::string& outside)> build;
    // Nothing below root takes space (else something does: keeps the expectation honest).
    bool measuresZero;
};

TEST_F(SizeWalkTest, SmallTreesMeasureEveryEntryThatIsNotAFolder)
{
    const std::vector<TreeCase> cases = {
        {"empty folder", [](const std::string&, const std::string&) {}, true},
        {"only empty folders, nested",
         [](const std::string& root, const std::string&) {
             makeFolder(root + "/a");
             makeFolder(root + "/a/b");
             makeFolder(root + "/a/b/c");
             makeFolder(root + "/.hidden");
         },
         true},
        {"files at several depths, hidden files and folders, dot-like names",
         [](const std::string& root, const std::string&) {
             writeFile(root + "/top.txt", 10);
             writeFile(root + "/empty", 0);
             writeFile(root + "/.hidden", 5000);
             writeFile(root + "/...", 3000);
             writeFile(root + "/..x", 70000);
             makeFolder(root + "/.config");
             writeFile(root + "/.config/settings", 9000);
             makeFolder(root + "/a");
             makeFolder(root + "/a/b");
             writeFile(root + "/a/b/deep.bin", 130000);
             writeFile(root + "/a/b/.deep", 1);
         },
         false},
        {"links count as themselves, never as what they point to",
         [](const std::string& root, const std::string& outside) {
             makeFolder(outside + "/big");
             writeFile(outside + "/big/payload", 512 * 1024);
             writeFile(outside + "/file", 256 * 1024);
             makeSymlink(outside + "/big", root + "/to_folder");
             makeSymlink(outside + "/file", root + "/to_file");
             makeSymlink("nowhere/at/all", root + "/dangling");
             // A long target does not fit in the inode: the link takes a block of its own.
             makeSymlink(std::string(200, 'n'), root + "/long_dangling");
             makeSymlink(".", root + "/loop");
             writeFile(root + "/plain", 100);
         },
         false},
        {"special files are measured without being opened",
         [](const std::string& root, const std::string&) {
             if (::mkfifo((root + "/pipe").c_str(), 0600) != 0)
                 fail("mkfifo");
             writeFile(root + "/after_pipe", 20000);
         },
         false},
    };

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TreeCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string root = newFolder("case" + std::to_string(i));
        const std::string outside = newFolder("outside" + std::to_string(i));
        c.build(root, outside);
        const FileDescriptor fd = openFolder(root);

        const qint64 expected = expectedBelow(root);
        EXPECT_EQ(sw::allocatedSizeBelow(fd.get()), expected);
        if (c.measuresZero)
            EXPECT_EQ(expected, 0);
        else
            EXPECT_GT(expected, 0);
    }
}

TEST_F(SizeWalkTest, MeasuresTheFolderBehindTheDescriptorAndLeavesTheDescriptorAlone)
{
    const std::string root = newFolder("tree");
    buildTree(root, 3, 2, 4);
    const qint64 expected = expectedBelow(root);

    struct DescriptorCase {
        const char* name;
        int flags;
        bool readToEnd; // the caller has already read the folder through the descriptor
    };
    const DescriptorCase cases[] = {
        {"fresh descriptor", O_RDONLY, false},
        {"descriptor already read to its end", O_RDONLY, true},
        {"path-only descriptor", O_PATH, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileDescriptor fd = openFolder(root, c.flags);
        if (c.readToEnd) {
            char buffer[4096];
            while (::syscall(SYS_getdents64, fd.get(), buffer, sizeof buffer) > 0) {
            }
        }
        EXPECT_EQ(sw::allocatedSizeBelow(fd.get()), expected);
        EXPECT_EQ(sw::allocatedSizeBelow(fd.get()), expected) << "second walk through the same descriptor";
        EXPECT_NE(::fcntl(fd.get(), F_GETFD), -1) << "the walk closed the borrowed descriptor";
    }
}

TEST_F(SizeWalkTest, DescriptorsOfNoReadableFolderMeasureZero)
{
    const std::string root = newFolder("tree");
    writeFile(root + "/file", 50000);
    const int fileFd = ::open((root + "/file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fileFd, 0);
    const FileDescriptor file(fileFd);

    EXPECT_EQ(sw::allocatedSizeBelow(file.get()), 0);
    EXPECT_EQ(sw::allocatedSizeBelow(-1), 0);
}

TEST_F(SizeWalkTest, BigTreeIsSharedAmongHelperThreadsAndSumsLikeOneThread)
{
    const std::string root = newFolder("tree");
    buildTree(root, 6, 3, 15); // 259 folders, about 3900 files
    const qint64 expected = expectedBelow(root);
    const FileDescriptor fd = openFolder(root);

    const sw::SizeWalkReport single = sw::allocatedSizeWalk(fd.get(), {.maxHelperThreads = 0});
    EXPECT_EQ(single.allocatedBytes, expected);
    EXPECT_EQ(single.helperThreads, 0);
    EXPECT_EQ(single.foldersRead, 259);
    EXPECT_EQ(single.entriesDenied, 0);

    const sw::SizeWalkReport shared = sw::allocatedSizeWalk(fd.get());
    EXPECT_EQ(shared.allocatedBytes, expected);
    EXPECT_EQ(shared.foldersRead, 259);
    if (usableCores() > 1) {
        EXPECT_GT(shared.helperThreads, 0) << "the tree is meant to be big enough for helpers";
    } else {
        EXPECT_EQ(shared.helperThreads, 0);
    }

    const sw::SizeWalkReport capped = sw::allocatedSizeWalk(fd.get(), {.maxHelperThreads = 1});
    EXPECT_EQ(capped.allocatedBytes, expected);
    EXPECT_LE(capped.helperThreads, 1);
}

TEST_F(SizeWalkTest, SmallTreeStartsNoThread)
{
    const std::string root = newFolder("tree");
    buildTree(root, 2, 3, 3); // 15 folders
    const FileDescriptor fd = openFolder(root);

    const sw::SizeWalkReport report = sw::allocatedSizeWalk(fd.get());
    EXPECT_EQ(report.allocatedBytes, expectedBelow(root));
    EXPECT_EQ(report.helperThreads, 0);
}

// Runs the walk in a child process whose file-system identity is an unprivileged user (so
// permission bits apply even when the tests run as root, on helper threads too) and returns what
// the walk reported; fails the test when the child cannot drop its privileges.
struct ChildWalk {
    qint64 allocatedBytes = -1;
    int helperThreads = -1;
    qint64 entriesDenied = -1;
    int error = 0; // errno of the failed step in the child, 0 on success
};

ChildWalk walkAsUnprivilegedUser(const std::string& root)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        fail("pipe");
    const pid_t child = ::fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        ::close(pipeFds[0]);
        ChildWalk result;
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            result.error = errno;
        } else if (::geteuid() == 0
                   && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            result.error = errno;
        } else {
            const sw::SizeWalkReport report = sw::allocatedSizeWalk(fd);
            result.allocatedBytes = report.allocatedBytes;
            result.helperThreads = report.helperThreads;
            result.entriesDenied = report.entriesDenied;
        }
        const bool sent = ::write(pipeFds[1], &result, sizeof result) == sizeof result;
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    ChildWalk result;
    result.error = -1;
    const ssize_t got = ::read(pipeFds[0], &result, sizeof result);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != sizeof result || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child walk did not report");
    return result;
}

TEST_F(SizeWalkTest, FoldersThatCannotBeReadCountZeroAndTheRestCounts)
{
    const std::string root = newFolder("tree");
    buildTree(root, 5, 3, 6); // 156 folders
    // Entries that are unreadable in different ways, each hiding a subtree of its own.
    const std::string noAccess = root + "/sub0/sub1";      // cannot be opened at all
    const std::string searchOnly = root + "/sub2";         // names cannot be listed
    const std::string listOnly = root + "/sub3/sub0/sub2"; // listed, but nothing inside reachable
    writeFile(root + "/sub1/locked_file", 90000);          // unreadable content, but measurable
    writeFile(listOnly + "/inside", 60000);
    ASSERT_EQ(::chmod((root + "/sub1/locked_file").c_str(), 0000), 0);

    const qint64 everything = expectedBelow(root);
    const qint64 expected = expectedBelow(root, {noAccess, searchOnly, listOnly});
    ASSERT_LT(expected, everything);

    ASSERT_EQ(::chmod(noAccess.c_str(), 0000), 0);
    ASSERT_EQ(::chmod(searchOnly.c_str(), 0311), 0);
    ASSERT_EQ(::chmod(listOnly.c_str(), 0644), 0);
    const ChildWalk walk = walkAsUnprivilegedUser(root);
    // Let the temporary folder be removed again.
    ::chmod(noAccess.c_str(), 0755);
    ::chmod(searchOnly.c_str(), 0755);
    ::chmod(listOnly.c_str(), 0755);

    ASSERT_EQ(walk.error, 0) << std::strerror(walk.error);
    EXPECT_EQ(walk.allocatedBytes, expected);
    if (usableCores() > 1) {
        EXPECT_GT(walk.helperThreads, 0) << "the errors are meant to reach helper threads too";
    }
    // Each refusal is told: the folder that cannot be opened, the one whose names cannot be read,
    // and the entries of the one that is listed but closed to a search (its file and folders).
    EXPECT_GE(walk.entriesDenied, 3 + 5);

    // The same tree with everything open was read whole, by whatever thread.
    const ChildWalk open = walkAsUnprivilegedUser(root);
    ASSERT_EQ(open.error, 0) << std::strerror(open.error);
    EXPECT_EQ(open.allocatedBytes, everything);
    EXPECT_EQ(open.entriesDenied, 0);
}

// A walk that finds background work being cancelled lets the folders still waiting go unread, so
// that the program can end without waiting for a walk of a large tree.
TEST_F(SizeWalkTest, AWalkEndsEarlyWhenBackgroundWorkIsCancelled)
{
    const std::string root = newFolder("tree");
    buildTree(root, 6, 3, 2); // 259 folders
    const FileDescriptor fd = openFolder(root);
    std::atomic<qint64> foldersRead{-1};
    std::atomic<bool> cancelled{false};
    sw::startWorkItem(sw::WorkPriority::userInitiated, [&] {
        while (!sw::workItemsCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const sw::SizeWalkReport report = sw::allocatedSizeWalk(fd.get());
        foldersRead = report.foldersRead;
        cancelled = report.cancelled;
    });
    sw::cancelWorkItemsAndWait();
    EXPECT_TRUE(cancelled.load());
    EXPECT_LT(foldersRead.load(), 259);
    EXPECT_FALSE(sw::workItemsCancelled());

    // Afterwards walks read everything again.
    const sw::SizeWalkReport after = sw::allocatedSizeWalk(fd.get());
    EXPECT_EQ(after.foldersRead, 259);
    EXPECT_FALSE(after.cancelled);
}

TEST_F(SizeWalkTest, ConcurrentWalksFromManyThreadsAllGetTheFullSum)
{
    const std::string root = newFolder("tree");
    buildTree(root, 5, 3, 12);
    const qint64 expected = expectedBelow(root);
    const std::string subtree = root + "/sub4";
    const qint64 expectedSubtree = expectedBelow(subtree);
    const FileDescriptor rootFd = openFolder(root);
    const FileDescriptor subtreeFd = openFolder(subtree);

    constexpr int kThreads = 16;
    constexpr int kWalksPerThread = 3;
    std::latch start(kThreads);
    std::vector<qint64> sums(kThreads * kWalksPerThread, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Every thread walks through the same descriptors.
            const int fd = t % 4 == 3 ? subtreeFd.get() : rootFd.get();
            start.arrive_and_wait();
            for (int w = 0; w < kWalksPerThread; ++w)
                sums[t * kWalksPerThread + w] = sw::allocatedSizeBelow(fd);
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        for (int w = 0; w < kWalksPerThread; ++w) {
            EXPECT_EQ(sums[t * kWalksPerThread + w], t % 4 == 3 ? expectedSubtree : expected)
                << "thread " << t << ", walk " << w;
        }
    }
}

// Lowers the limit on open descriptors to a few above those open now, for one scope.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare)
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            fail("getrlimit");
        int highest = 0;
        DIR* dir = ::opendir("/proc/self/fd");
        if (!dir)
            fail("opendir /proc/self/fd");
        while (const dirent* entry = ::readdir(dir))
            highest = std::max(highest, std::atoi(entry->d_name));
        ::closedir(dir);
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            fail("setrlimit");
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

TEST_F(SizeWalkTest, WideAndDeepFoldersAreWalkedWithFewOpenDescriptors)
{
    const std::string root = newFolder("tree");
    // Thousands of subfolders side by side, each with a nested one...
    for (int i = 0; i < 3000; ++i) {
        const std::string sub = root + "/wide" + std::to_string(i);
        makeFolder(sub);
        writeFile(sub + "/file", 1 + i % 9000);
        makeFolder(sub + "/inner");
        writeFile(sub + "/inner/file", 100);
    }
    // ...and a chain of folders twenty deep.
    std::string deep = root;
    for (int i = 0; i < 20; ++i) {
        deep += "/deep";
        makeFolder(deep);
        writeFile(deep + "/file", 5000);
    }
    const qint64 expected = expectedBelow(root);
    const FileDescriptor fd = openFolder(root);

    qint64 sum = -1;
    {
        const DescriptorLimit limit(64);
        sum = sw::allocatedSizeBelow(fd.get());
    }
    EXPECT_EQ(sum, expected);
}

} // namespace
