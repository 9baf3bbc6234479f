/*
 * Moves the calling thread into a private mount namespace and keeps what undoing it needs:
 * descriptors for the original namespace and working folder, each mounted folder and each FUSE
 * device. A mount helper records a folder only once its mount has succeeded, so the destructor
 * undoes only what exists. The destructor closes FUSE devices, detaches mounts newest first,
 * rejoins the original namespace with setns(), then returns to the old working folder.
 */
#include "support/PrivateMounts.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace sw::test {

namespace {

// Reads errno, so it must run right after the failing call and before any close() that could
// change it.
std::string describe(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

} // namespace

std::unique_ptr<PrivateMounts> PrivateMounts::enter(std::string& why)
{
    // Names the calling thread's current namespace, which unshare() below replaces; the destructor
    // passes it to setns() to go back.
    const int original = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (original < 0) {
        why = describe("open", "/proc/thread-self/ns/mnt");
        return nullptr;
    }
    // Going back with setns() moves the thread's working folder to "/": it is restored from here.
    const int workingFolder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (workingFolder < 0) {
        why = describe("open", ".");
        ::close(original);
        return nullptr;
    }
    // Until the object below exists, nothing owns the two descriptors, so each failure here closes
    // them by hand.
    if (::unshare(CLONE_NEWNS) != 0) {
        why = "no private mount namespace here (" + describe("unshare", "CLONE_NEWNS") + ")";
        ::close(workingFolder);
        ::close(original);
        return nullptr;
    }
    // From here the object owns both descriptors, so returning null below lets its destructor
    // close them and rejoin the original namespace.
    std::unique_ptr<PrivateMounts> mounts(new PrivateMounts(original, workingFolder));
    // Nothing mounted from here on travels back into the system's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = describe("mount --make-rprivate", "/");
        return nullptr;
    }
    return mounts;
}

PrivateMounts::~PrivateMounts()
{
    for (const int device : m_fuseDevices)
        ::close(device);
    // Newest first unmounts a folder mounted over another before the one beneath it; MNT_DETACH
    // lets it go through while files there are still in use.
    for (auto it = m_mounted.rbegin(); it != m_mounted.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
    ::setns(m_originalNamespace, CLONE_NEWNS);
    ::close(m_originalNamespace);
    (void)!::fchdir(m_workingFolder);
    ::close(m_workingFolder);
}

bool PrivateMounts::mountTmpfs(const std::string& folder, std::string& why)
{
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") != 0) {
        why = "no permission to mount a tmpfs here (" + describe("mount tmpfs", folder) + ")";
        return false;
    }
    m_mounted.push_back(folder);
    return true;
}

bool PrivateMounts::bindMount(const std::string& source, const std::string& folder, std::string& why)
{
    if (::mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = "no permission to bind-mount here (" + describe("mount --bind", folder) + ")";
        return false;
    }
    m_mounted.push_back(folder);
    return true;
}

bool PrivateMounts::mountSilentFuse(const std::string& folder, unsigned owner, std::string& why)
{
    // Close-on-exec: the connection must end when the test closes it, not live on in a child.
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        why = "no FUSE here (" + describe("open", "/dev/fuse") + ")";
        return false;
    }
    const std::string options = "fd=" + std::to_string(device) + ",rootmode=40755,user_id=" + std::to_string(owner)
        + ",group_id=" + std::to_string(owner) + ",allow_other";
    if (::mount("silent", folder.c_str(), "fuse.silent", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why = "no permission to mount a FUSE file system here (" + describe("mount fuse", folder) + ")";
        ::close(device);
        return false;
    }
    // The device is recorded only after the mount succeeds; on failure it was closed above, since
    // the destructor would never see it.
    m_fuseDevices.push_back(device);
    m_mounted.push_back(folder);
    return true;
}

} // namespace sw::test
