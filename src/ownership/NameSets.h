#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

#include "platform/Clock.h"

namespace sw {

// A set of names in the two forms the ownership look-ups compare: lower-cased, and normalized
// (lower-cased without "-", "_", " " and ".").
using NameSet = QSet<QString>;

// Inserts both forms of `name` unless it is absent or empty. (The normalized form may be empty.)
void insertNameVariants(const std::optional<QString>& name, NameSet& names);

// Records the last path component of `path` (both forms) unless the path is absent or the
// component is empty.
void insertLastComponentVariants(const std::optional<QString>& path, NameSet& names);

// True when `names` holds `name` lower-cased or normalized.
bool containsNameVariant(const NameSet& names, const QString& name);

// Now, on the monotonic clock of the context.
Clock::TimePoint currentTime();

// The number of user-perceived characters of `text`: what "a name of at least 4 characters" counts.
qsizetype characterCount(const QString& text);

// A value rebuilt when it is 15 seconds old or older. The lock is held only to read or store the
// value, never while the builder runs; threads that find it stale together may each build, and the
// last store wins. Ages come from the monotonic clock of the context.
template <typename T>
class CachedValue {
public:
    static constexpr std::chrono::milliseconds maximumAge{15000};

    // The cached value, or a freshly built one when absent or too old.
    T get(const std::function<T()>& builder)
    {
        {
            std::lock_guard guard(m_lock);
            if (m_value && currentTime() - m_cachedAt < maximumAge)
                return *m_value;
        }
        T fresh = builder();
        std::lock_guard guard(m_lock);
        m_value = fresh;
        m_cachedAt = currentTime();
        return fresh;
    }

private:
    std::mutex m_lock;
    std::optional<T> m_value;
    Clock::TimePoint m_cachedAt;
};

using CachedNameSet = CachedValue<NameSet>;

} // namespace sw
