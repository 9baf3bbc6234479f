#include "support/PrivateMounts.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace sw::test {

namespace {

std::string describe(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

} // namespace

std::unique_ptr<PrivateMounts> PrivateMounts::enter(std::string& why)
{
    const int original = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (original < 0) {
        why = describe("open", "/proc/thread-self/ns/mnt");
        return nullptr;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        why = "no private mount namespace here (" + describe("unshare", "CLONE_NEWNS") + ")";
        ::close(original);
        return nullptr;
    }
    // Nothing mounted from here on travels back into the system's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = describe("mount --make-rprivate", "/");
        ::setns(original, CLONE_NEWNS);
        ::close(original);
        return nullptr;
    }
    return std::unique_ptr<PrivateMounts>(new PrivateMounts(original));
}

PrivateMounts::~PrivateMounts()
{
    for (auto it = m_mounted.rbegin(); it != m_mounted.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
    ::setns(m_originalNamespace, CLONE_NEWNS);
    ::close(m_originalNamespace);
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

} // namespace sw::test
