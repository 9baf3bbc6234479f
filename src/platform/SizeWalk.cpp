#include "platform/SizeWalk.h"

#include "platform/Concurrency.h"
#include "platform/PlatformError.h"
#include "base/VolumeIdentity.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sw {

namespace {

// getdents64 fills this much per call; 64 KiB holds about two thousand short names.
constexpr std::size_t kDirentBufferBytes = 64 * 1024;
// The walk asks for helper threads only after the calling thread has read this many folders
// and still finds folders waiting, so small folders never pay for starting a thread.
constexpr qint64 kFoldersBeforeHelpers = 32;
// When the allowance granted fewer helpers than wanted, ask again after this many more folders.
constexpr qint64 kFoldersBetweenHelperRequests = 256;

constexpr qint64 kMaxBytes = std::numeric_limits<qint64>::max();

// Both operands are >= 0.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum;
    return __builtin_add_overflow(a, b, &sum) ? kMaxBytes : sum;
}

inline qint64 blocksToBytes(blkcnt_t blocks)
{
    if (blocks <= 0)
        return 0;
    if (blocks > kMaxBytes / 512)
        return kMaxBytes;
    return static_cast<qint64>(blocks) * 512;
}

inline bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A folder that has been read and still has subfolders waiting to be opened. It keeps its
// descriptor open (subfolders are opened relative to it) and holds their names until the last
// of them has been opened.
struct OpenFolder {
    int fd = -1;
    bool ownsFd = true;
    std::atomic<std::uint32_t> waitingChildren{0};
    std::vector<char> names; // NUL-terminated names, one after the other
};

// A subfolder waiting in the stack: its name inside its parent.
struct WaitingFolder {
    OpenFolder* parent;
    std::uint32_t nameOffset;
};

// Drops one waiting child's hold on `folder`; the last one closes it.
void releaseChildHold(OpenFolder* folder)
{
    if (folder->waitingChildren.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (folder->ownsFd)
            ::close(folder->fd);
        delete folder;
    }
}

int openSubfolder(int parentFd, const char* name)
{
    int fd;
    do
        fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The state of one thread taking part in a walk.
struct Walker {
    Walker() : buffer(new char[kDirentBufferBytes]) {}
    std::unique_ptr<char[]> buffer;
    std::vector<WaitingFolder> found; // subfolders of the folder being read
    qint64 bytes = 0;
    qint64 folders = 0;
    qint64 denied = 0;
};

class Walk {
public:
    explicit Walk(int maxHelpers) : m_maxHelpers(maxHelpers) {}

    SizeWalkReport run(int dirFd)
    {
        // The top folder goes through the same path as every other folder: "." opened relative
        // to dirFd. That gives the walk a descriptor of its own to read, whatever dirFd is.
        // Folders of other file systems mounted below the top one are not entered.
        m_volume = volumeIdentity(dirFd);
        auto* top = new OpenFolder;
        top->fd = dirFd;
        top->ownsFd = false;
        top->names = {'.', '\0'};
        top->waitingChildren.store(1, std::memory_order_relaxed);
        m_stack.push_back({top, 0});
        m_inFlight = 1;

        Walker caller;
        work(caller, true);

        for (auto& helper : m_threads)
            helper.join();
        ThreadAllowance::giveBack(static_cast<int>(m_threads.size()));

        SizeWalkReport report;
        report.allocatedBytes = saturatingAdd(caller.bytes, m_helperBytes);
        report.foldersRead = caller.folders + m_helperFolders;
        report.entriesDenied = caller.denied + m_helperDenied;
        report.helperThreads = static_cast<int>(m_threads.size());
        report.cancelled = m_cancelled.load(std::memory_order_relaxed);
        return report;
    }

private:
    void work(Walker& walker, bool isCaller) noexcept
    {
        WaitingFolder next;
        {
            std::unique_lock lock(m_mutex);
            if (!takeWork(lock, next))
                return;
        }
        for (;;) {
            readFolder(next, walker);
            bool moreWaiting;
            {
                std::unique_lock lock(m_mutex);
                m_stack.insert(m_stack.end(), walker.found.begin(), walker.found.end());
                m_inFlight += walker.found.size();
                --m_inFlight;
                if (!takeWork(lock, next))
                    return;
                moreWaiting = !m_stack.empty();
            }
            if (isCaller && moreWaiting)
                considerHelpers(walker.folders);
        }
    }

    // Pops the most recently queued folder, sleeping while the stack is empty but other threads
    // are still reading (they may queue more). Returns false once the walk is complete.
    bool takeWork(std::unique_lock<std::mutex>& lock, WaitingFolder& out)
    {
        while (m_stack.empty()) {
            if (m_inFlight == 0) {
                if (m_idle > 0)
                    m_wake.notify_all();
                return false;
            }
            ++m_idle;
            m_wake.wait(lock);
            --m_idle;
        }
        out = m_stack.back();
        m_stack.pop_back();
        if (m_idle > 0 && !m_stack.empty())
            m_wake.notify_one();
        return true;
    }

    // Opens the folder, adds the allocation of every entry that is not a folder to the walker's
    // sum and collects its subfolders in walker.found. Once background work is cancelled, the
    // folders still waiting are let go unread.
    void readFolder(const WaitingFolder& item, Walker& walker)
    {
        walker.found.clear();
        if (workItemsCancelled()) {
            m_cancelled.store(true, std::memory_order_relaxed);
            releaseChildHold(item.parent);
            return;
        }
        const int fd = openSubfolder(item.parent->fd, item.parent->names.data() + item.nameOffset);
        const int openError = errno;
        releaseChildHold(item.parent);
        if (fd < 0) {
            if (isPermissionErrno(openError))
                ++walker.denied;
            return;
        }
        if (!onWalkedVolume(fd)) {
            ::close(fd);
            return;
        }
        ++walker.folders;

        OpenFolder* self = nullptr;
        char* const buffer = walker.buffer.get();
        for (;;) {
            const long filled = ::syscall(SYS_getdents64, fd, buffer, kDirentBufferBytes);
            if (filled <= 0) {
                if (filled < 0 && errno == EINTR)
                    continue;
                if (filled < 0 && isPermissionErrno(errno))
                    ++walker.denied;
                break;
            }
            for (long pos = 0; pos < filled;) {
                // Fields are read by offset: a record is shorter than struct dirent64.
                unsigned short recordLength;
                std::memcpy(&recordLength, buffer + pos + offsetof(struct dirent64, d_reclen),
                            sizeof recordLength);
                const unsigned char type =
                    static_cast<unsigned char>(buffer[pos + offsetof(struct dirent64, d_type)]);
                const char* name = buffer + pos + offsetof(struct dirent64, d_name);
                if (recordLength == 0)
                    break;
                pos += recordLength;
                if (isDotOrDotDot(name))
                    continue;
                if (type != DT_DIR) {
                    struct stat st;
                    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        if (isPermissionErrno(errno))
                            ++walker.denied;
                        continue;
                    }
                    if (!S_ISDIR(st.st_mode)) {
                        walker.bytes = saturatingAdd(walker.bytes, blocksToBytes(st.st_blocks));
                        continue;
                    }
                }
                if (!self) {
                    self = new OpenFolder;
                    self->fd = fd;
                }
                const std::size_t length = std::strlen(name) + 1;
                walker.found.push_back({self, static_cast<std::uint32_t>(self->names.size())});
                self->names.insert(self->names.end(), name, name + length);
            }
        }
        if (!self) {
            ::close(fd);
            return;
        }
        self->waitingChildren.store(static_cast<std::uint32_t>(walker.found.size()),
                                    std::memory_order_relaxed);
    }

    // Whether the open folder `fd` lies on the file system of the top folder. A folder whose
    // file system cannot be told is not entered either.
    bool onWalkedVolume(int fd) const
    {
        if (!m_volume)
            return true;
        const std::optional<VolumeIdentity> identity = volumeIdentity(fd);
        return identity && identity->sameAs(*m_volume);
    }

    // Called by the calling thread between folders while others wait in the stack: once the walk
    // has shown it is big, adds helper threads as far as the allowance permits.
    void considerHelpers(qint64 foldersByCaller)
    {
        if (foldersByCaller < m_nextHelperRequest)
            return;
        m_nextHelperRequest = foldersByCaller + kFoldersBetweenHelperRequests;
        if (m_maxHelpers < 0)
            // One helper per core the process may run on: with the caller that is one thread more
            // than cores, so a thread waiting on a folder read does not leave a core idle.
            m_maxHelpers = usableCores();
        const int wanted = m_maxHelpers - static_cast<int>(m_threads.size());
        if (wanted <= 0)
            return;
        const int granted = ThreadAllowance::tryTake(wanted);
        if (granted <= 0)
            return;
        if (m_threads.capacity() == 0) {
            m_threads.reserve(static_cast<std::size_t>(m_maxHelpers));
            m_helpers.reserve(static_cast<std::size_t>(m_maxHelpers));
        }
        for (int i = 0; i < granted; ++i) {
            m_helpers.push_back(std::make_unique<Walker>());
            Walker* walker = m_helpers.back().get();
            try {
                m_threads.emplace_back([this, walker] { helperMain(*walker); });
            } catch (const std::system_error&) {
                // No more threads to be had now: go on with those already running.
                m_helpers.pop_back();
                ThreadAllowance::giveBack(granted - i);
                m_maxHelpers = static_cast<int>(m_threads.size());
                return;
            }
        }
    }

    void helperMain(Walker& walker) noexcept
    {
        work(walker, false);
        std::lock_guard lock(m_mutex);
        m_helperBytes = saturatingAdd(m_helperBytes, walker.bytes);
        m_helperFolders += walker.folders;
        m_helperDenied += walker.denied;
    }

    std::optional<VolumeIdentity> m_volume; // set before any thread starts
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<WaitingFolder> m_stack; // taken from the back: depth first
    std::size_t m_inFlight = 0;         // folders queued or being read
    int m_idle = 0;                     // threads sleeping on m_wake
    qint64 m_helperBytes = 0;
    qint64 m_helperFolders = 0;
    qint64 m_helperDenied = 0;
    std::atomic<bool> m_cancelled{false};

    // Touched by the calling thread only.
    int m_maxHelpers;
    qint64 m_nextHelperRequest = kFoldersBeforeHelpers;
    std::vector<std::unique_ptr<Walker>> m_helpers;
    std::vector<std::thread> m_threads;
};

} // namespace

SizeWalkReport allocatedSizeWalk(int dirFd, const SizeWalkOptions& options)
{
    Walk walk(options.maxHelperThreads);
    return walk.run(dirFd);
}

qint64 allocatedSizeBelow(int dirFd)
{
    return allocatedSizeWalk(dirFd).allocatedBytes;
}

} // namespace sw
