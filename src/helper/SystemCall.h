#pragma once

// Small pieces every part of the daemon uses around system calls: an owned descriptor, an error
// that names the failed call and its errno, and a value-or-error result.

#include <cerrno>
#include <string>
#include <utility>
#include <variant>

#include <unistd.h>

namespace sw::helper {

// Owns one file descriptor and closes it.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A failed system call: its name and the errno it left.
struct SysError {
    const char* call = "";
    int code = 0;
};

// The English description of an errno value ("No such file or directory"), the same in every
// locale; the daemon's replies carry it as their message.
std::string describeErrno(int code);

// A value or the SysError of the call that failed.
template <typename T>
class SysResult {
public:
    SysResult(T value) : m_state(std::move(value)) {}
    SysResult(SysError error) : m_state(error) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const SysError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, SysError> m_state;
};

struct Done {};
using SysStatus = SysResult<Done>;

inline SysError lastError(const char* call)
{
    return SysError{call, errno};
}

} // namespace sw::helper
