#pragma once

#include <sys/fsuid.h>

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

} // namespace sw::test
