#pragma once

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sw::test {

// Makes file-system access on the calling thread run as an unprivileged user for the life of the
// object. Tests run as root, where permission bits never deny anything; this is how they see a
// real permission error. Only the calling thread is affected.
class ScopedFsUid {
public:
    static constexpr unsigned nobody = 65534;

    explicit ScopedFsUid(unsigned uid = nobody)
        : m_previousUid(static_cast<unsigned>(setfsuid(uid))), m_previousGid(static_cast<unsigned>(setfsgid(uid)))
    {
    }
    ~ScopedFsUid()
    {
        setfsgid(m_previousGid);
        setfsuid(m_previousUid);
    }
    ScopedFsUid(const ScopedFsUid&) = delete;
    ScopedFsUid& operator=(const ScopedFsUid&) = delete;

private:
    unsigned m_previousUid;
    unsigned m_previousGid;
};

// Makes the calling thread act as another user for the life of the object: its effective user
// (and with it its file-system user) changes, so a socket it connects carries that user in
// SO_PEERCRED and the thread's own checks of who it is (geteuid) see that user. The raw system
// call changes only the calling thread, unlike the C library's, which changes every thread.
class ScopedEffectiveUid {
public:
    static constexpr unsigned nobody = 65534;

    explicit ScopedEffectiveUid(unsigned uid = nobody) { ::syscall(SYS_setresuid, -1, uid, -1); }
    ~ScopedEffectiveUid() { ::syscall(SYS_setresuid, -1, 0, -1); }
    ScopedEffectiveUid(const ScopedEffectiveUid&) = delete;
    ScopedEffectiveUid& operator=(const ScopedEffectiveUid&) = delete;
};

} // namespace sw::test
