#pragma once

#include <QSet>
#include <QString>

#include <chrono>
#include <condition_variable>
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

// One shared value and the build that makes it: the first thread that finds the value unusable
// builds it while the others wait for that build and take its result, so a value is never built
// twice at once however many threads ask. A build that throws hands the exception to its own
// caller only; a waiting thread then finds the value still unusable and builds it itself.
// A builder must not ask the same value again.
template <typename T>
class SharedBuild {
public:
    // The stored value when usable(value) says so, else the one a build (this thread's or the one
    // under way) makes. `usable` runs under the lock; `build` returns the value to keep and return.
    template <typename Usable, typename Build>
    T get(const Usable& usable, const Build& build)
    {
        std::unique_lock lock(m_lock);
        while (true) {
            if (m_value && usable(*m_value))
                return *m_value;
            if (!m_building)
                break;
            m_built.wait(lock);
        }
        m_building = true;
        lock.unlock();
        try {
            T fresh = build();
            lock.lock();
            m_value = fresh;
            m_building = false;
            lock.unlock();
            m_built.notify_all();
            return fresh;
        } catch (...) {
            if (!lock.owns_lock())
                lock.lock();
            m_building = false;
            lock.unlock();
            m_built.notify_all();
            throw;
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_built;
    std::optional<T> m_value;
    bool m_building = false;
};

// A value rebuilt when it is 15 seconds old or older, built once for all the threads that find it
// missing or stale together (see SharedBuild). Ages come from the monotonic clock of the context.
template <typename T>
class CachedValue {
public:
    static constexpr std::chrono::milliseconds maximumAge{15000};

    // The cached value, or a freshly built one when absent or too old.
    T get(const std::function<T()>& builder)
    {
        const auto isFresh = [](const Aged& aged) { return currentTime() - aged.cachedAt < maximumAge; };
        return m_build.get(isFresh, [&] { return Aged{builder(), currentTime()}; }).value;
    }

private:
    struct Aged {
        T value;
        Clock::TimePoint cachedAt;
    };
    SharedBuild<Aged> m_build;
};

// A value made from a source value and kept while the source stays equal: rebuilt for a source
// that differs from the one it was made from, built once for all the threads that ask together
// (see SharedBuild).
template <typename Source, typename T>
class DerivedValue {
public:
    T get(const Source& source, const std::function<T(const Source&)>& builder)
    {
        const auto isFromSource = [&](const Derived& derived) { return derived.source == source; };
        return m_build.get(isFromSource, [&] { return Derived{source, builder(source)}; }).value;
    }

private:
    struct Derived {
        Source source;
        T value;
    };
    SharedBuild<Derived> m_build;
};

using CachedNameSet = CachedValue<NameSet>;

} // namespace sw
