#pragma once

// Mounts for one test, in a mount namespace of the test's own: the calling thread (and every
// process it starts from now on) leaves the system's mount namespace for a private copy, the test
// mounts what it needs there, and at the end everything is unmounted and the thread returns to
// the namespace it came from, in the working folder it had. Nothing is ever mounted where the
// rest of the system sees it.
//
//     std::string why;
//     auto mounts = PrivateMounts::enter(why);
//     if (!mounts)
//         GTEST_SKIP() << why;
//     ASSERT_TRUE(mounts->mountTmpfs(folder, why)) << why;

#include <memory>
#include <string>
#include <vector>

namespace sw::test {

class PrivateMounts {
public:
    // Nothing, with `why` set, where this process may not make a mount namespace (no
    // CAP_SYS_ADMIN, as in many containers).
    static std::unique_ptr<PrivateMounts> enter(std::string& why);
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // A small tmpfs on `folder` (which must exist).
    bool mountTmpfs(const std::string& folder, std::string& why);
    // `source` seen again at `folder` (both must exist).
    bool bindMount(const std::string& source, const std::string& folder, std::string& why);
    // A FUSE file system on `folder` that never answers (not even the kernel's first message), as
    // a user's fusermount3 mounts one: through /dev/fuse, owned by `owner`, with allow_other, so
    // that root's lookups there wait for an answer instead of being refused. Whatever waits on it
    // gets an error once it is unmounted at the end (its connection is closed then).
    bool mountSilentFuse(const std::string& folder, unsigned owner, std::string& why);

private:
    PrivateMounts(int originalNamespace, int workingFolder)
        : m_originalNamespace(originalNamespace), m_workingFolder(workingFolder)
    {
    }

    int m_originalNamespace = -1;
    int m_workingFolder = -1; // the thread's working folder before, restored at the end
    std::vector<std::string> m_mounted; // unmounted last first
    std::vector<int> m_fuseDevices;     // closed first, which ends every wait on them
};

} // namespace sw::test
