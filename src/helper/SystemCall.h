#pragma once

// Small pieces every part of the daemon uses around system calls: an error that names the failed
// call and its errno, and a value-or-error result. Descriptors are owned by the shared UniqueFd.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include <unistd.h>

#include "base/UniqueFd.h"

namespace sw::helper {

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

// The milliseconds from now until `deadline` for poll() and its kin, rounded up; 0 once it passed.
inline int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, std::chrono::milliseconds::rep(1) << 30));
}

} // namespace sw::helper
